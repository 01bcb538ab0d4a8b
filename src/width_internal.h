// Internal: display width of a wide character on a fixed-width terminal.
// None of this is exported: the multibyte string functions, mbstoax and the
// width of Unicode text (mbs_unicode.cpp) measure with it.
#ifndef KITBAG_SRC_WIDTH_INTERNAL_H
#define KITBAG_SRC_WIDTH_INTERNAL_H

#include <cstddef>
#include <cstdint>

namespace kb {

// A closed interval [first, last] of character codes.
struct Interval {
    uint32_t first;
    uint32_t last;
};

// Zero-width characters: combining marks, format characters, the Hangul
// medial vowels and final consonants, the zero-width and direction marks.
// Sorted, not overlapping. The last six entries lie above 0xFFFF: no single
// 16-bit unit reaches them, code_width does (a surrogate pair, or UTF-8).
inline constexpr int combining_count = 112;
extern const Interval combining_table[combining_count];

// Characters that East Asian terminals may show in two columns.
inline constexpr int ambiguous_count = 153;
extern const Interval ambiguous_table[ambiguous_count];

// Characters above 0xFFFF shown in two columns: the common emoji blocks
// (pictographs, emoticons, transport, supplemental symbols) and the
// ideographs of planes 2 and 3. The rest of those planes counts one column.
inline constexpr int wide_supplementary_count = 5;
extern const Interval wide_supplementary_table[wide_supplementary_count];

// combining_table as one bit per 16-bit code (bit c & 31 of word c >> 5),
// made from the table when the library is compiled. char_width reads a bit
// instead of searching: most text outside ASCII is CJK, where the search
// took its seven steps.
struct CodeBits {
    uint32_t w[0x10000 / 32];
};
extern const CodeBits zero_width_bits;
// ambiguous_table in the same form, for char_width_cjk: the search took
// eight steps for every CJK character, none of which is ambiguous.
extern const CodeBits ambiguous_bits;

// char_width of every 16-bit code, two bits each (the width plus one, code
// c at bits (c & 15) * 2 of word c >> 4), made at compile time from the
// rules in width_tables.cpp. 16 KiB: it stays in the first-level cache, and
// char_width becomes one load without a branch, whatever the mix of scripts.
struct CodeWidths {
    uint32_t w[0x10000 / 16];
};
extern const CodeWidths char_widths;

// 1 if wc lies in one of table[0] .. table[last_index], else 0. Binary
// search; table must be sorted and not overlapping. The code is taken as
// 32 bits so that the entries above 0xFFFF can be searched too.
int interval_search(uint32_t wc, const Interval *table, int last_index);

// Columns taken by wc: 0 for the NUL and zero-width characters, 1 for
// ordinary ones, 2 for East Asian wide ones, -1 for control characters
// (below 0x20 and 0x7F to 0x9F). Surrogates and private use count as 1.
// One load from char_widths, inline: the text walks call it per character,
// and a call costs more than the load.
inline int char_width(char16_t wc) {
    return static_cast<int>((char_widths.w[wc >> 4] >> ((wc & 15) * 2)) & 3) - 1;
}

// Columns taken by the character cp (up to 0x10FFFF): char_width below
// 0x10000; above it 0 for the zero-width entries of combining_table and the
// variation selectors U+E0100 to U+E01EF, 2 for wide_supplementary_table,
// else 1.
int code_width(char32_t cp);

// As char_width, with the ambiguous-width characters as 2: the measure of
// wcs_width_opts and utf8_width_opts with WIDTH_AMBIGUOUS_WIDE.
inline int char_width_cjk(char16_t wc) {
    return ((ambiguous_bits.w[wc >> 5] >> (wc & 31)) & 1) != 0 ? 2 : char_width(wc);
}

} // namespace kb

#endif
