// Multibyte strings: the column and character walks, their limits, and the
// failures. The walks take each byte as one character, as the C locale
// does, so nothing is invalid. The widths of UTF-8 and UTF-16 text are
// measured through the exported functions.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <kitbag/mbs.h>

#include "mbs_internal.h"
#include "support/alloc_fail.h"
#include "support/capture.h"

namespace {

using kbtest::line;

constexpr uint32_t kAny = UINT32_MAX;

namespace tm = kb::mbs;
using namespace std::string_view_literals;

// A copy of the bytes on the heap with nothing after them, so that the
// sanitizer catches any read past the end.
std::vector<char> exact(const char *bytes, size_t n) { return std::vector<char>(bytes, bytes + n); }

class Mbs : public kbtest::Capture {};

struct ColumnCase {
    const char *src;
    uint32_t max_bytes;
    int max_columns;
    int len;   // mbsnlen
    int size;  // mbsnsize, and mbssub - src
    int width; // mbswidth
};

TEST_F(Mbs, ColumnWalksInTheCLocale) {
    const ColumnCase cases[] = {
        {"abc", kAny, -1, 3, 3, 3},
        {"a\tb", kAny, -1, 3, 3, -1},        // a tab counts one column, but has no width
        {"a\tb", 1, -1, 1, 1, 1},            // the tab lies beyond the bytes
        {"", kAny, -1, 0, 0, 0},
        {"abcdef", 2, -1, 2, 2, 2},
        {"abcdef", kAny, 4, 4, 4, 4},
        {"abcdef", kAny, 0, 0, 0, 0},
        {"abcdef", kAny, 3, 3, 3, 3},
        {"abcdef", 3, -1, 3, 3, 3},
        {"abcdef", 0, -1, 0, 0, 0},
        {"abc\t", kAny, 3, 3, 3, -1},        // the width is examined before the columns
        {"ab", kAny, 5, 2, 2, 2},
        {"ab\0cd", 5, -1, 2, 2, 2},          // every column walk ends at the NUL
        {"\x80\xa0\xff", kAny, -1, 3, 3, -1}, // 0x80 is a control; 0xA0, 0xFF are not
        {"\xa0\xff", kAny, -1, 2, 2, 2},
        {"abcdef", 2147483647u, 2147483647, 6, 6, 6},
        {"abcdef", 2147483648u, -2147483647 - 1, 6, 6, 6},
    };
    for (const ColumnCase &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.src << "\" bytes=" << c.max_bytes
                                        << " columns=" << c.max_columns);
        EXPECT_EQ(mbsnlen(c.src, c.max_bytes, c.max_columns), c.len);
        EXPECT_EQ(mbsnsize(c.src, c.max_bytes, c.max_columns), c.size);
        EXPECT_EQ(mbswidth(c.src, c.max_bytes, c.max_columns), c.width);
        EXPECT_EQ(mbssub(c.src, c.max_bytes, c.max_columns), c.src + c.size);
        char *dup = mbsndup(c.src, c.max_bytes, c.max_columns);
        ASSERT_NE(dup, nullptr);
        EXPECT_EQ(std::string(dup), std::string(c.src, static_cast<size_t>(c.size)));
        std::free(dup);
    }
    EXPECT_TRUE(lines().empty());
}

TEST_F(Mbs, PlainFormsHaveNoLimits) {
    const char *s = "a\tbc";
    EXPECT_EQ(mbslen(s), 4);
    EXPECT_EQ(mbssize(s), 4);
    char *dup = mbsdup(s);
    ASSERT_NE(dup, nullptr);
    EXPECT_STREQ(dup, s);
    std::free(dup);
    const std::string longer(100000, 'x');
    EXPECT_EQ(mbslen(longer.c_str()), 100000);
    EXPECT_EQ(mbssize(longer.c_str()), 100000);
}

