// Multibyte strings by columns and characters. The library decodes as the
// C locale does: every byte is one character, the unit of the same value,
// so a walk steps one byte at a time and no sequence is invalid. Each
// character is measured with char_width.
#include <kitbag/mbs.h>

#include <cerrno>
#include <cstdint>

#include "chars.h"
#include "report.h"
#include "width_internal.h"

namespace kb::mbs {
namespace {

constexpr uint32_t kNoLimit = 2147483647;
// The byte limit of a character walk given no limit of its own.
constexpr uint32_t kOffsetNoLimit = 65535;
constexpr uint32_t kAnyBytes = UINT32_MAX;
constexpr int kAnyCount = -1;

// A byte limit of 2147483647 or more stands for "no limit": such a walk
// may read only up to the string's NUL.
constexpr bool unbounded(uint32_t max_bytes) { return max_bytes >= kNoLimit; }
constexpr uint32_t byte_budget(uint32_t max_bytes) {
    return max_bytes > kNoLimit ? kNoLimit : max_bytes;
}
constexpr uint32_t count_budget(int limit) {
    return limit < 0 ? kNoLimit : static_cast<uint32_t>(limit);
}

// The character a byte stands for.
char16_t unit(const char *p) { return static_cast<unsigned char>(*p); }

// What a column walk adds up and where it stops.
enum class Walk {
    columns, // mbsnlen: columns, a control counted as one; takes the NUL
    bytes,   // mbsnsize: bytes; stops at the NUL
    width,   // mbswidth: columns; a control ends the walk with -1
    sub,     // mbssub: the position; stops at the NUL
};

struct WalkResult {
    int total;     // columns or bytes; -1 when mbswidth meets a control
    const char *p; // where the walk stopped
};

// Walks src one byte at a time within max_bytes bytes and max_columns
// columns, stopping at the NUL, when the bytes run out, or before the first
// character too wide for the columns left. A zero-width character always
// fits. The totals fit an int: the bytes walked do.
WalkResult column_walk(Walk mode, const char *src, uint32_t max_bytes, int max_columns) {
    uint32_t bytes = byte_budget(max_bytes);
    uint32_t columns = count_budget(max_columns);
    const char *p = src;
    int total = 0;
    if (mode == Walk::sub && columns == 0) {
        return {0, src};
    }
    for (; bytes > 0; --bytes) {
        const char16_t c = unit(p);
        if (c == 0 && (mode == Walk::bytes || mode == Walk::sub)) {
            break;
        }
        int w = char_width(c);
        if (w < 0) {
            if (mode == Walk::width) {
                return {-1, p};
            }
            w = 1;
        }
        if (static_cast<uint32_t>(w) > columns) {
            break;
        }
        if (c == 0) {
            break; // the NUL, taken with width 0
        }
        columns -= static_cast<uint32_t>(w);
        ++p;
        total += mode == Walk::bytes ? 1 : w;
    }
    return {total, p};
}

int column_total(Walk mode, const char *src, uint32_t max_bytes, int max_columns) {
    return src == nullptr ? 0 : column_walk(mode, src, max_bytes, max_columns).total;
}

// The weight of a character in a character walk: the NUL and every
// character with a width count one; a zero-width character rides with the
// one before it.
uint32_t char_weight(char16_t c) { return c == 0 || char_width(c) != 0 ? 1 : 0; }

} // namespace
} // namespace kb::mbs

namespace mbs = kb::mbs;
using mbs::kAnyBytes;
using mbs::kAnyCount;
using mbs::Walk;

int mbsnlen(const char *src, uint32_t max_bytes, int max_columns) {
    return mbs::column_total(Walk::columns, src, max_bytes, max_columns);
}

int mbslen(const char *src) { return mbsnlen(src, kAnyBytes, kAnyCount); }

int mbsnsize(const char *src, uint32_t max_bytes, int max_columns) {
    return mbs::column_total(Walk::bytes, src, max_bytes, max_columns);
}

int mbssize(const char *src) { return mbsnsize(src, kAnyBytes, kAnyCount); }

int mbswidth(const char *src, uint32_t max_bytes, int max_columns) {
    return mbs::column_total(Walk::width, src, max_bytes, max_columns);
}

char *mbsndup(const char *src, uint32_t max_bytes, int max_columns) {
    if (src == nullptr) {
        return kb::fail(EINVAL), nullptr;
    }
    const int size = mbsnsize(src, max_bytes, max_columns);
    char *copy = kb::chars::dup_units(src, static_cast<size_t>(size));
    if (copy == nullptr) {
        return kb::fail(ENOMEM), nullptr;
    }
    return copy;
}

char *mbsdup(const char *src) { return mbsndup(src, kAnyBytes, kAnyCount); }

char *mbssub(const char *src, uint32_t max_bytes, int max_columns) {
    if (src == nullptr) {
        return kb::fail(EINVAL), nullptr;
    }
    return const_cast<char *>(mbs::column_walk(Walk::sub, src, max_bytes, max_columns).p);
}

// The character after the first `offset` characters and the zero-width
// characters that follow them. Within an explicit byte limit a NUL counts
// as one character and is stepped over; without one the walk ends at the
// NUL, which is then the result.
char *mbsnoff(const char *src, int offset, uint32_t max_bytes) {
    if (src == nullptr) {
        return kb::fail(EINVAL), nullptr;
    }
    if (offset == 0) {
        return const_cast<char *>(src);
    }
    const bool to_nul = mbs::unbounded(max_bytes);
    uint32_t bytes = max_bytes > mbs::kNoLimit ? mbs::kOffsetNoLimit : max_bytes;
    uint32_t left = offset < 0 ? mbs::kOffsetNoLimit : static_cast<uint32_t>(offset);
    const char *p = src;
    for (; bytes > 0; --bytes, ++p) {
        const char16_t c = mbs::unit(p);
        const uint32_t w = mbs::char_weight(c);
        if (w > left || (c == 0 && to_nul)) {
            break;
        }
        left -= w;
    }
    return const_cast<char *>(p);
}

char *mbsoff(const char *src, int offset) { return mbsnoff(src, offset, kAnyBytes); }

// The first character equal to wc among the first max_chars characters
// (zero-width ones riding with the one before) within max_bytes bytes.
// Searching for 0 finds the NUL; without a byte limit nothing past the NUL
// is read.
char *mbsnchr(const char *src, uint32_t max_bytes, int max_chars, char16_t wc) {
    if (src == nullptr) {
        return kb::fail(EINVAL), nullptr;
    }
    const bool to_nul = mbs::unbounded(max_bytes);
    uint32_t bytes = mbs::byte_budget(max_bytes);
    uint32_t left = mbs::count_budget(max_chars);
    for (const char *p = src; bytes > 0 && left > 0; --bytes, ++p) {
        const char16_t c = mbs::unit(p);
        if (c == wc) {
            return const_cast<char *>(p);
        }
        if (c == 0 && to_nul) {
            return nullptr;
        }
        if (mbs::char_weight(c) != 0) {
            --left;
        }
    }
    return nullptr;
}

char *mbschr(const char *src, char16_t wc) { return mbsnchr(src, kAnyBytes, kAnyCount, wc); }
