// Multibyte strings, mbstoax and the hex dumps: every walk over an
// exact-size heap copy of the input (a NUL added at its end), with the byte,
// column and character limits taken from the front of the input, checked
// against a plain walk over the bytes and their display widths; hexdump and
// shexdump with per_line from the input and an exact-size destination,
// against the dump text built here; and the width of the text as UTF-8,
// with and without the ambiguous option, against its UTF-16 form.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <kitbag/hexdump.h>
#include <kitbag/mbs.h>
#include <kitbag/text.h>

#include "fuzz_support.h"
#include "width_internal.h"

namespace {

// The byte is widened without decoding, so 0x80 to 0xFF get the width of the code point with the
// same number. The walks below treat a negative result as a control character.
int width(unsigned char c) { return kb::char_width(static_cast<char16_t>(c)); }

struct Walk {
    long columns; // total weight taken
    size_t bytes; // bytes taken
    bool control; // mbswidth met a control character
};

// The column walk of mbsnlen/mbsnsize/mbssub (controls as 1 column) and of
// mbswidth (a control fails), in the C locale: one byte is one character.
Walk column_walk(const unsigned char *s, uint32_t max_bytes, int max_columns, bool plain) {
    // Limits above INT_MAX and negative column limits both become INT_MAX, so in practice the NUL
    // ends an unlimited walk.
    size_t b = max_bytes > INT_MAX ? INT_MAX : max_bytes;
    long c = max_columns < 0 ? INT_MAX : max_columns;
    Walk w{0, 0, false};
    while (b > 0 && s[w.bytes] != 0) {
        int cw = width(s[w.bytes]);
        if (cw < 0) {
            if (plain) {
                w.control = true;
                return w;
            }
            cw = 1;
        }
        // The test comes before anything is taken, so a character that does not fit is left out
        // whole. With one column left, "ab" gives columns 1 and bytes 1. A character of width 0
        // still passes when c is 0.
        if (cw > c) {
            break;
        }
        c -= cw;
        --b;
        ++w.bytes;
        w.columns += cw;
    }
    return w;
}

// Counts characters of nonzero width, controls included, and stops in front of the first one that
// exceeds the offset, so zero-width characters after the last counted one are passed too. A
// negative offset means as far as the limits allow. With an explicit byte limit a NUL counts as a
// character: for "a" and its NUL, limit 2 and offset 5 give src + 2.
const char *reference_off(const char *src, int offset, uint32_t max_bytes) {
    if (offset == 0) {
        return src;
    }
    size_t b = max_bytes > INT_MAX ? 0xFFFF : max_bytes;
    const bool unbounded = max_bytes > INT_MAX;
    long k = offset < 0 ? 0xFFFF : offset;
    const char *p = src;
    while (b > 0) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == 0 && unbounded) {
            return p; // the walk without a byte limit never passes the NUL
        }
        const int w = c == 0 || width(c) != 0 ? 1 : 0;
        if (w > k) {
            break;
        }
        k -= w;
        --b;
        ++p;
    }
    return p;
}

// The match is tested before the NUL, so searching for 0 finds the terminator. Zero-width
// characters do not use up max_chars, but the search ends as soon as the last counted character is
// passed.
const char *reference_chr(const char *src, uint32_t max_bytes, int max_chars, char16_t wc) {
    const bool unbounded = max_bytes > INT_MAX;
    size_t b = unbounded ? INT_MAX : max_bytes;
    long k = max_chars < 0 ? INT_MAX : max_chars;
    const char *p = src;
    while (b > 0 && k > 0) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == wc) {
            return p;
        }
        if (c == 0 && unbounded) {
            return nullptr;
        }
        --b;
        ++p;
        if (c == 0 || width(c) != 0) {
            if (--k == 0) {
                break;
            }
        }
    }
    return nullptr;
}