TEST_F(Mbs, ColumnWalksReadNothingBeyondTheByteLimit) {
    const std::vector<char> buf = exact("abcd", 4); // no NUL
    EXPECT_EQ(mbsnlen(buf.data(), 4, -1), 4);
    EXPECT_EQ(mbsnsize(buf.data(), 4, -1), 4);
    EXPECT_EQ(mbswidth(buf.data(), 4, -1), 4);
    EXPECT_EQ(mbssub(buf.data(), 4, -1), buf.data() + 4);
    char *dup = mbsndup(buf.data(), 4, -1);
    ASSERT_NE(dup, nullptr);
    EXPECT_STREQ(dup, "abcd");
    std::free(dup);
}

TEST_F(Mbs, DupOfNullAndWhenMemoryRunsOut) {
    EXPECT_EQ(mbsdup(nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), std::vector<std::string>{line(EINVAL)});

    const unsigned failures = kbtest::alloc_sweep([&] {
        clear_lines();
        errno = 0;
        char *dup = mbsndup("abcdef", kAny, 4);
        if (dup == nullptr) {
            EXPECT_EQ(errno, ENOMEM);
            EXPECT_EQ(lines(), std::vector<std::string>{line(ENOMEM)});
        } else {
            EXPECT_STREQ(dup, "abcd");
            EXPECT_TRUE(lines().empty());
        }
        std::free(dup);
    });
    EXPECT_EQ(failures, 1u);
}

TEST_F(Mbs, NullSource) {
    // Lengths are 0; pointer results fail with EINVAL.
    EXPECT_EQ(mbslen(nullptr), 0);
    EXPECT_EQ(mbsnlen(nullptr, 3, 3), 0);
    EXPECT_EQ(mbssize(nullptr), 0);
    EXPECT_EQ(mbsnsize(nullptr, 3, 3), 0);
    EXPECT_EQ(mbswidth(nullptr, 3, 3), 0);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(errno, 0);

    EXPECT_EQ(mbssub(nullptr, kAny, -1), nullptr);
    EXPECT_EQ(mbsoff(nullptr, 0), nullptr);
    EXPECT_EQ(mbsnoff(nullptr, 2, 5), nullptr);
    EXPECT_EQ(mbschr(nullptr, u'a'), nullptr);
    EXPECT_EQ(mbsnchr(nullptr, 5, 5, 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), std::vector<std::string>(5, line(EINVAL)));
}

struct OffCase {
    const char *src;
    int offset;
    uint32_t max_bytes; // kAny: mbsoff
    int expected;       // index into src
};

TEST_F(Mbs, OffsetWalks) {
    const OffCase cases[] = {
        {"abcdef", 2, kAny, 2},
        {"abcdef", 0, kAny, 0},
        {"abcdef", 0, 0, 0},
        {"abcdef", 6, kAny, 6},
        {"abcdef", 10, 3, 3},     // the bytes run out
        {"abcdef", 10, kAny, 6},  // without a byte limit: the NUL
        {"abcdef", -1, kAny, 6},  // negative: 65535 characters
        {"abcdef", 2, 0, 0},
        {"ab\0cd", 3, 5, 3},      // within the bytes a NUL is one character
        {"ab\0cd", 10, 5, 5},
        {"ab\0cd", 10, kAny, 2},
        {"a\tb", 2, kAny, 2},     // a control is one character
    };
    for (const OffCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "offset=" << c.offset << " bytes=" << c.max_bytes);
        const char *got = c.max_bytes == kAny ? mbsoff(c.src, c.offset)
                                              : mbsnoff(c.src, c.offset, c.max_bytes);
        EXPECT_EQ(got, c.src + c.expected);
        EXPECT_EQ(mbsnoff(c.src, c.offset, c.max_bytes), c.src + c.expected);
    }
    EXPECT_TRUE(lines().empty());
}

