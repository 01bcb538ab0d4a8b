// Display width: the tables, the classification and the string sums.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "width_internal.h"

namespace {

using kb::Interval;

// The intervals as this library's reference lists give them, one code or
// first-last, in hexadecimal. Kept as text, apart from the C++ tables, so
// that a slip in either shows as a difference.
const char kCombining[] =
    "0300-034F 0360-036F 0483-0486 0488-0489 0591-05A1 05A3-05B9 05BB-05BD 05BF 05C1-05C2 "
    "05C4 064B-0655 0670 06D6-06E4 06E7-06E8 06EA-06ED 070F 0711 0730-074A 07A6-07B0 "
    "0901-0902 093C 0941-0948 094D 0951-0954 0962-0963 0981 09BC 09C1-09C4 09CD 09E2-09E3 "
    "0A02 0A3C 0A41-0A42 0A47-0A48 0A4B-0A4D 0A70-0A71 0A81-0A82 0ABC 0AC1-0AC5 0AC7-0AC8 "
    "0ACD 0B01 0B3C 0B3F 0B41-0B43 0B4D 0B56 0B82 0BC0 0BCD 0C3E-0C40 0C46-0C48 0C4A-0C4D "
    "0C55-0C56 0CBF 0CC6 0CCC-0CCD 0D41-0D43 0D4D 0DCA 0DD2-0DD4 0DD6 0E31 0E34-0E3A "
    "0E47-0E4E 0EB1 0EB4-0EB9 0EBB-0EBC 0EC8-0ECD 0F18-0F19 0F35 0F37 0F39 0F71-0F7E "
    "0F80-0F84 0F86-0F87 0F90-0F97 0F99-0FBC 0FC6 102D-1030 1032 1036-1037 1039 1058-1059 "
    "1160-11FF 1712-1714 1732-1734 1752-1753 1772-1773 17B7-17BD 17C6 17C9-17D3 180B-180E "
    "18A9 200B-200F 202A-202E 2060-2063 206A-206F 20D0-20EA 302A-302F 3099-309A FB1E "
    "FE00-FE0F FE20-FE23 FEFF FFF9-FFFB "
    // Above 0xFFFF.
    "1D167-1D169 1D173-1D182 1D185-1D18B 1D1AA-1D1AD E0001 E0020-E007F "
    ;

// Adjacent literals join with nothing between them, so each piece ends in a space to keep its last
// code apart from the next one. The entries here stay within 16 bits, unlike those of the
// combining list.
const char kAmbiguous[] =
    "00A1 00A4 00A7-00A8 00AA 00AD-00AE 00B0-00B4 00B6-00BA 00BC-00BF 00C6 00D0 00D7-00D8 "
    "00DE-00E1 00E6 00E8-00EA 00EC-00ED 00F0 00F2-00F3 00F7-00FA 00FC 00FE 0101 0111 0113 "
    "011B 0126-0127 012B 0131-0133 0138 013F-0142 0144 0148-014B 014D 0152-0153 0166-0167 "
    "016B 01CE 01D0 01D2 01D4 01D6 01D8 01DA 01DC 0251 0261 02C4 02C7 02C9-02CB 02CD 02D0 "
    "02D8-02DB 02DD 02DF 0391-03A1 03A3-03A9 03B1-03C1 03C3-03C9 0401 0410-044F 0451 2010 "
    "2013-2016 2018-2019 201C-201D 2020-2022 2024-2027 2030 2032-2033 2035 203B 203E 2074 "
    "207F 2081-2084 20AC 2103 2105 2109 2113 2116 2121-2122 2126 212B 2153-2154 215B-215E "
    "2160-216B 2170-2179 2190-2199 21B8-21B9 21D2 21D4 21E7 2200 2202-2203 2207-2208 220B "
    "220F 2211 2215 221A 221D-2220 2223 2225 2227-222C 222E 2234-2237 223C-223D 2248 224C "
    "2252 2260-2261 2264-2267 226A-226B 226E-226F 2282-2283 2286-2287 2295 2299 22A5 22BF "
    "2312 2460-24E9 24EB-24FE 2500-254B 2550-2573 2580-258F 2592-2595 25A0-25A1 25A3-25A9 "
    "25B2-25B3 25B6-25B7 25BC-25BD 25C0-25C1 25C6-25C8 25CB 25CE-25D1 25E2-25E5 25EF "
    "2605-2606 2609 260E-260F 261C 261E 2640 2642 2660-2661 2663-2665 2667-266A 266C-266D "
    "266F 273D 2776-277F FFFD "
    ;

std::vector<Interval> parse(const char *text) {
    std::vector<Interval> out;
    for (const char *p = text; *p != '\0';) {
        unsigned first = 0, last = 0;
        int used = 0;
        if (std::sscanf(p, " %x-%x%n", &first, &last, &used) == 2) {
            out.push_back({first, last});
        } else if (std::sscanf(p, " %x%n", &first, &used) == 1) {
            out.push_back({first, first});
        } else {
            break;
        }
        p += used;
        while (*p == ' ') {
            ++p;
        }
    }
    return out;
}

bool member(const std::vector<Interval> &list, uint32_t c) {
    for (const Interval &iv : list) {
        if (c >= iv.first && c <= iv.last) {
            return true;
        }
    }
    return false;
}

struct TableCase {
    const char *name;
    const char *text;
    const Interval *table;
    int count;
    // The number of entries the text should hold, written down separately, so that an entry
    // missing from both the text and the table still shows.
    size_t listed;
};

// The combining list has 106 entries up to 0xFFFF and 6 above it, counted apart to match the split
// in the text.
const TableCase kTables[] = {
    {"combining", kCombining, kb::combining_table, kb::combining_count, 106 + 6},
    {"ambiguous", kAmbiguous, kb::ambiguous_table, kb::ambiguous_count, 153},
};

TEST(WidthTables, MatchTheListsEntryByEntry) {
    for (const TableCase &tc : kTables) {
        SCOPED_TRACE(tc.name);
        const std::vector<Interval> list = parse(tc.text);
        ASSERT_EQ(list.size(), tc.listed);
        ASSERT_EQ(static_cast<size_t>(tc.count), list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(tc.table[i].first, list[i].first) << "entry " << i;
            EXPECT_EQ(tc.table[i].last, list[i].last) << "entry " << i;
            EXPECT_LE(tc.table[i].first, tc.table[i].last) << "entry " << i;
            if (i > 0) {
                EXPECT_GT(tc.table[i].first, tc.table[i - 1].last) << "entry " << i;
            }
        }
    }
}

TEST(WidthTables, SearchFindsBoundsAndNotTheCodesJustOutside) {
    for (const TableCase &tc : kTables) {
        SCOPED_TRACE(tc.name);
        const std::vector<Interval> list = parse(tc.text);
        for (const Interval &iv : list) {
            EXPECT_EQ(kb::interval_search(iv.first, tc.table, tc.count - 1), 1) << std::hex << iv.first;
            EXPECT_EQ(kb::interval_search(iv.last, tc.table, tc.count - 1), 1) << std::hex << iv.last;
            const uint32_t before = iv.first - 1;
            const uint32_t after = iv.last + 1;
            EXPECT_EQ(kb::interval_search(before, tc.table, tc.count - 1), member(list, before) ? 1 : 0)
                << std::hex << before;
            EXPECT_EQ(kb::interval_search(after, tc.table, tc.count - 1), member(list, after) ? 1 : 0)
                << std::hex << after;
        }
    }
}

TEST(WidthTables, SearchAgreesWithTheListsOverEverySixteenBitCode) {
    for (const TableCase &tc : kTables) {
        SCOPED_TRACE(tc.name);
        const std::vector<Interval> list = parse(tc.text);
        for (uint32_t c = 0; c <= 0xFFFF; ++c) {
            ASSERT_EQ(kb::interval_search(c, tc.table, tc.count - 1), member(list, c) ? 1 : 0)
                << std::hex << c;
        }
    }
}

TEST(WidthTables, BitsAreTheirTables) {
    const struct {
        const kb::CodeBits &bits;
        const Interval *table;
        int count;
    } cases[] = {{kb::zero_width_bits, kb::combining_table, kb::combining_count},
                 {kb::ambiguous_bits, kb::ambiguous_table, kb::ambiguous_count}};
    for (const auto &tc : cases) {
        for (uint32_t c = 0; c <= 0xFFFF; ++c) {
            const bool bit = (tc.bits.w[c >> 5] >> (c & 31)) & 1;
            ASSERT_EQ(bit, kb::interval_search(c, tc.table, tc.count - 1) == 1) << std::hex << c;
        }
    }
}

// The width table is made at compile time; every code must get what the
// rules give, the zero-width test through the table search.
TEST(CharWidth, EveryCodeAsTheRulesGive) {
    // The order of the tests matters. NUL must be caught before the control range, which would
    // otherwise give it -1, and zero width must be settled before the wide ranges: 0x302A lies
    // between 0x2E80 and 0xA4CF but has width 0.
    auto rule = [](uint32_t c) {
        if (c == 0) {
            return 0;
        }
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            return -1;
        }
        if (kb::interval_search(c, kb::combining_table, kb::combining_count - 1)) {
            return 0;
        }
        // The lower bound is there for the first alternative, c <= 0x115F, which alone would make
        // 'A' wide. The other ranges start above 0x1100 anyway.
        const bool wide = c >= 0x1100 &&
                          (c <= 0x115F || c == 0x2329 || c == 0x232A ||
                           (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
                           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                           (c >= 0xFE30 && c <= 0xFE6F) || (c >= 0xFF00 && c <= 0xFF60) ||
                           (c >= 0xFFE0 && c <= 0xFFE6));
        return wide ? 2 : 1;
    };
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        ASSERT_EQ(kb::char_width(static_cast<char16_t>(c)), rule(c)) << std::hex << c;
    }
}

