// The character layer: C-locale classification and conversion, wide
// strings, 32-bit number conversion, the char16_t formatter and rendering.
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <kitbag/types.h>

#include "chars.h"
#include "support/alloc_fail.h"

namespace {

namespace kc = kb::chars;
using u16 = std::u16string;

// A byte string as units of the same values (0x80 to 0xFF stay positive).
template <class U> std::basic_string<U> units(const char *s) {
    std::basic_string<U> out;
    for (; *s != '\0'; ++s) {
        // Going through unsigned char first matters where plain char is signed: the byte 0xE9 is
        // then -23, and a direct cast to char16_t would give 0xFFE9 instead of 0x00E9.
        out.push_back(static_cast<U>(static_cast<unsigned char>(*s)));
    }
    return out;
}

// ---- Classification and case --------------------------------------------------

TEST(Chars, ClassificationOfEveryByteAndUnitIsTheCLocales) {
    // The counter is wider than 16 bits because a char16_t would wrap from 0xFFFF to 0 and the
    // loop would never end.
    for (uint32_t v = 0; v <= 0xFFFF; ++v) {
        const bool space = v == ' ' || (v >= 0x09 && v <= 0x0D);
        const bool print = v >= 0x20 && v <= 0x7E;
        const bool digit = v >= '0' && v <= '9';
        const bool upper = v >= 'A' && v <= 'Z';
        const bool lower = v >= 'a' && v <= 'z';
        const auto u = static_cast<char16_t>(v);
        SCOPED_TRACE(v);
        EXPECT_EQ(kc::is_space(u), space);
        EXPECT_EQ(kc::is_print(u), print);
        EXPECT_EQ(kc::is_digit(u), digit);
        EXPECT_EQ(kc::is_alpha(u), upper || lower);
        // Outside the ASCII letters the unit must come back unchanged. For a letter the cases lie
        // 0x20 apart, so 'a' (0x61) gives 0x41.
        EXPECT_EQ(kc::to_upper(u), lower ? u - 0x20 : u);
        EXPECT_EQ(kc::to_lower(u), upper ? u + 0x20 : u);
        // The checks below take a plain char, which cannot hold a value above 0xFF, so they run
        // for the first 256 values.
        if (v > 0xFF) {
            continue;
        }
        // A plain char holding 0x80 to 0xFF is negative; it must classify
        // by its unsigned value all the same.
        const auto b = static_cast<char>(v);
        EXPECT_EQ(kc::code(b), v);
        EXPECT_EQ(kc::is_space(b), space);
        EXPECT_EQ(kc::is_print(b), print);
        EXPECT_EQ(kc::is_digit(b), digit);
        EXPECT_EQ(kc::is_alpha(b), upper || lower);
        // Setting bit 0x20 folds 'A' to 'F' (0x41 to 0x46) onto 'a' to 'f' (0x61 to 0x66). No
        // other byte lands in that range, so one comparison covers both cases.
        EXPECT_EQ(kc::is_xdigit(b), digit || ((v | 0x20) >= 'a' && (v | 0x20) <= 'f'));
        EXPECT_EQ(kc::to_upper(b), lower ? static_cast<char>(v - 0x20) : b);
        EXPECT_EQ(kc::widen(b), u);
    }
}

TEST(Chars, IntArgumentsClassifyByValue) {
    // fgetc's int, EOF included, takes the value forms.
    EXPECT_FALSE(kc::is_space(EOF));
    EXPECT_FALSE(kc::is_print(EOF));
    EXPECT_TRUE(kc::is_space(int{'\n'}));
    EXPECT_EQ(kc::to_upper(int{'q'}), uint32_t{'Q'});
}

// ---- Byte and unit conversion --------------------------------------------------

TEST(Chars, NarrowAndEncodeByteTakeUnitsBelow256Only) {
    // The table turns on the edge between 0xFF, the last unit that fits a byte, and 0x100, the
    // first that does not.
    struct Case {
        char16_t unit;
        bool ok;
    } cases[] = {{0, true}, {u'A', true}, {0x80, true}, {0xFF, true}, {0x100, false}, {0xFFFF, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.unit));
        // The 'z' is a sentinel: a refused unit must leave the output byte as it was.
        char b = 'z';
        errno = 0;
        EXPECT_EQ(kc::narrow(c.unit, &b), c.ok);
        EXPECT_EQ(errno, c.ok ? 0 : EILSEQ);
        EXPECT_EQ(b, c.ok ? static_cast<char>(c.unit) : 'z');
        char w = 'z';
        errno = 0;
        // The same unit goes through the second function, which reports by count, 1 byte or -1,
        // where narrow reports by bool. Errno and the stored byte must agree between the two.
        EXPECT_EQ(kc::encode_byte(&w, c.unit), c.ok ? 1 : -1);
        EXPECT_EQ(errno, c.ok ? 0 : EILSEQ);
        EXPECT_EQ(w, b);
    }
}

