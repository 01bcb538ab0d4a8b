// Bounded byte and wide strings, UTF-8 decoding of one character, and wide
// strings written to byte streams. Each byte/wide pair is one template over
// the unit type; the exported functions are thin instantiations.
#include <kitbag/text.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "alloc.h"
#include "bounds.h"
#include "chars.h"
#include "text_internal.h"
#include "report.h"

namespace kb {
namespace {

// The number of units before the first NUL in [src, src_end), or -1 when
// the range is empty or holds no NUL.
template <class U> ptrdiff_t bounded_length(const U *src, const U *src_end) {
    if (src == nullptr || !below(src, src_end)) {
        return -1;
    }
    for (const U *p = src; p != src_end; ++p) {
        if (*p == U(0)) {
            return p - src;
        }
    }
    return -1;
}

template <class U> int length(const U *src, const U *src_end) {
    const ptrdiff_t n = bounded_length(src, src_end);
    return n < 0 ? 0 : static_cast<int>(n);
}

// Size in bytes with the terminator.
template <class U> int size(const U *src, const U *src_end) {
    const ptrdiff_t n = bounded_length(src, src_end);
    return n < 0 ? 0 : static_cast<int>((n + 1) * static_cast<ptrdiff_t>(sizeof(U)));
}

// Takes the limit for one more unit: false when it is used up. A negative
// limit is never used up (it is left as it is rather than counted down, which
// comes to the same and cannot overflow).
inline bool take(int &limit) {
    if (limit == 0) {
        return false;
    }
    if (limit > 0) {
        --limit;
    }
    return true;
}

// Where the walk of a copy stops: the number of units to copy, or -1 when
// the source runs into src_end first or the copy and its NUL would not fit
// in room units of destination. The end tests come after
// each advance, before the limit is asked about the next unit, so a copy
// that takes the last unit below an end fails even when the limit ends
// there too.
template <class U>
ptrdiff_t copy_extent(const U *src, const U *src_end, ptrdiff_t room, int limit) {
    ptrdiff_t k = 0;
    while (take(limit) && src[k] != U(0)) {
        ++k;
        if (src + k == src_end || k == room) {
            return -1;
        }
    }
    return k;
}

template <class U> int copy(const U *src, const U *src_end, U *dst, U *dst_end, int limit) {
    if (dst == nullptr || !below(dst, dst_end)) {
        return 0;
    }
    if (src == nullptr || !below(src, src_end)) {
        *dst = U(0);
        return 0;
    }
    ptrdiff_t k = copy_extent(src, src_end, dst_end - dst, limit);
    if (k < 0) {
        k = 0;
    }
    // The caller's buffers may overlap.
    memmove(dst, src, static_cast<size_t>(k) * sizeof(U));
    dst[k] = U(0);
    return static_cast<int>(k);
}

template <class U> int copy_new(const U *src, const U *src_end, U **dst_ptr, int limit) {
    if (dst_ptr == nullptr) {
        return 0;
    }
    *dst_ptr = nullptr;
    if (src == nullptr || !below(src, src_end)) {
        return 0;
    }
    const ptrdiff_t k = copy_extent(src, src_end, PTRDIFF_MAX, limit);
    if (k < 0) {
        return 0;
    }
    U *dst = chars::dup_units(src, static_cast<size_t>(k));
    if (dst == nullptr) {
        return -1;
    }
    *dst_ptr = dst;
    return static_cast<int>(k);
}

template <class U> uint32_t counted_length(const U *s, uint32_t limit) {
    if (s == nullptr) {
        return 0;
    }
    uint32_t n = 0;
    while (n < limit && s[n] != U(0)) {
        ++n;
    }
    return n;
}

// Decodes the whole UTF-8 text s[0] to s[len - 1] into UTF-16 at dst, or
// only counts the units when dst is null. Returns the number of units, or
// SIZE_MAX with *bad set to the offset of the first unit of the invalid or
// cut sequence.
template <class U> size_t decode_utf8_all(const U *s, size_t len, char16_t *dst, size_t *bad) {
    size_t n = 0;
    size_t i = 0;
    while (i < len) {
        char32_t cp;
        const int used = utf8::decode(s + i, len - i, &cp);
        if (used <= 0) {
            *bad = i;
            return SIZE_MAX;
        }
        i += static_cast<size_t>(used);
        if (dst != nullptr) {
            n += utf8::encode_utf16(dst + n, cp);
        } else {
            n += cp > 0xFFFF ? 2 : 1;
        }
    }
    return n;
}

// The whole UTF-8 text [src, src + len) as a new UTF-16 string; what names
// an offset in the report ("byte" or "unit").
template <class U>
char16_t *utf8_to_utf16_new(const U *src, size_t len, size_t *out_len, const char *what) {
    if (src == nullptr && len > 0) {
        return kb::fail(EINVAL, ": src=NULL,len=%zu", len), nullptr;
    }
    size_t bad = 0;
    const size_t n = decode_utf8_all(src, len, static_cast<char16_t *>(nullptr), &bad);
    if (n == SIZE_MAX) {
        return kb::fail(EILSEQ, ": at %s %zu", what, bad), nullptr;
    }
    char16_t *dst = kb::alloc_array<char16_t>(n + 1);
    if (dst == nullptr) {
        return kb::fail(ENOMEM), nullptr;
    }
    decode_utf8_all(src, len, dst, &bad);
    dst[n] = u'\0';
    if (out_len != nullptr) {
        *out_len = n;
    }
    return dst;
}

// Encodes the UTF-16 text s[0] to s[len - 1] as UTF-8 at dst, or only
// counts the bytes when dst is null. Returns the number of bytes, or
// SIZE_MAX with *bad set to the offset of an unpaired surrogate.
size_t encode_utf8_all(const char16_t *s, size_t len, char *dst, size_t *bad) {
    size_t n = 0;
    for (size_t i = 0; i < len;) {
        char32_t cp;
        const int units = utf8::decode_utf16(s + i, len - i, &cp);
        if (units < 0) {
            *bad = i;
            return SIZE_MAX;
        }
        i += static_cast<size_t>(units);
        const size_t used = dst != nullptr ? utf8::encode(dst + n, cp) : utf8::encoded_length(cp);
        n += used;
    }
    return n;
}

} // namespace
} // namespace kb

