// Internal: the walks behind the multibyte string functions, as templates
// over the decoder. The library instantiates them with the character
// layer's C-locale mbtowc; the tests add a decoder with multibyte and
// invalid sequences to reach the paths the C locale never takes.
#ifndef KITBAG_SRC_MBS_INTERNAL_H
#define KITBAG_SRC_MBS_INTERNAL_H

#include <cerrno>
#include <cstdint>

#include "chars.h"
#include "hexdump_internal.h"
#include "report.h"
#include "width_internal.h"

namespace kb::mbs {

inline constexpr uint32_t kNoLimit = 2147483647;
// The byte limit of a character walk given no limit of its own.
inline constexpr uint32_t kOffsetNoLimit = 65535;

// A byte limit of 2147483647 or more stands for "no limit": such a walk
// may read only up to the string's NUL.
constexpr bool unbounded(uint32_t max_bytes) { return max_bytes >= kNoLimit; }
constexpr uint32_t byte_budget(uint32_t max_bytes) {
    return max_bytes > kNoLimit ? kNoLimit : max_bytes;
}
constexpr uint32_t count_budget(int limit) {
    return limit < 0 ? kNoLimit : static_cast<uint32_t>(limit);
}

// The errno of a failed decode, or EILSEQ should the decoder have left none.
inline int decode_error() { return errno != 0 ? errno : EILSEQ; }

// What a column walk adds up and where it stops.
enum class Walk {
    columns, // mbsnlen: columns, a control counted as one; takes the NUL
    bytes,   // mbsnsize: bytes; stops at the NUL
    width,   // mbswidth: columns; a control ends the walk with -1
    sub,     // mbssub: the position; stops at the NUL
};

struct WalkResult {
    int total;     // columns or bytes; -1 on failure
    const char *p; // where the walk stopped; null on failure
};

// Walks src one character at a time within max_bytes bytes and max_columns
// columns, stopping at the NUL, when the bytes run out, or before the first
// character too wide for the columns left. A zero-width character always
// fits. An invalid sequence is reported with the decoder's errno.
template <decode_fn Decode>
WalkResult column_walk(Walk mode, const char *src, uint32_t max_bytes, int max_columns) {
    uint32_t bytes = byte_budget(max_bytes);
    uint32_t columns = count_budget(max_columns);
    const char *p = src;
    int total = 0;
    if (mode == Walk::sub && columns == 0) {
        return {0, src};
    }
    while (bytes > 0) {
        char16_t c = 0;
        const int n = Decode(&c, p, bytes);
        if (n < 0) {
            fail(decode_error());
            return {-1, nullptr};
        }
        if (n == 0 && (mode == Walk::bytes || mode == Walk::sub)) {
            break;
        }
        int w = char_width(c);
        if (w < 0) {
            if (mode == Walk::width) {
                return {-1, nullptr};
            }
            w = 1;
        }
        if (static_cast<uint32_t>(w) > columns) {
            break;
        }
        columns -= static_cast<uint32_t>(w);
        bytes -= static_cast<uint32_t>(n);
        p += n;
        total += mode == Walk::bytes ? n : w;
        if (n == 0) {
            break; // the NUL, taken with width 0
        }
    }
    return {total, p};
}

template <decode_fn Decode> int nlen(const char *src, uint32_t max_bytes, int max_columns) {
    return src == nullptr ? 0 : column_walk<Decode>(Walk::columns, src, max_bytes, max_columns).total;
}

template <decode_fn Decode> int nsize(const char *src, uint32_t max_bytes, int max_columns) {
    return src == nullptr ? 0 : column_walk<Decode>(Walk::bytes, src, max_bytes, max_columns).total;
}

template <decode_fn Decode> int width(const char *src, uint32_t max_bytes, int max_columns) {
    return src == nullptr ? 0 : column_walk<Decode>(Walk::width, src, max_bytes, max_columns).total;
}

template <decode_fn Decode> char *sub(const char *src, uint32_t max_bytes, int max_columns) {
    if (src == nullptr) {
        return fail(EINVAL), nullptr;
    }
    return const_cast<char *>(column_walk<Decode>(Walk::sub, src, max_bytes, max_columns).p);
}

template <decode_fn Decode> char *ndup(const char *src, uint32_t max_bytes, int max_columns) {
    if (src == nullptr) {
        return fail(EINVAL), nullptr;
    }
    const int size = nsize<Decode>(src, max_bytes, max_columns);
    if (size < 0) {
        return fail_up(), nullptr;
    }
    char *copy = chars::dup_units(src, static_cast<size_t>(size));
    if (copy == nullptr) {
        return fail(ENOMEM), nullptr;
    }
    return copy;
}

// The weight of a character in a character walk: the NUL and every
// character with a width count one; a zero-width character rides with the
// one before it.
inline uint32_t char_weight(int n, char16_t c) { return n == 0 || char_width(c) != 0 ? 1 : 0; }

// The character after the first `offset` characters and the zero-width
// characters that follow them. Within an explicit byte limit a NUL counts
// as one character and is stepped over; without one the walk ends at the
// NUL, which is then the result.
template <decode_fn Decode> char *noff(const char *src, int offset, uint32_t max_bytes) {
    if (src == nullptr) {
        return fail(EINVAL), nullptr;
    }
    if (offset == 0) {
        return const_cast<char *>(src);
    }
    const bool to_nul = unbounded(max_bytes);
    uint32_t bytes = max_bytes > kNoLimit ? kOffsetNoLimit : max_bytes;
    uint32_t left = offset < 0 ? kOffsetNoLimit : static_cast<uint32_t>(offset);
    const char *p = src;
    while (bytes > 0) {
        char16_t c = 0;
        const int n = Decode(&c, p, bytes);
        if (n < 0) {
            const int err = decode_error();
            char text[escaped_size];
            render_escaped<Decode>(text, p, bytes, 1);
            return fail(err, "src=[%s]", text), nullptr;
        }
        const uint32_t w = char_weight(n, c);
        if (w > left || (n == 0 && to_nul)) {
            break;
        }
        left -= w;
        // A NUL is one byte: it uses up one byte of the limit like any
        // other, so the walk never reads beyond the limit.
        const uint32_t step = n == 0 ? 1 : static_cast<uint32_t>(n);
        bytes -= step;
        p += step;
    }
    return const_cast<char *>(p);
}

// The first character equal to wc among the first max_chars characters
// (zero-width ones riding with the one before) within max_bytes bytes.
// Searching for 0 finds the NUL; without a byte limit nothing past the NUL
// is read. An invalid sequence ends the search with null, unreported.
template <decode_fn Decode>
char *nchr(const char *src, uint32_t max_bytes, int max_chars, char16_t wc) {
    if (src == nullptr) {
        return fail(EINVAL), nullptr;
    }
    const bool to_nul = unbounded(max_bytes);
    uint32_t bytes = byte_budget(max_bytes);
    uint32_t left = count_budget(max_chars);
    const char *p = src;
    while (bytes > 0 && left > 0) {
        char16_t c = 0;
        const int n = Decode(&c, p, bytes);
        if (n < 0) {
            return nullptr;
        }
        if (c == wc) {
            return const_cast<char *>(p);
        }
        if (n == 0 && to_nul) {
            return nullptr;
        }
        const uint32_t step = n == 0 ? 1 : static_cast<uint32_t>(n);
        bytes -= step;
        p += step;
        if (char_weight(n, c) != 0 && --left == 0) {
            break;
        }
    }
    return nullptr;
}

// The result of wcs_width or utf8_width for a valid text without control
// characters that added up to sum columns: the sum, or -1 with EOVERFLOW
// reported when an int cannot hold it.
int width_total(uint64_t sum);

} // namespace kb::mbs

#endif