TEST(Chars, DecodeByteTakesOneByteAsOneCharacter) {
    char16_t wc = 0xBEEF;
    // Two bytes are offered and one is taken; the result is the number consumed, not the number
    // available.
    EXPECT_EQ(kc::decode_byte(&wc, "Ab", 2), 1);
    EXPECT_EQ(wc, u'A');
    EXPECT_EQ(kc::decode_byte(&wc, "\xE9", 1), 1);
    EXPECT_EQ(wc, 0xE9);
    EXPECT_EQ(kc::decode_byte(&wc, "\x80\x80", 2), 1); // no byte sequence is invalid
    EXPECT_EQ(wc, 0x80);
    // The one byte offered here is the string's terminator. It is stored as a zero unit, and the
    // result is 0 rather than 1.
    EXPECT_EQ(kc::decode_byte(&wc, "", 1), 0);
    EXPECT_EQ(wc, 0);
    // Without a destination the byte is still counted.
    EXPECT_EQ(kc::decode_byte(nullptr, "x", 1), 1);

    errno = 0;
    // With a source but no bytes to read there is no character to give, and that is an error,
    // unlike the null source below.
    EXPECT_EQ(kc::decode_byte(&wc, "x", 0), -1);
    EXPECT_EQ(errno, EILSEQ);
    // Resetting the shift state: there is none, and it is not an error.
    errno = 0;
    EXPECT_EQ(kc::decode_byte(nullptr, nullptr, 0), 0);
    EXPECT_EQ(errno, 0);
}

TEST(Chars, WidenAllWidensEachByteAndBoundsTheCount) {
    const char *src = "a\xE9\xFF";
    // A null destination asks for the length: the count of 0 is ignored and the result leaves out
    // the terminator.
    EXPECT_EQ(kc::widen_all(nullptr, src, 0), 3u);
    struct Case {
        size_t n;
        size_t result;
        u16 expected; // the n units written, then the untouched sentinel
    } cases[] = {
        {4, 3, u16{u'a', 0xE9, 0xFF, 0, u'#'}},
        {3, 3, u16{u'a', 0xE9, 0xFF, u'#', u'#'}},
        {1, 1, u16{u'a', u'#', u'#', u'#', u'#'}},
        {0, 0, u16{u'#', u'#', u'#', u'#', u'#'}},
    };
    // The terminator is written when there is room for it, but never counted. With n = 4 the
    // result is 3 and dst[3] becomes NUL; with n = 3 the result is again 3, but dst[3] keeps its
    // '#'.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        char16_t dst[5] = {u'#', u'#', u'#', u'#', u'#'};
        EXPECT_EQ(kc::widen_all(dst, src, c.n), c.result);
        EXPECT_EQ(u16(dst, 5), c.expected);
    }
}

// ---- Wide strings -------------------------------------------------------------

TEST(Chars, WcslenAndWcscmpCompareUnitsUnsigned) {
    EXPECT_EQ(kc::wcslen(u""), 0u);
    EXPECT_EQ(kc::wcslen(u"ab\u4E2D"), 3u);
    // The pairs with units above 0x7F catch a signed comparison: as a signed 16-bit value 0xFFFF
    // would be -1 and sort before 0x0001.
    struct Case {
        const char16_t *a;
        const char16_t *b;
        int sign;
    } cases[] = {
        {u"", u"", 0},           {u"abc", u"abc", 0},     {u"abc", u"abd", -1},
        {u"ab", u"abc", -1},     {u"abc", u"ab", 1},      {u"B", u"a", -1}, // no case folding
        {u"\uFFFF", u"\u0001", 1}, {u"\u00E9", u"z", 1},
    };
    for (const Case &c : cases) {
        const int r = kc::wcscmp(c.a, c.b);
        // The result is reduced to -1, 0 or 1, so the test depends on its sign and not on its
        // size.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << std::string(kc::Rendered<>(c.a).c_str()) << " vs "
                                              << kc::Rendered<>(c.b).c_str();
        const int rc = kc::wcscmp(c.a, c.b);
        EXPECT_EQ((rc > 0) - (rc < 0), c.sign);
    }
}