using namespace kb;

int str_length(const char *src, const char *src_end) { return length(src, src_end); }
int wcs_length(const char16_t *src, const char16_t *src_end) { return length(src, src_end); }

int str_size(const char *src, const char *src_end) { return size(src, src_end); }
int wcs_size(const char16_t *src, const char16_t *src_end) { return size(src, src_end); }

int str_copy(const char *src, const char *src_end, char *dst, char *dst_end, int limit) {
    return copy(src, src_end, dst, dst_end, limit);
}
int wcs_copy(const char16_t *src, const char16_t *src_end, char16_t *dst, char16_t *dst_end,
             int limit) {
    return copy(src, src_end, dst, dst_end, limit);
}

int str_copy_new(const char *src, const char *src_end, char **dst_ptr, int limit) {
    return copy_new(src, src_end, dst_ptr, limit);
}
int wcs_copy_new(const char16_t *src, const char16_t *src_end, char16_t **dst_ptr, int limit) {
    return copy_new(src, src_end, dst_ptr, limit);
}

uint32_t kitbag_strnlen(const char *s, uint32_t limit) { return counted_length(s, limit); }
uint32_t kitbag_wcsnlen(const char16_t *s, uint32_t limit) { return counted_length(s, limit); }

int kitbag_wcscasecmp(const char16_t *s1, const char16_t *s2) {
    if (s1 == nullptr || s2 == nullptr) {
        errno = EINVAL;
        return (s1 != nullptr) - (s2 != nullptr);
    }
    // Only a pair that differs is folded, so the result is the raw pair
    // when the walk ends on a NUL and the folded pair otherwise.
    for (;; ++s1, ++s2) {
        uint32_t a = *s1;
        uint32_t b = *s2;
        if (a == 0 || b == 0) {
            return static_cast<int>(a) - static_cast<int>(b);
        }
        if (a != b) {
            a = chars::to_upper(a);
            b = chars::to_upper(b);
            if (a != b) {
                return static_cast<int>(a) - static_cast<int>(b);
            }
        }
    }
}

int utf8towc(const char *src, const char *src_end, char16_t *wc) {
    if (src == nullptr || wc == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (!below(src, src_end)) {
        return 0;
    }
    char32_t cp = 0;
    const int used = utf8::decode(src, static_cast<size_t>(src_end - src), &cp);
    // A four-byte character is decoded and checked like the others, then
    // refused: its value does not fit one 16-bit unit.
    if (used < 0 || cp > 0xFFFF) {
        errno = EILSEQ;
        return -1;
    }
    if (used > 0) {
        *wc = static_cast<char16_t>(cp);
    }
    return used;
}

char16_t *utf8_to_wcs_new(const char *src, size_t len, size_t *out_len) {
    return utf8_to_utf16_new(src, len, out_len, "byte");
}

char16_t *utf8_units_to_wcs_new(const char16_t *src, size_t len, size_t *out_len) {
    return utf8_to_utf16_new(src, len, out_len, "unit");
}

char *wcs_to_utf8_new(const char16_t *src, size_t len, size_t *out_len) {
    if (src == nullptr && len > 0) {
        return kb::fail(EINVAL, ": src=NULL,len=%zu", len), nullptr;
    }
    size_t bad = 0;
    const size_t n = encode_utf8_all(src, len, nullptr, &bad);
    if (n == SIZE_MAX) {
        return kb::fail(EILSEQ, ": at unit %zu", bad), nullptr;
    }
    char *dst = kb::alloc_array<char>(n + 1);
    if (dst == nullptr) {
        return kb::fail(ENOMEM), nullptr;
    }
    encode_utf8_all(src, len, dst, &bad);
    dst[n] = '\0';
    if (out_len != nullptr) {
        *out_len = n;
    }
    return dst;
}

int _fputws(const char16_t *ws, FILE *stream) {
    if (ws == nullptr || stream == nullptr) {
        return kb::fail(EINVAL, ": ws=%p,stream=%p", static_cast<const void *>(ws),
                        static_cast<void *>(stream));
    }
    // Converted bytes are gathered and written in runs rather than one
    // fwrite per unit; a run is always written before a failure is
    // reported, so the units before a failing one still reach the stream.
    char buf[512];
    size_t n = 0;
    // Writes the bytes gathered: 0, or the errno of the failed write (EIO
    // when it left none). errno is left as it was.
    auto flush = [&]() -> int {
        if (n == 0) {
            return 0;
        }
        const kb::ErrnoGuard keep;
        errno = 0;
        const bool ok = fwrite(buf, n, 1, stream) == 1;
        n = 0;
        return ok ? 0 : kb::io_errno();
    };
    for (; *ws != u'\0'; ++ws) {
        if (chars::encode_byte(buf + n, *ws) < 0) {
            const int write_err = flush();
            return kb::fail(write_err != 0 ? write_err : EILSEQ);
        }
        if (++n == sizeof buf) {
            if (const int write_err = flush(); write_err != 0) {
                return kb::fail(write_err);
            }
        }
    }
    if (const int write_err = flush(); write_err != 0) {
        return kb::fail(write_err);
    }
    return 0;
}
