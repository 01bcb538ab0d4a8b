// Display width of wide characters: the classification and the string sums.
#include "width_internal.h"

namespace kb {

int interval_search(uint32_t wc, const interval *table, int last_index) {
    if (table == nullptr || last_index < 0) {
        return 0;
    }
    // Most text lies below the first or above the last entry: answer those
    // without searching.
    if (wc < table[0].first || wc > table[last_index].last) {
        return 0;
    }
    int lo = 0;
    int hi = last_index;
    while (hi >= lo) {
        const int mid = lo + (hi - lo) / 2;
        if (wc > table[mid].last) {
            lo = mid + 1;
        } else if (wc < table[mid].first) {
            hi = mid - 1;
        } else {
            return 1;
        }
    }
    return 0;
}

int char_width(char16_t wc) {
    if (wc == 0) {
        return 0;
    }
    if (wc < 0x20 || (wc >= 0x7F && wc <= 0x9F)) {
        return -1;
    }
    // The zero-width test comes first: a few zero-width characters lie
    // inside the wide ranges below (0x302A-0x302F, 0x3099-0x309A).
    if ((zero_width_bits.w[wc >> 5] >> (wc & 31)) & 1) { // combining_table
        return 0;
    }
    if (wc >= 0x1100 &&
        (wc <= 0x115F ||                        // Hangul leading consonants
         wc == 0x2329 || wc == 0x232A ||        // angle brackets
         (wc >= 0x2E80 && wc <= 0xA4CF && wc != 0x303F) || // CJK to Yi
         (wc >= 0xAC00 && wc <= 0xD7A3) ||      // Hangul syllables
         (wc >= 0xF900 && wc <= 0xFAFF) ||      // CJK compatibility ideographs
         (wc >= 0xFE30 && wc <= 0xFE6F) ||      // CJK compatibility forms
         (wc >= 0xFF00 && wc <= 0xFF60) ||      // full-width forms
         (wc >= 0xFFE0 && wc <= 0xFFE6))) {
        return 2;
    }
    return 1;
}

int char_width_cjk(char16_t wc) {
    if (interval_search(wc, ambiguous_table, ambiguous_count - 1)) {
        return 2;
    }
    return char_width(wc);
}

namespace {

template <int (*Width)(char16_t)> int sum_widths(const char16_t *ws, size_t n) {
    if (ws == nullptr) {
        return 0;
    }
    int sum = 0;
    for (size_t i = 0; i < n && ws[i] != 0; ++i) {
        const int w = Width(ws[i]);
        if (w < 0) {
            return -1;
        }
        sum += w;
    }
    return sum;
}

} // namespace

int string_width(const char16_t *ws, size_t n) { return sum_widths<char_width>(ws, n); }

int string_width_cjk(const char16_t *ws, size_t n) { return sum_widths<char_width_cjk>(ws, n); }

} // namespace kb
