// Display width of wide characters: the classification and the string sums.
#include "width_internal.h"

namespace kb {

int interval_search(uint32_t wc, const Interval *table, int last_index) {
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

int code_width(char32_t cp) {
    if (cp <= 0xFFFF) {
        return char_width(static_cast<char16_t>(cp));
    }
    // The variation selectors of ideographic variation sequences ride on
    // the ideograph before them.
    if (interval_search(cp, combining_table, combining_count - 1) ||
        (cp >= 0xE0100 && cp <= 0xE01EF)) {
        return 0;
    }
    return interval_search(cp, wide_supplementary_table, wide_supplementary_count - 1) ? 2 : 1;
}

} // namespace kb
