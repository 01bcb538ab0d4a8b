// Bounded byte and wide strings, UTF-8 decoding of one character, and wide
// strings written to byte streams. Each byte/wide pair is one template over
// the unit type; the exported functions are thin instantiations.
#include <kitbag/text.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "chars.h"
#include "report.h"

namespace {

// Bounded strings compare their pointers as unsigned addresses, so that a
// null or stray end pointer simply means "nothing in range".
template <class U> bool below(const U *p, const U *end) {
    return reinterpret_cast<uintptr_t>(p) < reinterpret_cast<uintptr_t>(end);
}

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
    U *dst = static_cast<U *>(malloc((static_cast<size_t>(k) + 1) * sizeof(U)));
    if (dst == nullptr) {
        return -1;
    }
    memcpy(dst, src, static_cast<size_t>(k) * sizeof(U));
    dst[k] = U(0);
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

constexpr bool is_continuation(unsigned b) { return (b & 0xC0) == 0x80; }

} // namespace

extern "C" {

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
            a = kb::chars::to_upper(a);
            b = kb::chars::to_upper(b);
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
    const auto *s = reinterpret_cast<const unsigned char *>(src);
    const size_t avail = static_cast<size_t>(src_end - src);
    const unsigned b0 = s[0];
    if (b0 < 0x80) {
        *wc = static_cast<char16_t>(b0);
        return 1;
    }
    // Bytes needed and the smallest value each length may carry (anything
    // below is an overlong form). 0xC0 and 0xC1 can only lead overlong forms
    // and are refused at once; four-byte sequences are checked as far as
    // they go and then refused, since no 16-bit unit holds their values.
    size_t need;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
    } else if (b0 >= 0xF0 && b0 <= 0xF7) {
        need = 4;
    } else {
        errno = EILSEQ;
        return -1;
    }
    const size_t have = avail < need ? avail : need;
    for (size_t i = 1; i < have; ++i) {
        if (!is_continuation(s[i])) {
            errno = EILSEQ;
            return -1;
        }
    }
    // The second byte alone tells an overlong three-byte form (E0 80..9F)
    // and an encoded surrogate (ED A0..BF), so these fail even when cut short.
    if (have >= 2 && ((b0 == 0xE0 && s[1] < 0xA0) || (b0 == 0xED && s[1] >= 0xA0))) {
        errno = EILSEQ;
        return -1;
    }
    if (have < need) {
        return 0;
    }
    if (need == 4) {
        errno = EILSEQ;
        return -1;
    }
    if (need == 2) {
        *wc = static_cast<char16_t>(((b0 & 0x1F) << 6) | (s[1] & 0x3F));
        return 2;
    }
    *wc = static_cast<char16_t>(((b0 & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F));
    return 3;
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
    auto flush = [&]() -> bool {
        if (n == 0) {
            return true;
        }
        const int saved = errno;
        errno = 0;
        const bool ok = fwrite(buf, n, 1, stream) == 1;
        n = 0;
        if (ok) {
            errno = saved;
        } else if (errno == 0) {
            errno = EIO;
        }
        return ok;
    };
    for (; *ws != u'\0'; ++ws) {
        if (kb::chars::wctomb(buf + n, *ws) < 0) {
            const int err = errno;
            if (!flush()) {
                return kb::fail(errno);
            }
            return kb::fail(err);
        }
        if (++n == sizeof buf && !flush()) {
            return kb::fail(errno);
        }
    }
    if (!flush()) {
        return kb::fail(errno);
    }
    return 0;
}

} // extern "C"