TEST_F(Mbs, OffsetWalkReadsNothingBeyondTheByteLimitOrTheNul) {
    // NULs inside an explicit limit use up its bytes like any other byte.
    const std::vector<char> nuls = exact("a\0\0", 3);
    EXPECT_EQ(mbsnoff(nuls.data(), 100, 3), nuls.data() + 3);
    const std::vector<char> str = exact("abc", 4); // with its NUL
    EXPECT_EQ(mbsoff(str.data(), 100), str.data() + 3);
    EXPECT_EQ(mbsoff(str.data(), 3), str.data() + 3);
    EXPECT_EQ(mbsnoff(str.data(), 4, UINT32_MAX), str.data() + 3);
    EXPECT_EQ(mbsnoff(str.data(), 4, 2147483647u), str.data() + 3);
}

TEST_F(Mbs, OffsetWalkWithoutALimitStopsAt65535Bytes) {
    const std::string s(70000, 'x');
    EXPECT_EQ(mbsoff(s.c_str(), 69000), s.c_str() + 65535);
    EXPECT_EQ(mbsnoff(s.c_str(), 69000, 70000), s.c_str() + 69000);
}

struct ChrCase {
    const char *src;
    uint32_t max_bytes;
    int max_chars;
    char16_t wc;
    int expected; // index into src, or -1 for null
};

TEST_F(Mbs, Search) {
    const ChrCase cases[] = {
        {"abc", kAny, -1, u'c', 2},
        {"abc", kAny, -1, 0, 3},       // the NUL
        {"abc", kAny, -1, u'z', -1},
        {"abcdef", kAny, 2, u'c', -1},
        {"abcdef", kAny, 3, u'c', 2},  // the last counted character is compared
        {"abcdef", kAny, 0, u'a', -1},
        {"abcdef", 2, -1, u'c', -1},
        {"abcdef", 3, -1, u'c', 2},
        {"ab\0cd", 5, -1, u'd', 4},    // within the bytes the search goes past a NUL
        {"ab\0cd", 5, 3, u'd', -1},    // the NUL counts as a character
        {"ab\0cd", 5, -1, 0, 2},
        {"ab\0cd", kAny, -1, u'd', -1},
        {"a\xff", kAny, -1, 0xFF, 1},  // units compare by value
        {"a\xff", kAny, -1, 0xFFFF, -1},
    };
    for (const ChrCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "bytes=" << c.max_bytes << " chars=" << c.max_chars
                                        << " wc=" << unsigned(c.wc));
        const char *want = c.expected < 0 ? nullptr : c.src + c.expected;
        EXPECT_EQ(mbsnchr(c.src, c.max_bytes, c.max_chars, c.wc), want);
        if (c.max_bytes == kAny && c.max_chars < 0) {
            EXPECT_EQ(mbschr(c.src, c.wc), want);
        }
    }
    EXPECT_TRUE(lines().empty());
}

TEST_F(Mbs, SearchReadsNothingBeyondTheByteLimitOrTheNul) {
    const std::vector<char> nuls = exact("a\0\0\0", 4);
    EXPECT_EQ(mbsnchr(nuls.data(), 4, -1, u'z'), nullptr);
    const std::vector<char> str = exact("abc", 4);
    EXPECT_EQ(mbschr(str.data(), u'z'), nullptr);
    EXPECT_EQ(mbsnchr(str.data(), 2147483647u, -1, u'z'), nullptr);
}

} // namespace

// ---- Unicode text ---------------------------------------------------------

struct TextWidthCase {
    std::string_view utf8;
    std::u16string_view utf16; // the same text
    int width;
};