TEST(Chars, WcsdupCopiesOrFailsWithEnomem) {
    const char16_t *src = u"h\u00E9llo \u4E2D";
    char16_t *copy = kc::wcsdup(src);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, src);
    EXPECT_EQ(u16(copy), u16(src));
    free(copy);

    // The body has to accept both outcomes, a null result with ENOMEM or a full copy, because it
    // also runs with the allocation failing. Errno is cleared inside it so that a value from an
    // earlier run cannot pass for this one's.
    const unsigned failures = kbtest::alloc_sweep([&] {
        errno = 0;
        char16_t *c = kc::wcsdup(src);
        if (c == nullptr) {
            EXPECT_EQ(errno, ENOMEM);
        } else {
            EXPECT_EQ(u16(c), u16(src));
        }
        // After a failed copy this frees a null pointer, which does nothing.
        free(c);
    });
    EXPECT_EQ(failures, 1u);
}

// The one copy every module keeps strings through: exactly n units, NULs
// among them included, then a terminator; a failed allocation is ENOMEM.
TEST(Chars, DupUnitsCopiesCountedUnitsAndTerminates) {
    const char16_t wide[] = u"a\0b\uFFFFc";
    const char bytes[] = "x\0\xFFz";
    const size_t counts[] = {0, 1, 2, 5};
    for (size_t n : counts) {
        char16_t *w = kc::dup_units(wide, n);
        ASSERT_NE(w, nullptr) << n;
        // Reading n + 1 units brings the terminator into the comparison, and building the string
        // from a count keeps the NUL inside the text from cutting it short.
        EXPECT_EQ(u16(w, n + 1), u16(wide, n) + u'\0') << n;
        free(w);
        // The byte text has four characters, so the count of 5 from the table is cut to 4 to stay
        // inside it.
        const size_t nb = n < 4 ? n : 4;
        char *b = kc::dup_units(bytes, nb);
        ASSERT_NE(b, nullptr) << nb;
        EXPECT_EQ(std::string(b, nb + 1), std::string(bytes, nb) + '\0') << nb;
        free(b);
    }
    errno = 0;
    // One more unit for the terminator would wrap SIZE_MAX round to 0. The call must fail before
    // it copies, as a tiny block would be overrun and the source is nowhere near that long.
    EXPECT_EQ(kc::dup_units(wide, SIZE_MAX), nullptr);
    EXPECT_EQ(errno, ENOMEM);

    const unsigned failures = kbtest::alloc_sweep([&] {
        errno = 0;
        char *c = kc::dup_units(bytes, 4);
        if (c == nullptr) {
            EXPECT_EQ(errno, ENOMEM);
        } else {
            EXPECT_EQ(std::string(c, 5), std::string(bytes, 4) + '\0');
        }
        free(c);
    });
    EXPECT_EQ(failures, 1u);
}

TEST(Chars, WcsncpyCopiesAtMostNAndFillsWithNuls) {
    struct Case {
        const char16_t *src;
        size_t n;
        u16 expected; // all six units of dst afterwards
    } cases[] = {
        {u"ab", 5, u16{u'a', u'b', 0, 0, 0, u'#'}},
        {u"abcdef", 3, u16{u'a', u'b', u'c', u'#', u'#', u'#'}}, // no terminator
        {u"abc", 3, u16{u'a', u'b', u'c', u'#', u'#', u'#'}},
        {u"", 2, u16{0, 0, u'#', u'#', u'#', u'#'}},
        {u"abc", 0, u16{u'#', u'#', u'#', u'#', u'#', u'#'}},
    };
    // Comparing all six units shows both the filling and where it stops. With "ab" and n = 5, two
    // units are copied, three NULs follow and the sixth stays '#'. With n = 3 and "abc" there is
    // no NUL at all.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        char16_t dst[6] = {u'#', u'#', u'#', u'#', u'#', u'#'};
        EXPECT_EQ(kc::wcsncpy(dst, c.src, c.n), dst);
        EXPECT_EQ(u16(dst, 6), c.expected);
    }
}

TEST(Chars, WcschrFindsTheFirstUnitAndTheTerminator) {
    const char16_t *s = u"a\u4E2Dba";
    EXPECT_EQ(kc::wcschr(s, u'a'), s);
    EXPECT_EQ(kc::wcschr(s, u'b'), s + 2);
    EXPECT_EQ(kc::wcschr(s, 0x4E2D), s + 1);
    // The text has four units, so a search for 0 succeeds at index 4, on the terminator itself.
    EXPECT_EQ(kc::wcschr(s, 0), s + 4);
    EXPECT_EQ(kc::wcschr(s, u'c'), nullptr);
    // The unit sought is 0x161, whose low byte is 'a'. A comparison cut to eight bits would
    // wrongly match at the start.
    EXPECT_EQ(kc::wcschr(s, 0x0061 + 0x100), nullptr); // only the full unit matches
}

