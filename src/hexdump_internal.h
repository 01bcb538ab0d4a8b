// Internal: the escaped rendering behind mbstoax, as a template over the
// multibyte decoder so that the library instantiates it with the character
// layer's C-locale mbtowc and the tests with a decoder of their own (one
// with multibyte characters and invalid sequences, which the C locale has
// not).
#ifndef KITBAG_SRC_HEXDUMP_INTERNAL_H
#define KITBAG_SRC_HEXDUMP_INTERNAL_H

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "width_internal.h"

namespace kb {

// A multibyte decoder with the contract of mbtowc: at most n bytes of s
// are read; returns the length of the character, 0 at a NUL (with *pwc 0),
// or -1 with errno set for an invalid sequence.
using decode_fn = int (*)(char16_t *pwc, const char *s, size_t n);

// The most bytes an escaped rendering examines, and room for all of them
// shown as two hexadecimal digits each, plus the NUL.
inline constexpr uint32_t escaped_max_bytes = 128;
inline constexpr size_t escaped_size = 2 * escaped_max_bytes + 1;

namespace detail {
inline constexpr char hex_digits[] = "0123456789abcdef";
inline char *put_hex(char *out, unsigned char b) {
    out[0] = hex_digits[b >> 4];
    out[1] = hex_digits[b & 0x0F];
    return out + 2;
}
} // namespace detail

// Renders the start of src into out: characters of display width 0 to 2
// that fit in max_columns as they are (a character of several bytes as
// hexadecimal digits), every other byte as two hexadecimal digits. At most
// max_bytes bytes are examined (above 128: 127); a negative max_columns
// means 127. The NUL is rendered as "00" and ends the text. errno is kept.
template <decode_fn Decode>
void render_escaped(char (&out)[escaped_size], const char *src, uint32_t max_bytes,
                    int max_columns) {
    const int saved = errno;
    uint32_t budget = max_bytes > escaped_max_bytes ? escaped_max_bytes - 1 : max_bytes;
    int columns = max_columns < 0 ? 127 : max_columns;
    char *o = out;
    while (budget > 0) {
        char16_t c = 0;
        const int n = Decode(&c, src, budget);
        const int w = n > 0 ? char_width(c) : -1;
        // The C-locale decoder keeps no shift state, so nothing needs
        // resetting after a NUL or an invalid sequence.
        if (w < 0) {
            o = detail::put_hex(o, static_cast<unsigned char>(*src));
            ++src;
            --budget;
            if (n == 0) {
                break;
            }
            continue;
        }
        if (w > columns) {
            break;
        }
        columns -= w;
        budget -= static_cast<uint32_t>(n);
        if (n == 1) {
            *o++ = *src;
        } else {
            for (int i = 0; i < n; ++i) {
                o = detail::put_hex(o, static_cast<unsigned char>(src[i]));
            }
        }
        src += n;
    }
    *o = '\0';
    errno = saved;
}

// The length of the dump text of nbytes bytes at per_line a line, without
// a terminator; SIZE_MAX when it does not fit a size_t, 0 for a per_line
// of 0.
size_t hexdump_length(size_t nbytes, size_t per_line);

// shexdump with the most characters it may store and count as limit
// (INT_MAX for shexdump; the tests take a small one): a dump that would
// store more fails with EOVERFLOW, storing only the NUL at dst.
int hexdump_into(const void *src, size_t nbytes, size_t per_line, char *dst, char *dst_end,
                 size_t limit);

} // namespace kb

#endif