TEST_F(Mbs, WidthOfUnicodeText) {
    const TextWidthCase cases[] = {
        {""sv, u""sv, 0},
        {"abc"sv, u"abc"sv, 3},
        {"日本語"sv, u"日本語"sv, 6},
        {"café"sv, u"café"sv, 4},
        {"cafe\u0301"sv, u"cafe\u0301"sv, 4},     // a combining accent takes none
        {"a\u0301\u0302"sv, u"a\u0301\u0302"sv, 1},
        {"ｱｲｳ"sv, u"ｱｲｳ"sv, 3},                  // half-width katakana
        {"Ａ"sv, u"Ａ"sv, 2},                    // full-width Latin
        {"한국어"sv, u"한국어"sv, 6},
        {"\u1100\u1161"sv, u"\u1100\u1161"sv, 2}, // a leading consonant, then a vowel of none
        {"\u200B\uFEFF"sv, u"\u200B\uFEFF"sv, 0},
        {"\u00A0\u00AD€\uFFFD"sv, u"\u00A0\u00AD€\uFFFD"sv, 4},
        // Above U+FFFF: the wide blocks and their edges, zero-width marks,
        // and the rest at one column.
        {"\U0001F600"sv, u"\U0001F600"sv, 2},
        {"\U0001F300\U0001F64F\U0001F650"sv, u"\U0001F300\U0001F64F\U0001F650"sv, 5},
        {"\U0001F680\U0001F6FF\U0001F700"sv, u"\U0001F680\U0001F6FF\U0001F700"sv, 5},
        {"\U0001F8FF\U0001F900\U0001F9FF\U0001FA00"sv,
         u"\U0001F8FF\U0001F900\U0001F9FF\U0001FA00"sv, 6},
        {"\U0001FA6F\U0001FA70\U0001FAFF\U0001FB00"sv,
         u"\U0001FA6F\U0001FA70\U0001FAFF\U0001FB00"sv, 6},
        {"\U0001FFFF\U00020000\U0003FFFD\U0003FFFE"sv,
         u"\U0001FFFF\U00020000\U0003FFFD\U0003FFFE"sv, 6},
        {"\U0001D11E\U0001D167\U000E0001"sv, u"\U0001D11E\U0001D167\U000E0001"sv, 1},
        {"\u845B\U000E0100\U000E01EF\U000E01F0"sv, u"\u845B\U000E0100\U000E01EF\U000E01F0"sv, 3},
        {"\U00010000\U0010FFFF"sv, u"\U00010000\U0010FFFF"sv, 2},
        // The text ends at a NUL: what follows is not read.
        {"a\0b"sv, u"a\0b"sv, 1},
        {"a\0\t"sv, u"a\0\t"sv, 1},
        {"\0\xff"sv, u"\0\xD800"sv, 0},
        // Control characters have no width.
        {"a\tb"sv, u"a\tb"sv, -1},
        {"\x1f"sv, u"\x1f"sv, -1},
        {"\x7f"sv, u"\x7f"sv, -1},
        {"\u0080"sv, u"\u0080"sv, -1},
        {"x\u009F"sv, u"x\u009F"sv, -1},
        {"日本\t\U0001F600"sv, u"日本\t\U0001F600"sv, -1},
    };
    for (const TextWidthCase &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.utf8 << '"');
        errno = 1234; // a text without a width leaves errno alone
        EXPECT_EQ(utf8_width(c.utf8.data(), c.utf8.size()), c.width);
        EXPECT_EQ(wcs_width(c.utf16.data(), c.utf16.size()), c.width);
        EXPECT_EQ(errno, 1234);
    }
    EXPECT_TRUE(lines().empty());
}

struct AmbiguousWidthCase {
    std::string_view utf8;
    std::u16string_view utf16; // the same text
    int narrow;                // with no option, as utf8_width gives it
    int wide;                  // with WIDTH_AMBIGUOUS_WIDE
};

