// Text: bounded strings, utf8towc, the whole-string conversions and _fputws
// over exact-size heap copies of the input, each
// checked against a plain restatement of its contract, with limits and
// sizes taken from the front of the input.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <kitbag/text.h>

#include "fuzz_support.h"

namespace {

// utf8towc against a decoder of one-, two- and three-byte sequences
// (U+0000 to U+FFFF, no overlong forms, no surrogates).
int reference_utf8(const unsigned char *s, size_t avail, char16_t *wc) {
    const unsigned b0 = s[0];
    auto cont = [&](size_t i) { return i < avail && (s[i] & 0xC0) == 0x80; };
    if (b0 < 0x80) {
        *wc = static_cast<char16_t>(b0);
        return 1;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
        *wc = static_cast<char16_t>(((b0 & 0x1F) << 6) | (s[1] & 0x3F));
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
        const unsigned v = ((b0 & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
        if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
            *wc = static_cast<char16_t>(v);
            return 3;
        }
    }
    return -1;
}

size_t needed(unsigned b0) {
    return b0 < 0x80 ? 1 : b0 >= 0xC0 && b0 <= 0xDF ? 2 : b0 >= 0xE0 && b0 <= 0xEF ? 3
                       : b0 >= 0xF0 && b0 <= 0xF7 ? 4 : 1;
}

void check_utf8(const char *text, size_t n) {
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0; i <= n; ++i) {
        char16_t wc = 0xFFFF;
        errno = 0;
        const int r = utf8towc(text + i, text + n, &wc);
        if (i == n) {
            FUZZ_CHECK(r == 0);
            break;
        }
        const size_t avail = n - i;
        if (needed(s[i]) > avail) {
            // Cut short: "not yet" or, when the bytes so far already rule it
            // out, an invalid sequence.
            FUZZ_CHECK(r == 0 || (r == -1 && errno == EILSEQ));
            if (r == 0) {
                // Every byte so far must be sound: a longer buffer could finish it.
                for (size_t k = 1; k < avail; ++k) {
                    FUZZ_CHECK((s[i + k] & 0xC0) == 0x80);
                }
            }
            continue;
        }
        char16_t want = 0;
        const int ref = reference_utf8(s + i, avail, &want);
        FUZZ_CHECK(r == ref);
        if (r > 0) {
            FUZZ_CHECK(wc == want);
            // The same with the end right after the sequence, and one short.
            char16_t again = 0;
            FUZZ_CHECK(utf8towc(text + i, text + i + r, &again) == r && again == want);
            FUZZ_CHECK(utf8towc(text + i, text + i + r - 1, &again) == 0);
        } else {
            FUZZ_CHECK(errno == EILSEQ);
        }
    }
}

// What a copy of [src, src + n) into dst_size units with limit gives: the
// units taken, or -1 for "does not fit / no terminator".
template <class U> long reference_take(const U *src, size_t n, int limit) {
    size_t len = 0;
    while (len < n && src[len] != 0) {
        ++len;
    }
    size_t t = len;
    if (limit >= 0 && static_cast<size_t>(limit) < t) {
        t = static_cast<size_t>(limit);
    }
    // Taking the last unit below the end fails, limit or not.
    if (t != 0 && t >= n) {
        return -1;
    }
    return static_cast<long>(t);
}

template <class U, class Len, class Size, class Copy, class CopyNew>
void check_bounded(const U *src, size_t n, int limit, size_t dst_size, Len length, Size size,
                   Copy copy, CopyNew copy_new) {
    size_t nul = 0;
    while (nul < n && src[nul] != 0) {
        ++nul;
    }
    const int len = nul < n ? static_cast<int>(nul) : 0;
    const int sz = nul < n ? static_cast<int>((nul + 1) * sizeof(U)) : 0;
    FUZZ_CHECK(length(src, src + n) == len);
    FUZZ_CHECK(size(src, src + n) == sz);

    const int saved = errno = 12345;
    U *dst = static_cast<U *>(malloc(dst_size * sizeof(U)));
    const int r = copy(src, src + n, dst, dst + dst_size, limit);
    FUZZ_CHECK(errno == saved);
    const long t = reference_take(src, n, limit);
    if (dst_size == 0) {
        FUZZ_CHECK(r == 0);
    } else if (n == 0 || t < 0 || static_cast<size_t>(t) >= dst_size) {
        FUZZ_CHECK(r == 0 && dst[0] == 0);
    } else {
        FUZZ_CHECK(r == t);
        FUZZ_CHECK(memcmp(dst, src, static_cast<size_t>(t) * sizeof(U)) == 0 && dst[t] == 0);
    }
    free(dst);

    U *made = reinterpret_cast<U *>(&made); // not null: the call must store
    const int rn = copy_new(src, src + n, &made, limit);
    if (n == 0 || t < 0) {
        FUZZ_CHECK(rn == 0 && made == nullptr);
    } else {
        FUZZ_CHECK(rn == t && made != nullptr);
        FUZZ_CHECK(memcmp(made, src, static_cast<size_t>(t) * sizeof(U)) == 0 && made[t] == 0);
    }
    free(made);
}

int sign(int v) { return (v > 0) - (v < 0); }

char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

int reference_casecmp(const char16_t *a, const char16_t *b) {
    for (;; ++a, ++b) {
        int x = *a, y = *b;
        if (x == 0 || y == 0) {
            return x - y;
        }
        if (x != y) {
            x = upper(*a);
            y = upper(*b);
        }
        if (x != y) {
            return x - y;
        }
    }
}

void check_fputws(const char16_t *ws) {
    char *out = nullptr;
    size_t out_len = 0;
    FILE *f = open_memstream(&out, &out_len);
    FUZZ_CHECK(f != nullptr);
    kbfuzz::quiet();
    errno = 0;
    const int r = _fputws(ws, f);
    const int err = errno;
    fclose(f);
    size_t good = 0;
    while (ws[good] != 0 && ws[good] < 256) {
        ++good;
    }
    if (ws[good] == 0) {
        FUZZ_CHECK(r == 0 && kbfuzz::report_count == 0);
    } else {
        FUZZ_CHECK(r == -1 && err == EILSEQ && kbfuzz::report_count == 1);
    }
    FUZZ_CHECK(out_len == good);
    for (size_t i = 0; i < good; ++i) {
        FUZZ_CHECK(static_cast<unsigned char>(out[i]) == ws[i]);
    }
    free(out);
}

// The whole-string conversions: valid UTF-8 goes to UTF-16 and back to the
// same bytes, and its bytes widened one to a unit decode the same (a
// failure names the same offset); valid UTF-16 goes to UTF-8 and back.
// Where utf8towc walks the whole text, the conversion agrees with it.
void check_whole(const char *text, size_t n, const char16_t *wide, size_t wn) {
    kbfuzz::quiet();
    errno = 0;
    size_t wl = 0;
    char16_t *w = utf8_to_wcs_new(text, n, &wl);
    const int err = errno;
    char byte_report[sizeof kbfuzz::last_report];
    memcpy(byte_report, kbfuzz::last_report, sizeof byte_report);
    FUZZ_CHECK(w != nullptr ? err == 0 && kbfuzz::report_count == 0 && w[wl] == 0
                            : err == EILSEQ && kbfuzz::report_count == 1);

    char16_t *units = static_cast<char16_t *>(malloc((n ? n : 1) * sizeof(char16_t)));
    for (size_t i = 0; i < n; ++i) {
        units[i] = static_cast<unsigned char>(text[i]);
    }
    kbfuzz::quiet();
    size_t ul = 0;
    char16_t *u = utf8_units_to_wcs_new(units, n, &ul);
    free(units);
    FUZZ_CHECK((u == nullptr) == (w == nullptr));
    if (w == nullptr) {
        const char *at_byte = strstr(byte_report, ": at byte ");
        const char *at_unit = strstr(kbfuzz::last_report, ": at unit ");
        FUZZ_CHECK(at_byte != nullptr && at_unit != nullptr && strcmp(at_byte + 10, at_unit + 10) == 0);
    } else {
        FUZZ_CHECK(ul == wl && memcmp(u, w, wl * sizeof(char16_t)) == 0);
        size_t bl = 0;
        char *back = wcs_to_utf8_new(w, wl, &bl);
        FUZZ_CHECK(back != nullptr && bl == n && memcmp(back, text, n) == 0);
        free(back);
    }
    free(u);

    // utf8towc takes the same text one character at a time, below U+10000.
    std::u16string walked;
    size_t i = 0;
    char16_t wc = 0;
    int used = 0;
    while (i < n && (used = utf8towc(text + i, text + n, &wc)) > 0) {
        walked.push_back(wc);
        i += static_cast<size_t>(used);
    }
    if (i == n) {
        FUZZ_CHECK(w != nullptr && walked.size() == wl &&
                   memcmp(walked.data(), w, wl * sizeof(char16_t)) == 0);
    }
    free(w);

    kbfuzz::quiet();
    errno = 0;
    size_t sl = 0;
    char *s8 = wcs_to_utf8_new(wide, wn, &sl);
    if (s8 == nullptr) {
        FUZZ_CHECK(errno == EILSEQ && kbfuzz::report_count == 1);
        return;
    }
    FUZZ_CHECK(kbfuzz::report_count == 0 && s8[sl] == '\0');
    size_t rl = 0;
    char16_t *round = utf8_to_wcs_new(s8, sl, &rl);
    FUZZ_CHECK(round != nullptr && rl == wn && memcmp(round, wide, wn * sizeof(char16_t)) == 0);
    free(round);
    free(s8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kbfuzz::Input in{data, size};
    const int limit = static_cast<int8_t>(in.byte());
    const size_t dst_size = in.byte();
    in.byte(); // no use here: skipped so that the seeds keep their layout
    const uint32_t nlimit = in.byte();
    const size_t n = in.size;
    char *text = kbfuzz::exact_copy(reinterpret_cast<const char *>(in.data), n);

    check_utf8(text, n);
    check_bounded(text, n, limit, dst_size, str_length, str_size, str_copy, str_copy_new);

    const size_t wn = n / 2;
    char16_t *wide = static_cast<char16_t *>(malloc(wn * sizeof(char16_t)));
    if (wn != 0) {
        memcpy(wide, text, wn * sizeof(char16_t));
    }
    check_bounded(wide, wn, limit, dst_size, wcs_length, wcs_size, wcs_copy, wcs_copy_new);
    check_whole(text, n, wide, wn);

    // Counted lengths never look at or past s + limit.
    const uint32_t bl = nlimit < n ? nlimit : static_cast<uint32_t>(n);
    char *bounded = kbfuzz::exact_copy(text, bl);
    FUZZ_CHECK(kitbag_strnlen(bounded, bl) == strnlen(bounded, bl));
    free(bounded);
    const uint32_t wl = nlimit < wn ? nlimit : static_cast<uint32_t>(wn);
    char16_t *wbounded = kbfuzz::exact_copy(wide, wl);
    uint32_t wlen = 0;
    while (wlen < wl && wbounded[wlen] != 0) {
        ++wlen;
    }
    FUZZ_CHECK(kitbag_wcsnlen(wbounded, wl) == wlen);
    free(wbounded);

    // Two NUL-terminated wide strings: the units before and after the midpoint.
    const size_t half = wn / 2;
    char16_t *a = static_cast<char16_t *>(calloc(half + 1, sizeof(char16_t)));
    char16_t *b = static_cast<char16_t *>(calloc(wn - half + 1, sizeof(char16_t)));
    memcpy(a, wide, half * sizeof(char16_t));
    memcpy(b, wide + half, (wn - half) * sizeof(char16_t));
    const int ab = kitbag_wcscasecmp(a, b);
    FUZZ_CHECK(ab == reference_casecmp(a, b));
    FUZZ_CHECK(sign(kitbag_wcscasecmp(b, a)) == -sign(ab));
    FUZZ_CHECK(kitbag_wcscasecmp(a, a) == 0);
    check_fputws(a);
    check_fputws(b);
    free(a);
    free(b);
    free(wide);

    free(text);
    return 0;
}
