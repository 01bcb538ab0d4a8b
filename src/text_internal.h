// Internal: the library's one codec between UTF-8, UTF-16 and code points,
// one character at a time, for every module that reads or writes them (the
// whole-string conversions, the width measures, the XML reader and writer,
// the code-page shim). Nothing here reports or sets errno: the callers
// decide what a bad sequence means to them.
#ifndef KITBAG_SRC_TEXT_INTERNAL_H
#define KITBAG_SRC_TEXT_INTERNAL_H

#include <cstddef>

namespace kb::utf8 {

namespace detail {
// A byte of UTF-8 as an unsigned value: a char is taken as unsigned char,
// while a wider unit keeps its value, so that a unit of 256 or more is no
// byte and fails every range test below.
inline unsigned byte_value(char c) { return static_cast<unsigned char>(c); }
inline unsigned byte_value(char16_t c) { return c; }

inline bool in_range(unsigned v, unsigned lo, unsigned hi) { return v >= lo && v <= hi; }

} // namespace detail

// Decodes one UTF-8 character from s[0] to s[avail - 1] into *cp. Returns the
// bytes used (1 to 4); 0 when avail is 0 or the sequence is cut short by the
// end while its bytes so far could still begin a character; -1 when they
// cannot: a stray continuation byte, a lead that only begins overlong forms
// or values past U+10FFFF (0xC0, 0xC1, 0xF5 to 0xFF), a bad continuation
// byte, an overlong form or an encoded surrogate. The second byte's range
// depends on the lead, so those last two are seen before the end cuts.
template <class U> int decode(const U *s, size_t avail, char32_t *cp) {
    if (avail == 0) {
        return 0;
    }
    const unsigned b0 = detail::byte_value(s[0]);
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    size_t need;
    unsigned lo = 0x80; // the range of the second byte
    unsigned hi = 0xBF;
    char32_t v;
    if (detail::in_range(b0, 0xC2, 0xDF)) {
        need = 2;
        v = b0 & 0x1F;
    } else if (detail::in_range(b0, 0xE0, 0xEF)) {
        need = 3;
        v = b0 & 0x0F;
        lo = b0 == 0xE0 ? 0xA0 : lo; // below: overlong
        hi = b0 == 0xED ? 0x9F : hi; // above: surrogates
    } else if (detail::in_range(b0, 0xF0, 0xF4)) {
        need = 4;
        v = b0 & 0x07;
        lo = b0 == 0xF0 ? 0x90 : lo; // below: overlong
        hi = b0 == 0xF4 ? 0x8F : hi; // above: past U+10FFFF
    } else {
        return -1;
    }
    const size_t have = avail < need ? avail : need;
    for (size_t i = 1; i < have; ++i) {
        const unsigned b = detail::byte_value(s[i]);
        if (i == 1 ? !detail::in_range(b, lo, hi) : !detail::in_range(b, 0x80, 0xBF)) {
            return -1;
        }
        v = (v << 6) | (b & 0x3F);
    }
    if (have < need) {
        return 0;
    }
    *cp = v;
    return static_cast<int>(need);
}

inline bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
inline bool is_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// The character of a high and a low surrogate.
inline char32_t pair_value(char32_t high, char32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Writes cp (below 0x110000) as UTF-16 at o: one unit, or a surrogate pair
// for a character above U+FFFF. Returns the units written.
inline size_t encode_utf16(char16_t *o, char32_t cp) {
    if (cp < 0x10000) {
        o[0] = static_cast<char16_t>(cp);
        return 1;
    }
    cp -= 0x10000;
    o[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
    o[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    return 2;
}

// Decodes one character from the UTF-16 units s[0] to s[avail - 1] (avail
// at least 1) into *cp. Returns the units used, 1 or 2 (a surrogate pair),
// or -1 for a surrogate that is not half of a pair (a lone low one, or a
// high one without a low one after it within avail).
template <class U> int decode_utf16(const U *s, size_t avail, char32_t *cp) {
    const char32_t u = s[0];
    if (!is_surrogate(u)) {
        *cp = u;
        return 1;
    }
    if (!is_high_surrogate(u) || avail < 2 || !is_low_surrogate(s[1])) {
        return -1;
    }
    *cp = pair_value(u, s[1]);
    return 2;
}

// The bytes of cp (below 0x110000) as UTF-8: 1 to 4.
inline size_t encoded_length(char32_t cp) {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Writes cp (below 0x110000, not a surrogate) as UTF-8 at o; returns the
// number of bytes written.
inline size_t encode(char *o, char32_t cp) {
    const size_t n = encoded_length(cp);
    if (n == 1) {
        o[0] = static_cast<char>(cp);
        return 1;
    }
    // The lead carries the length in its high bits; each continuation byte
    // carries six bits, the last ones last.
    static constexpr unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (size_t k = n - 1; k > 0; --k) {
        o[k] = static_cast<char>(0x80 | (cp & 0x3F));
        cp >>= 6;
    }
    o[0] = static_cast<char>(lead[n] | cp);
    return n;
}

} // namespace kb::utf8

#endif