// Controls and the NUL become two hex digits and cost a byte but no column, so they appear even
// when no columns are left. The NUL ends the text after its "00": "a" followed by byte 0x01 gives
// "a0100".
std::string reference_ax(const char *src, uint32_t max_bytes, int max_columns) {
    size_t b = max_bytes > 128 ? 127 : max_bytes;
    long c = max_columns < 0 ? 127 : max_columns;
    std::string out;
    char hex[3];
    for (; b > 0; ++src) {
        const auto ch = static_cast<unsigned char>(*src);
        if (ch == 0 || width(ch) == -1) {
            snprintf(hex, sizeof hex, "%02x", ch);
            out += hex;
            --b;
            if (ch == 0) {
                break;
            }
            continue;
        }
        const int w = width(ch);
        if (w > c) {
            break;
        }
        c -= w;
        --b;
        out += static_cast<char>(ch);
    }
    return out;
}

// Needs per_line above 0, or the offset would never advance. A short last line is padded in both
// columns: "abc" at 2 per line ends with "00002:  63     |c |". No bytes give an empty string.
std::string reference_dump(const unsigned char *s, size_t n, size_t per_line) {
    std::string out;
    char piece[32];
    for (size_t off = 0; off < n; off += per_line) {
        snprintf(piece, sizeof piece, "%05zx: ", off);
        out += piece;
        for (size_t i = 0; i < per_line; ++i) {
            if (off + i < n) {
                snprintf(piece, sizeof piece, " %02x", s[off + i]);
                out += piece;
            } else {
                out += "   ";
            }
        }
        out += "  |";
        for (size_t i = 0; i < per_line; ++i) {
            out += off + i >= n ? ' ' : s[off + i] >= 0x20 && s[off + i] <= 0x7E ? char(s[off + i]) : '.';
        }
        out += "|\n";
    }
    return out;
}

void check_dumps(const unsigned char *s, size_t n, size_t per_line, size_t dst_size) {
    char *out = nullptr;
    size_t out_len = 0;
    // out and out_len are dependable only after the fclose below, which is why they are compared
    // later. errno is saved before fclose can change it.
    FILE *f = open_memstream(&out, &out_len);
    FUZZ_CHECK(f != nullptr);
    errno = 0;
    const int r = hexdump(f, s, n, per_line);
    const int err = errno;
    fclose(f);
    char *dst = static_cast<char *>(malloc(dst_size));
    // A marker that must survive the call when per_line is 0.
    if (dst_size != 0) {
        dst[0] = 'x';
    }
    errno = 0;
    const int rs = shexdump(s, n, per_line, dst, dst + dst_size);
    const int serr = errno;
    // The count was last reset before the string checks in the caller, so this covers mbstoax as
    // well.
    FUZZ_CHECK(kbfuzz::report_count == 0);
    if (per_line == 0) {
        FUZZ_CHECK(r == -1 && err == EINVAL && out_len == 0);
        FUZZ_CHECK(rs == 0 && serr == EINVAL && (dst_size == 0 || dst[0] == 'x'));
    } else {
        const std::string want = reference_dump(s, n, per_line);
        FUZZ_CHECK(r == 0);
        FUZZ_CHECK(out_len == want.size() && memcmp(out, want.data(), out_len) == 0);
        if (dst_size == 0) {
            FUZZ_CHECK(rs == 0);
        } else {
            // One place is kept for the NUL, and shexdump returns the characters stored, not the
            // full length: a 20-character dump into 10 bytes gives 9, with the NUL at dst[9].
            const size_t stored = want.size() < dst_size - 1 ? want.size() : dst_size - 1;
            FUZZ_CHECK(rs == static_cast<int>(stored));
            FUZZ_CHECK(memcmp(dst, want.data(), stored) == 0 && dst[stored] == '\0');
        }
    }
    free(dst);
    free(out);
}