// ---- Numbers -------------------------------------------------------------------

struct NumCase {
    const char *text;
    // Base 0 takes the base from the prefix: 0x means 16, a leading 0 means 8, anything else 10.
    int base;
    // 64 bits hold the limits of both tables, from INT32_MIN up to 0xFFFFFFFF, without a change of
    // sign.
    int64_t value;
    // White space, sign and prefix count too: six white-space units and "-17" make 9. When no
    // digit is found the end is 0, even if spaces or a sign were passed.
    size_t end; // units consumed
    // When set, the value is the nearest limit and errno becomes ERANGE.
    bool erange;
};

// The negative range reaches one further than the positive, so 2147483648 is clamped to INT32_MAX
// with ERANGE while -2147483648 converts exactly.
const NumCase kSigned[] = {
    {"42", 10, 42, 2, false},
    {" \t\n\v\f\r-17x", 10, -17, 9, false},
    {"+5", 0, 5, 2, false},
    {"0x1F", 0, 31, 4, false},
    {"-0X1f", 16, -31, 5, false},
    {"1f", 16, 31, 2, false},
    {"0x", 0, 0, 1, false},   // the prefix needs a digit behind it
    {"0x", 16, 0, 1, false},
    {"0xg", 0, 0, 1, false},
    {"010", 0, 8, 3, false},
    {"09", 0, 0, 1, false},   // octal stops at 9
    {"0", 0, 0, 1, false},
    {"12abc", 0, 12, 2, false},
    {"101", 2, 5, 3, false},
    {"12", 2, 1, 1, false},
    {"Zz", 36, 35 * 36 + 35, 2, false},
    {"0x10", 10, 0, 1, false}, // no prefix outside base 0 and 16
    {"2147483647", 10, INT32_MAX, 10, false},
    {"2147483648", 10, INT32_MAX, 10, true},
    {"-2147483648", 10, INT32_MIN, 11, false},
    {"-2147483649", 10, INT32_MIN, 11, true},
    {"0x7fffffff", 0, INT32_MAX, 10, false},
    {"0x80000000", 0, INT32_MAX, 10, true},
    {"-0x80000000", 0, INT32_MIN, 11, false},
    {"99999999999999999999z", 10, INT32_MAX, 20, true}, // consumes every digit
    {"", 0, 0, 0, false},
    {"   ", 0, 0, 0, false},
    {"-", 0, 0, 0, false},
    {"+x", 0, 0, 0, false},
    {"- 1", 0, 0, 0, false},
};

// The range check applies to the magnitude, before the sign. "-4294967295" fits and wraps to 1,
// whereas the magnitude of "-4294967296" is already too large and gives the maximum with ERANGE.
const NumCase kUnsigned[] = {
    {"4294967295", 10, 0xFFFFFFFF, 10, false},
    {"4294967296", 10, 0xFFFFFFFF, 10, true},
    {"0xFFFFFFFF", 0, 0xFFFFFFFF, 10, false},
    {"0x100000000", 0, 0xFFFFFFFF, 11, true},
    {"037777777777", 0, 0xFFFFFFFF, 12, false},
    {"-1", 10, 0xFFFFFFFF, 2, false}, // negated in unsigned arithmetic
    {"-4294967295", 10, 1, 11, false},
    {"-4294967296", 10, 0xFFFFFFFF, 11, true},
    {"  +7 ", 0, 7, 4, false},
    {"0x", 0, 0, 1, false},
    {"z", 10, 0, 0, false},
};

// The fixture holds nothing; its parameter picks the unit type, so the tests below run once on
// char and once on char16_t text from the same tables.
template <class U> class Numbers : public ::testing::Test {};
using UnitTypes = ::testing::Types<char, char16_t>;
TYPED_TEST_SUITE(Numbers, UnitTypes);