TEST(WidthTables, SearchOverAPartOfATable) {
    // The last index bounds the search: entries after it are not seen.
    EXPECT_EQ(kb::interval_search(0x0300, kb::combining_table, 0), 1);
    EXPECT_EQ(kb::interval_search(0x034F, kb::combining_table, 0), 1);
    // With last index 0 only the entry 0300-034F is searched. 0x0360 opens entry 1, so it is found
    // once the bound is raised to 1.
    EXPECT_EQ(kb::interval_search(0x0360, kb::combining_table, 0), 0);
    EXPECT_EQ(kb::interval_search(0x0360, kb::combining_table, 1), 1);
    // A null table gives 0 even when the index claims four entries.
    EXPECT_EQ(kb::interval_search(0x0300, nullptr, 3), 0);
    // An index of -1 stands for an empty table, which is what count - 1 yields for a count of 0.
    EXPECT_EQ(kb::interval_search(0x0300, kb::combining_table, -1), 0);
}

struct WidthCase {
    char16_t wc;
    int width;
    int cjk;
};

TEST(CharWidth, Classification) {
    const WidthCase cases[] = {
        // NUL and controls
        {0x0000, 0, 0},   {0x0007, -1, -1}, {0x001B, -1, -1}, {0x001F, -1, -1},
        {0x007F, -1, -1}, {0x0085, -1, -1}, {0x009F, -1, -1},
        // ordinary
        {0x0020, 1, 1},   {u'A', 1, 1},     {0x007E, 1, 1},   {0x00A0, 1, 1},
        // ambiguous: 1, or 2 on a CJK terminal
        {0x00AD, 1, 2},   {0x00E9, 1, 2},   {0x2500, 1, 2},   {0xFFFD, 1, 2},
        // zero width, also where the ambiguous table does not reach
        {0x0301, 0, 0},   {0x1160, 0, 0},   {0x11FF, 0, 0},   {0x200B, 0, 0},
        {0x200F, 0, 0},   {0xFEFF, 0, 0},   {0xFFFB, 0, 0},
        // zero width inside a wide range: the table wins
        {0x302A, 0, 0},   {0x302F, 0, 0},   {0x3099, 0, 0},   {0x309A, 0, 0},
        // wide
        {0x1100, 2, 2},   {0x115F, 2, 2},   {0x2329, 2, 2},   {0x232A, 2, 2},
        {0x2E80, 2, 2},   {0x3000, 2, 2},   {0x302B, 0, 0},   {0x303E, 2, 2},
        {0x3040, 2, 2},   {0x4E00, 2, 2},   {0xA4CF, 2, 2},   {0xAC00, 2, 2},
        {0xD7A3, 2, 2},   {0xF900, 2, 2},   {0xFAFF, 2, 2},   {0xFE30, 2, 2},
        {0xFE6F, 2, 2},   {0xFF00, 2, 2},   {0xFF01, 2, 2},   {0xFF60, 2, 2},
        {0xFFE0, 2, 2},   {0xFFE6, 2, 2},
        // just outside the wide ranges
        {0x10FF, 1, 1},   {0x1200, 1, 1},   {0x2328, 1, 1},   {0x232B, 1, 1},
        {0x2E7F, 1, 1},   {0x303F, 1, 1},   {0xA4D0, 1, 1},   {0xABFF, 1, 1},
        {0xD7A4, 1, 1},   {0xF8FF, 1, 1},   {0xFB00, 1, 1},   {0xFE2F, 1, 1},
        {0xFE70, 1, 1},   {0xFEFE, 1, 1},   {0xFF61, 1, 1},   {0xFFDF, 1, 1},
        {0xFFE7, 1, 1},   {0xFFFF, 1, 1},
        // surrogates and private use
        {0xD800, 1, 1},   {0xDFFF, 1, 1},   {0xE000, 1, 1},   {0xF8FF, 1, 1},
    };
    for (const WidthCase &c : cases) {
        // The cast to unsigned makes the failing code print as a number, in hexadecimal.
        EXPECT_EQ(kb::char_width(c.wc), c.width) << std::hex << unsigned(c.wc);
        EXPECT_EQ(kb::char_width_cjk(c.wc), c.cjk) << std::hex << unsigned(c.wc);
    }
}

TEST(CharWidth, EveryCombiningBoundIsZeroAndEveryAmbiguousBoundIsTwoOnCjk) {
    for (const Interval &iv : parse(kCombining)) {
        if (iv.last > 0xFFFF) {
            continue;
        }
        EXPECT_EQ(kb::char_width(static_cast<char16_t>(iv.first)), 0) << std::hex << iv.first;
        EXPECT_EQ(kb::char_width(static_cast<char16_t>(iv.last)), 0) << std::hex << iv.last;
    }
    for (const Interval &iv : parse(kAmbiguous)) {
        EXPECT_EQ(kb::char_width_cjk(static_cast<char16_t>(iv.first)), 2) << std::hex << iv.first;
        EXPECT_EQ(kb::char_width_cjk(static_cast<char16_t>(iv.last)), 2) << std::hex << iv.last;
    }
}

} // namespace