TEST_F(Mbs, AmbiguousCharactersTakeTwoColumnsOnRequest) {
    const AmbiguousWidthCase cases[] = {
        {"abc"sv, u"abc"sv, 3, 3},
        {"café"sv, u"café"sv, 4, 5},
        {"αβγ"sv, u"αβγ"sv, 3, 6},
        {"\u2500\u253C"sv, u"\u2500\u253C"sv, 2, 4},                 // box drawing
        {"\u201Cok\u201D\u2026"sv, u"\u201Cok\u201D\u2026"sv, 5, 8}, // quotes, an ellipsis
        {"\u00A0\u00AD€\uFFFD"sv, u"\u00A0\u00AD€\uFFFD"sv, 4, 7},   // U+00A0 is not ambiguous
        {"\u00A0\u00A1"sv, u"\u00A0\u00A1"sv, 2, 3},                 // the table's first code
        // Wide and zero-width characters keep their widths, as do those
        // above U+FFFF.
        {"日本"sv, u"日本"sv, 4, 4},
        {"e\u0301"sv, u"e\u0301"sv, 1, 1},
        {"\U0001F600\U0001D11E"sv, u"\U0001F600\U0001D11E"sv, 3, 3},
        // A control has no width either way; the NUL ends the text.
        {"\u00E9\t"sv, u"\u00E9\t"sv, -1, -1},
        {"\u00E9\0\u00E9"sv, u"\u00E9\0\u00E9"sv, 1, 2},
    };
    for (const AmbiguousWidthCase &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.utf8 << '"');
        errno = 1234;
        EXPECT_EQ(utf8_width_opts(c.utf8.data(), c.utf8.size(), 0), c.narrow);
        EXPECT_EQ(wcs_width_opts(c.utf16.data(), c.utf16.size(), 0), c.narrow);
        EXPECT_EQ(utf8_width(c.utf8.data(), c.utf8.size()), c.narrow);
        EXPECT_EQ(utf8_width_opts(c.utf8.data(), c.utf8.size(), WIDTH_AMBIGUOUS_WIDE), c.wide);
        EXPECT_EQ(wcs_width_opts(c.utf16.data(), c.utf16.size(), WIDTH_AMBIGUOUS_WIDE), c.wide);
        EXPECT_EQ(errno, 1234);
    }
    EXPECT_TRUE(lines().empty());
}

TEST_F(Mbs, WidthOptionsFailAsTheWidthsDoAndOnAnUnknownOption) {
    // An unknown option is refused before the text is looked at.
    EXPECT_EQ(utf8_width_opts("abc", 3, 2), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(wcs_width_opts(nullptr, 0, WIDTH_AMBIGUOUS_WIDE | 0x80u), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(utf8_width_opts("\u00E9\xff", 3, WIDTH_AMBIGUOUS_WIDE), -1);
    EXPECT_EQ(errno, EILSEQ);
    errno = 0;
    EXPECT_EQ(wcs_width_opts(u"\u00E9\xDC00", 2, WIDTH_AMBIGUOUS_WIDE), -1);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(utf8_width_opts(nullptr, 1, WIDTH_AMBIGUOUS_WIDE), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           line(EINVAL, ": opts=0x2"), line(EINVAL, ": opts=0x81"),
                           line(EILSEQ, ": at byte 2"), line(EILSEQ, ": at unit 1"),
                           line(EINVAL, ": src=NULL,len=1")}));
}

template <class C> struct BadTextCase {
    std::basic_string_view<C> text;
    size_t offset; // of the first unit of the offending sequence
};

// Each text fails with EILSEQ and one report naming the offset in units.
template <class C, size_t N>
void expect_invalid(int (*measure)(const C *, size_t), const BadTextCase<C> (&cases)[N],
                    const char *unit) {
    for (const BadTextCase<C> &c : cases) {
        SCOPED_TRACE(testing::Message() << unit << ' ' << c.offset);
        kbtest::captured().clear();
        errno = 0;
        EXPECT_EQ(measure(c.text.data(), c.text.size()), -1);
        EXPECT_EQ(errno, EILSEQ);
        EXPECT_EQ(kbtest::captured(),
                  std::vector<std::string>{line(EILSEQ, ": at %s %zu", unit, c.offset)});
    }
}