TYPED_TEST(Numbers, ConvertWith32BitLimits) {
    using U = TypeParam;
    // A non-zero errno shows that a successful conversion neither sets nor clears it. Starting
    // from 0 would hide a call that resets it.
    constexpr int kUntouched = 12345;
    for (const NumCase &c : kSigned) {
        SCOPED_TRACE(::testing::Message() << '"' << c.text << "\" base " << c.base);
        const auto s = units<U>(c.text);
        const U *end = nullptr;
        errno = kUntouched;
        EXPECT_EQ(kc::strtol32(s.c_str(), &end, c.base), c.value);
        EXPECT_EQ(static_cast<size_t>(end - s.c_str()), c.end);
        EXPECT_EQ(errno, c.erange ? ERANGE : kUntouched);
        // The end pointer is optional. The template argument is spelled out because a bare nullptr
        // gives the compiler no pointer type to deduce from.
        EXPECT_EQ(kc::strtol32<U>(s.c_str(), nullptr, c.base), c.value);
    }
    for (const NumCase &c : kUnsigned) {
        SCOPED_TRACE(::testing::Message() << '"' << c.text << "\" base " << c.base << " unsigned");
        const auto s = units<U>(c.text);
        const U *end = nullptr;
        errno = kUntouched;
        EXPECT_EQ(kc::strtoul32(s.c_str(), &end, c.base), static_cast<uint32_t>(c.value));
        EXPECT_EQ(static_cast<size_t>(end - s.c_str()), c.end);
        EXPECT_EQ(errno, c.erange ? ERANGE : kUntouched);
    }
}

TYPED_TEST(Numbers, BadBaseConvertsNothing) {
    using U = TypeParam;
    const auto s = units<U>("12");
    // These values lie just outside what is accepted, which is 0 and 2 to 36.
    for (int base : {-1, 1, 37}) {
        const U *end = nullptr;
        errno = 0;
        EXPECT_EQ(kc::strtol32(s.c_str(), &end, base), 0);
        // Even on failure the end pointer is set, to the start of the text, so a caller that looks
        // at it alone sees that nothing was consumed.
        EXPECT_EQ(end, s.c_str());
        EXPECT_EQ(errno, EINVAL);
        errno = 0;
        EXPECT_EQ(kc::strtoul32(s.c_str(), &end, base), 0u);
        EXPECT_EQ(errno, EINVAL);
    }
}

TEST(Chars, WcstolSeesOnlyTheCLocalesSpaceAndDigits) {
    const char16_t *end = nullptr;
    // No-break space, next line and fullwidth digits are neither.
    for (const char16_t *s : {u"\u00A012", u"\u008512", u"\uFF11"}) {
        EXPECT_EQ(kc::strtol32(s, &end, 0), 0);
        EXPECT_EQ(end, s);
    }
    const char16_t *s = u"12\u0661"; // Arabic-Indic one stops the number
    EXPECT_EQ(kc::strtoul32(s, &end, 10), 12u);
    EXPECT_EQ(end, s + 2);
}

// ---- The formatter --------------------------------------------------------------

struct Formatted {
    // The formatter's return value: the number of units written without the terminator, or -1.
    int result;
    int err;
    // On success this is exactly result units, so it can contain NULs; otherwise it is the text up
    // to the terminator.
    u16 text;
};

Formatted wfmt(size_t n, const char16_t *fmt, ...) {
    // The caller's n is not checked against this size, so a new test must keep n within 1200.
    char16_t buf[1200];
    for (char16_t &u : buf) {
        u = u'#';
    }
    va_list ap;
    va_start(ap, fmt);
    errno = 0;
    const int r = kc::vformat16(buf, n, fmt, ap);
    // Errno is read straight after the call, before anything else can change it.
    const int err = errno;
    va_end(ap);
    // Because the buffer was filled with '#', a missing terminator lets this scan run on to n or
    // beyond, and the check below reports it. With n = 0 there is no terminator to look for.
    const size_t len = n == 0 ? 0 : std::char_traits<char16_t>::length(buf);
    EXPECT_LT(len, n == 0 ? 1 : n) << "terminator within n";
    return {r, err, u16(buf, r > 0 ? static_cast<size_t>(r) : len)};
}

// What the platform's snprintf makes of a conversion, as units.
u16 ref(const char *fmt, ...) KB_PRINTF(1, 2);
// This supplies expected text where the platform decides it, such as pointers, %a or the width of
// long. The result is cut at 1199 characters, so it suits short output.
u16 ref(const char *fmt, ...) {
    char buf[1200];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return units<char16_t>(buf);
}

void expect_ok(const Formatted &f, const u16 &expected) {
    EXPECT_EQ(f.result, static_cast<int>(expected.size()));
    EXPECT_EQ(f.text, expected);
}