// The width of s[0] to s[n - 1] as UTF-8 text, without and with the
// ambiguous option, against the width of the same text as UTF-16: the two
// walks decode on their own and must agree. The option only ever widens,
// and fails where the plain width fails.
void check_unicode_width(const char *s, size_t n) {
    errno = 0;
    const int narrow = utf8_width(s, n);
    const int nerr = errno;
    errno = 0;
    const int wide = utf8_width_opts(s, n, WIDTH_AMBIGUOUS_WIDE);
    FUZZ_CHECK(errno == nerr && (narrow < 0) == (wide < 0) && wide >= narrow);
    size_t units = 0;
    char16_t *w = utf8_to_wcs_new(s, strnlen(s, n), &units); // the text ends at a NUL
    FUZZ_CHECK((w == nullptr) == (nerr == EILSEQ));
    if (w != nullptr) {
        FUZZ_CHECK(wcs_width(w, units) == narrow);
        FUZZ_CHECK(wcs_width_opts(w, units, WIDTH_AMBIGUOUS_WIDE) == wide);
        free(w);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kbfuzz::Input in{data, size};
    const uint16_t mb = in.u16();
    const int max_columns = static_cast<int8_t>(in.byte());
    const int offset = static_cast<int8_t>(in.byte());
    const char16_t wc = in.byte();
    const size_t per_line = in.byte();
    const size_t dst_size = in.u16() & 0x3FFF;
    const size_t n = in.size;

    // The text with a NUL after it, so that the unbounded walks end inside.
    char *src = static_cast<char *>(malloc(n + 1));
    if (n != 0) {
        memcpy(src, in.data, n);
    }
    src[n] = '\0';
    // An explicit byte limit never reaches past the buffer; 0xFFFF is "none".
    const uint32_t max_bytes = mb == 0xFFFF ? UINT32_MAX : (mb <= n + 1 ? mb : uint32_t(n + 1));
    const auto *us = reinterpret_cast<const unsigned char *>(src);

    kbfuzz::quiet();
    const Walk cw = column_walk(us, max_bytes, max_columns, false);
    FUZZ_CHECK(mbsnlen(src, max_bytes, max_columns) == cw.columns);
    FUZZ_CHECK(mbsnsize(src, max_bytes, max_columns) == static_cast<int>(cw.bytes));
    FUZZ_CHECK(mbssub(src, max_bytes, max_columns) == (max_columns == 0 ? src : src + cw.bytes));
    const Walk pw = column_walk(us, max_bytes, max_columns, true);
    FUZZ_CHECK(mbswidth(src, max_bytes, max_columns) == (pw.control ? -1 : pw.columns));
    const size_t len = strlen(src);
    FUZZ_CHECK(mbslen(src) == static_cast<int>(len) && mbssize(src) == static_cast<int>(len));

    char *dup = mbsndup(src, max_bytes, max_columns);
    FUZZ_CHECK(dup != nullptr && strlen(dup) == cw.bytes && memcmp(dup, src, cw.bytes) == 0);
    free(dup);
    dup = mbsdup(src);
    FUZZ_CHECK(dup != nullptr && strcmp(dup, src) == 0);
    free(dup);

    FUZZ_CHECK(mbsnoff(src, offset, max_bytes) == reference_off(src, offset, max_bytes));
    FUZZ_CHECK(mbsoff(src, offset) == reference_off(src, offset, UINT32_MAX));
    FUZZ_CHECK(mbsnchr(src, max_bytes, max_columns, wc) ==
               reference_chr(src, max_bytes, max_columns, wc));
    FUZZ_CHECK(mbschr(src, wc) == reference_chr(src, UINT32_MAX, -1, wc));
    FUZZ_CHECK(kbfuzz::report_count == 0);

    const uint32_t ax_bytes = mb == 0xFFFF ? UINT32_MAX : mb;
    const char *ax = mbstoax(src, ax_bytes, max_columns);
    FUZZ_CHECK(ax != nullptr && reference_ax(src, ax_bytes, max_columns) == ax);

    check_dumps(us, n, per_line, dst_size);
    check_unicode_width(src, n);
    free(src);
    return 0;
}