TEST_F(Mbs, InvalidUtf8FailsNamingTheOffset) {
    const BadTextCase<char> cases[] = {
        {"\xff"sv, 0},
        {"ab\x80"sv, 2},               // a stray continuation byte
        {"ab\xc3"sv, 2},               // cut by the end
        {"ab\xc3\0x"sv, 2},            // cut by a NUL
        {"\xc0\xaf"sv, 0},             // overlong
        {"\xe0\x80\xaf"sv, 0},
        {"x\xed\xa0\x80"sv, 1},        // an encoded surrogate
        {"\xf4\x90\x80\x80"sv, 0},     // beyond U+10FFFF
        {"\xf8\x88\x80\x80\x80"sv, 0},
        {"日本\xe8\xaa"sv, 6},
        {"a\t\xff"sv, 2},              // invalid text wins over a control
    };
    expect_invalid(&utf8_width, cases, "byte");
}

TEST_F(Mbs, UnpairedSurrogateFailsNamingTheOffset) {
    const BadTextCase<char16_t> cases[] = {
        {u"\xD800"sv, 0},
        {u"a\xDC00"sv, 1},
        {u"\xD800" "a"sv, 0},
        {u"ab\xD83D"sv, 2},        // a high one at the end
        {u"\xDE00\xD83D"sv, 0},    // the halves in the wrong order
        {u"a\t\xD800"sv, 2},
    };
    expect_invalid(&wcs_width, cases, "unit");
}

TEST_F(Mbs, WidthOfNullText) {
    EXPECT_EQ(utf8_width(nullptr, 0), 0);
    EXPECT_EQ(wcs_width(nullptr, 0), 0);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(utf8_width(nullptr, 3), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(wcs_width(nullptr, 1), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), (std::vector<std::string>{line(EINVAL, ": src=NULL,len=3"),
                                                 line(EINVAL, ": src=NULL,len=1")}));
}

TEST_F(Mbs, WidthReadsNothingBeyondTheLengthOrTheNul) {
    // Exact heap copies without a NUL: the sanitizer sees any read past them.
    const std::vector<char> bytes = exact("\xe6\x97\xa5\xe6\x97", 5); // U+65E5, then cut
    EXPECT_EQ(utf8_width(bytes.data(), 3), 2);
    EXPECT_EQ(utf8_width(bytes.data(), 5), -1);
    EXPECT_EQ(lines(), std::vector<std::string>{line(EILSEQ, ": at byte 3")});
    const std::vector<char16_t> units = {u'a', 0xD83D};
    EXPECT_EQ(wcs_width(units.data(), 1), 1); // the pair is cut: its high half is not read
    // Up to the NUL of a C string, however long the length said.
    EXPECT_EQ(utf8_width("日本", SIZE_MAX), 4);
    EXPECT_EQ(wcs_width(u"日本\U0001F600", SIZE_MAX), 6);
}

// A text wider than an int can count fails rather than wrap. Measuring 2^31
// columns takes 2^30 characters, too slow a walk for a unit test: the sum is
// handed on here, as the walks hand it on in 64 bits.
TEST_F(Mbs, WidthBeyondAnIntFails) {
    EXPECT_EQ(tm::width_total(uint64_t{INT_MAX}), INT_MAX);
    EXPECT_TRUE(lines().empty());
    const uint64_t beyond[] = {uint64_t{INT_MAX} + 1, uint64_t{UINT32_MAX} + 2};
    for (const uint64_t sum : beyond) {
        clear_lines();
        errno = 0;
        EXPECT_EQ(tm::width_total(sum), -1);
        EXPECT_EQ(errno, EOVERFLOW);
        EXPECT_EQ(lines(), std::vector<std::string>{
                               line(EOVERFLOW, ": %llu columns", static_cast<unsigned long long>(sum))});
    }
}