TEST(Chars, FormatsStringsAndCharactersOfBothWidths) {
    const size_t n = 64;
    expect_ok(wfmt(n, u"[%ls]", u"h\u00E9\u4E2D"), u"[h\u00E9\u4E2D]");
    // Width and precision count units, so %.2ls keeps U+4E2D and the x after it.
    expect_ok(wfmt(n, u"[%5ls|%-5ls|%.2ls]", u"ab", u"ab", u"\u4E2Dxyz"), u"[   ab|ab   |\u4E2Dx]");
    expect_ok(wfmt(n, u"[%s|%4s|%-4s|%.1s]", "a\xE9", "a", "a", "xyz"), u"[a\u00E9|   a|a   |x]");
    // Passed through the ellipsis, '\xE9' becomes a negative int where char is signed; it must
    // still come out as the unit 0xE9.
    expect_ok(wfmt(n, u"[%lc%c%c]", 0x4E2D, 'x', '\xE9'), u"[\u4E2Dx\u00E9]");
    expect_ok(wfmt(n, u"[%3c|%-3lc]", 'x', 0x4E2D), u"[  x|\u4E2D  ]");
    expect_ok(wfmt(n, u"100%% \u00E9\u4E2D"), u"100% \u00E9\u4E2D");
    expect_ok(wfmt(n, u"%ls|%s", static_cast<const char16_t *>(nullptr), static_cast<const char *>(nullptr)),
              u"(null)|(null)");
    expect_ok(wfmt(n, u""), u"");
    // %lc of NUL is one unit of output.
    const Formatted nul = wfmt(n, u"%lcz", 0);
    // The count is 2, the NUL and the z. The returned length is what tells a caller that text
    // follows the NUL.
    EXPECT_EQ(nul.result, 2);
}

TEST(Chars, FormatsNumbersAsSnprintfDoes) {
    const size_t n = 256;
    int x = 0;
    expect_ok(wfmt(n, u"%d|%u|%x|%X|%o|%i", -42, 42u, 0xBEEFu, 0xBEEFu, 8u, 7), u"-42|42|beef|BEEF|10|7");
    expect_ok(wfmt(n, u"%05.2f|%-6d|%+d|% d|%#x|%#o|%.3d", 3.14159, 12, 5, 5, 255u, 8u, 7),
              u"03.14|12    |+5| 5|0xff|010|007");
    // A negative width from '*' means left-justified, so -5 gives "1" and four spaces. A negative
    // precision counts as none given, so -3 leaves a plain 7.
    expect_ok(wfmt(n, u"%*d|%*d|%.*d|%-*d|", 5, 1, -5, 1, -3, 7, 3, 2), u"    1|1    |7|2  |");
    expect_ok(wfmt(n, u"%*.*f", 8, 3, 2.5), u"   2.500");
    expect_ok(wfmt(n, u"%lld|%llu|%zu|%zd|%jd|%td|%ld|%lu", LLONG_MIN, ULLONG_MAX, SIZE_MAX,
                   static_cast<ptrdiff_t>(-3), INTMAX_MIN, static_cast<ptrdiff_t>(-9), LONG_MIN, ULONG_MAX),
              ref("%lld|%llu|%zu|%zd|%jd|%td|%ld|%lu", LLONG_MIN, ULLONG_MAX, SIZE_MAX, static_cast<ptrdiff_t>(-3),
                  INTMAX_MIN, static_cast<ptrdiff_t>(-9), LONG_MIN, ULONG_MAX));
    // The argument is reduced to the size its modifier names: 257 becomes 1 in a signed char, and
    // 511 becomes 255 in an unsigned one.
    expect_ok(wfmt(n, u"%hhd|%hd|%hhu|%hu", 257, 65537, 511, 65535 + 2), u"1|1|255|1");
    expect_ok(wfmt(n, u"%p|%20p|%-20p|", static_cast<void *>(&x), static_cast<void *>(&x), static_cast<void *>(nullptr)),
              ref("%p|%20p|%-20p|", static_cast<void *>(&x), static_cast<void *>(&x), static_cast<void *>(nullptr)));
    expect_ok(wfmt(n, u"%e|%G|%a|%Lf|%lf|%g|%F", 1234.5, 1e-10, 1.0, 1.25L, 0.5, 100000.0, INFINITY),
              ref("%e|%G|%a|%Lf|%lf|%g|%F", 1234.5, 1e-10, 1.0, 1.25L, 0.5, 100000.0, INFINITY));
}

TEST(Chars, FormatterFailsWhenOneUnitTooMany) {
    struct Case {
        u16 text;                 // the whole output
        // A plain function pointer is enough, since the lambdas capture nothing; it lets one case
        // be formatted at two sizes.
        Formatted (*run)(size_t); // formats it into n units
    };
    // Each kind of output: literal units, %ls, %s, %lc, %c padding, a number.
    const Case cases[] = {
        {u"h\u00E9llo", [](size_t n) { return wfmt(n, u"h\u00E9llo"); }},
        {u"[h\u00E9llo]", [](size_t n) { return wfmt(n, u"[%ls]", u"h\u00E9llo"); }},
        {u"   ab", [](size_t n) { return wfmt(n, u"%5ls", u"ab"); }},
        {u"bytes", [](size_t n) { return wfmt(n, u"%s", "bytes"); }},
        {u"ab\u4E2D", [](size_t n) { return wfmt(n, u"ab%lc", 0x4E2D); }},
        {u"x   |", [](size_t n) { return wfmt(n, u"%-4c|", 'x'); }},
        {u"<-1234>", [](size_t n) { return wfmt(n, u"<%d>", -1234); }},
        {u"  0.50", [](size_t n) { return wfmt(n, u"%6.2f", 0.5); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(kc::Rendered<>(c.text.c_str()).c_str()));
        const size_t len = c.text.size();
        expect_ok(c.run(len + 1), c.text); // exactly fits with the terminator
        // With len units the text itself would fit but its terminator would not, and that must
        // fail. "<-1234>" is 7 units, so it needs 8.
        const Formatted f = c.run(len);
        EXPECT_EQ(f.result, -1);
        EXPECT_EQ(f.err, E2BIG);
        // A terminated prefix is left (a field too wide for the room is
        // dropped whole).
        EXPECT_EQ(c.text.substr(0, f.text.size()), f.text);
    }
    // A single unit has room for the terminator alone: empty output succeeds, while one literal
    // unit fails and leaves an empty string.
    expect_ok(wfmt(1, u""), u"");
    const Formatted one = wfmt(1, u"a");
    EXPECT_EQ(one.result, -1);
    EXPECT_EQ(one.err, E2BIG);
    EXPECT_EQ(one.text, u"");
}

TEST(Chars, FormatterFieldsAreLimitedOnlyByTheBuffer) {
    // A field longer than any scratch buffer still formats when dst has room.
    const Formatted wide = wfmt(1100, u"%1000d", 7);
    EXPECT_EQ(wide.result, 1000);
    EXPECT_EQ(wide.text, u16(999, u' ') + u"7");
    const Formatted digits = wfmt(1100, u"%.700f", 1.0);
    // 702 is the digit 1, the point and 700 zeros.
    EXPECT_EQ(digits.result, 702);
    EXPECT_EQ(digits.text, u"1." + u16(700, u'0'));

    // Widths and precisions far beyond the buffer fail at once (no
    // gigabytes of padding), through '*' or written out.
    const Formatted huge[] = {
        wfmt(64, u"%*d", INT_MAX, 1),       wfmt(64, u"%*d", INT_MIN, 1),
        wfmt(64, u"%.*d", INT_MAX, 1),      wfmt(64, u"%.*f", INT_MAX, 1.0),
        wfmt(64, u"%.*e", INT_MAX, 1.0),    wfmt(64, u"%99999999999d", 1),
        wfmt(64, u"%*ls", INT_MAX, u"a"),   wfmt(64, u"%*c", INT_MAX, 'a'),
        wfmt(64, u"%#.*g", INT_MAX, 0.5),
    };
    // INT_MIN as a width asks for left justification in 2147483648 columns, a number an int cannot
    // hold, so negating it as an int would overflow. The '#' in the last entry keeps trailing
    // zeros, which makes that output really as long as its precision.
    for (const Formatted &f : huge) {
        EXPECT_EQ(f.result, -1);
        EXPECT_EQ(f.err, E2BIG);
    }
    // A long precision that gives a short text is no failure.
    expect_ok(wfmt(64, u"%.*g", INT_MAX, 0.5), u"0.5");
    expect_ok(wfmt(64, u"%.*Lg", INT_MAX, 0.25L), u"0.25");
    // Infinity has no digits, so the precision adds nothing to its length.
    expect_ok(wfmt(64, u"%.*f", INT_MAX, INFINITY), u"inf");
    // Here the precision does lengthen the text, since 0.1 as a double has further non-zero digits
    // (0.1000000000000000055...).
    expect_ok(wfmt(64, u"%.*g", 30, 0.1), ref("%.*g", 30, 0.1));
}

TEST(Chars, FormatterRefusesBadConversions) {
    int n = 0;
    const Formatted bad[] = {
        wfmt(64, u"x%n", &n),   wfmt(64, u"x%hhn", &n), wfmt(64, u"%q", 1),      wfmt(64, u"%Ld", 1),
        wfmt(64, u"%lp", &n),   wfmt(64, u"%hs", "a"),  wfmt(64, u"%llc", 'a'),  wfmt(64, u"%lls", u"a"),
        wfmt(64, u"%lhd", 1),   wfmt(64, u"%zf", 1.0),  wfmt(64, u"%hf", 1.0),   wfmt(64, u"%.3p", &n),
        wfmt(64, u"abc%"),      wfmt(64, u"%l"),        wfmt(64, u"%5"),         wfmt(64, u"%\u00E9", 1),
        wfmt(64, u"%1$d", 1),   wfmt(64, u"%5%"),       wfmt(64, u"%S", u"a"),   wfmt(64, u"%m"),
    };
    // All of these have room for 64 units, so the conversion itself is what fails. EINVAL marks a
    // bad format, as against E2BIG for lack of room.
    for (size_t i = 0; i < sizeof bad / sizeof bad[0]; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bad[i].result, -1);
        EXPECT_EQ(bad[i].err, EINVAL);
    }
    EXPECT_EQ(n, 0); // %n never wrote
    EXPECT_EQ(wfmt(64, u"ab%n", &n).text, u"ab"); // output up to the bad conversion, terminated

    char16_t buf[4];
    errno = 0;
    // A size of 0 is a bad argument and not a full buffer, because not even a terminator could be
    // stored.
    EXPECT_EQ(kc::format16(buf, 0, u"x"), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(kc::format16(nullptr, 4, u"x"), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(kc::format16(buf, 4, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
}

// ---- Rendering for reports --------------------------------------------------------

TEST(Chars, RenderWritesBytesAndEscapesOtherUnits) {
    struct Case {
        const char16_t *s;
        // The size in bytes that render may use, terminator included; it must not exceed the
        // 64-byte buffer below.
        size_t cap;
        // The most units to take from the source, with SIZE_MAX for no limit. An escaped unit
        // counts as one although it fills six bytes.
        size_t max;
        const char *expected;
    } cases[] = {
        {u"abc", 16, SIZE_MAX, "abc"},
        {u"a\u00E9\u00FF", 16, SIZE_MAX, "a\xE9\xFF"},
        {u"\u0100x\u4E2D\uABCD\uFFFF", 64, SIZE_MAX, "\\u0100x\\u4E2D\\uABCD\\uFFFF"},
        {u"abcdef", 4, SIZE_MAX, "abc"},       // cut to fit
        {u"a\u4E2D", 7, SIZE_MAX, "a"},        // no escape is split
        {u"a\u4E2D", 8, SIZE_MAX, "a\\u4E2D"}, // exactly fits
        {u"abcdef", 16, 2, "ab"},              // at most max units
        {u"ab", 16, 0, ""},
        {u"abc", 1, SIZE_MAX, ""},
        {nullptr, 16, SIZE_MAX, "(null)"},
        {nullptr, 4, SIZE_MAX, "(nu"},
    };
    // An escape goes in whole or not at all. For "a" and U+4E2D the text needs 1 + 6 + 1 = 8
    // bytes, so a size of 7 stops after the a.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        char buf[64];
        memset(buf, '#', sizeof buf);
        EXPECT_EQ(kc::render(buf, c.cap, c.s, c.max), buf);
        EXPECT_STREQ(buf, c.expected);
    }
    char untouched = '#';
    // With a size of 0 nothing may be written, not even the terminator, and the buffer pointer
    // still comes back.
    EXPECT_EQ(kc::render(&untouched, 0, u"abc"), &untouched);
    EXPECT_EQ(untouched, '#');
}

TEST(Chars, RenderedHoldsTheTextInItsOwnBuffer) {
    // The text lives in the temporary object, which lasts to the end of the full statement.
    // Keeping the c_str() pointer beyond that would leave it dangling.
    EXPECT_STREQ(kc::Rendered<>(u"name\u4E2D").c_str(), "name\\u4E2D");
    // The template argument is the buffer size in bytes, so 8 leaves seven characters and the
    // terminator.
    EXPECT_STREQ(kc::Rendered<8>(u"abcdefghij").c_str(), "abcdefg");
    EXPECT_STREQ(kc::Rendered<>(u"abcdef", 3).c_str(), "abc");
    EXPECT_STREQ(kc::Rendered<>(nullptr).c_str(), "(null)");
    // Long enough for any report line.
    const u16 long_name(5000, u'x');
    // The default buffer holds 4096 bytes, so 5000 units are cut to 4095 and a terminator.
    EXPECT_EQ(strlen(kc::Rendered<>(long_name.c_str()).c_str()), 4095u);
}

} // namespace
