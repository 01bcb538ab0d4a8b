// Text through the layer: bounded copies from views, UTF-8 and UTF-16 both
// ways, width, hex dumps.
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "quiet.h"
#include "support/posix.h"

namespace {

using kbcpp::Quiet;
using Text = Quiet;

// The lengths are passed to the views by hand because a view made from a plain literal would
// itself stop at the NUL and leave nothing to test. A view over no text has length 0.
TEST_F(Text, LengthsStopAtTheFirstNul) {
    EXPECT_EQ(kitbag::length(std::string_view("abc")), 3u);
    EXPECT_EQ(kitbag::length(std::string_view("ab\0c", 4)), 2u);
    EXPECT_EQ(kitbag::length(std::u16string_view(u"ab\0c", 4)), 2u);
    EXPECT_EQ(kitbag::length(std::u16string_view()), 0u);
}

TEST_F(Text, CaselessComparison) {
    EXPECT_EQ(kitbag::compare_nocase(u"Hello", u"hELLO"), 0);
    EXPECT_LT(kitbag::compare_nocase(u"abc", u"abd"), 0);
    // The order shows that letters are folded to upper case: '_' is 0x5F, above 'Z' at 0x5A but
    // below 'z' at 0x7A.
    EXPECT_GT(kitbag::compare_nocase(u"a_", u"aZ"), 0); // '_' after the letters
    EXPECT_EQ(kitbag::compare_nocase(std::u16string_view(u"ab\0x", 4), u"AB"), 0);
}

// A copy is either complete or empty, never cut short by the buffer. Four units hold three
// characters and the NUL, so "abcd" is refused unless the limit shortens it first.
TEST_F(Text, CopiesFitWholeOrNotAtAll) {
    char16_t small[4];
    struct Case {
        std::u16string_view src;
        // The most units to take from the source; -1 sets no limit.
        int limit;
        std::u16string_view want;
    } cases[] = {
        {u"abc", -1, u"abc"},
        {u"abcd", -1, u""},                  // no room for the NUL: nothing
        {u"abcd", 2, u"ab"},                 // the limit makes it fit
        {std::u16string_view(u"ab\0cd", 5), -1, u"ab"}, // up to the NUL in the view
        {u"", -1, u""},
    };
    for (const Case &c : cases) {
        const std::u16string_view got = kitbag::copy(c.src, small, c.limit);
        EXPECT_EQ(got, c.want);
        // The buffer is terminated in every case, also when nothing was copied, so it can be read
        // as a C string afterwards.
        EXPECT_EQ(small[got.size()], u'\0');
    }
    char bytes[3];
    EXPECT_EQ(kitbag::copy("hi", bytes), "hi");
    EXPECT_EQ(kitbag::copy("hey", bytes), "");
}

// Each pair is converted in both directions. Sizes differ between the two forms: the emoji takes
// four bytes but two units. A NUL in the middle is carried over like any character, unlike in
// length() and copy().
TEST_F(Text, Utf8AndUtf16BothWays) {
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"plain", u"plain"},
        {"cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e", u"cr\u00E8me br\u00FBl\u00E9e"},
        {"\xE2\x82\xAC 5", u"\u20AC 5"},
        {"\xF0\x9F\x98\x80!", u"\U0001F600!"}, // a surrogate pair
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(kitbag::utf16(c.utf8), c.utf16);
        EXPECT_EQ(kitbag::utf8(c.utf16), c.utf8);
    }
}

TEST_F(Text, InvalidUtfFailsWithTheOffset) {
    try {
        // The offset counts from zero: three good bytes come before FF, so it is byte 3.
        kitbag::utf16("abc\xFF");
        FAIL();
    } catch (const kitbag::error &e) {
        EXPECT_EQ(e.code().value(), EILSEQ);
        ASSERT_EQ(e.reports().size(), 1u);
        EXPECT_NE(e.reports()[0].find("at byte 3"), std::string::npos) << e.reports()[0];
    }
    // A high surrogate with no low one after it has no UTF-8 form; the offset is in 16-bit units
    // here, not bytes.
    auto r = kitbag::try_utf8(u"x\xD800");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().value(), EILSEQ);
    EXPECT_NE(r.error().message().find("at unit 1"), std::string::npos) << r.error().message();
}

// Unlike utf16(), widen() does not decode: the byte E9 alone is not valid UTF-8, yet it becomes
// the unit 00E9. The way back works only up to 00FF, so 20AC fails instead of losing its high
// byte.
TEST_F(Text, WidenAndNarrowByteForUnit) {
    EXPECT_EQ(kitbag::widen("\xE9t\xE9"), u"\u00E9t\u00E9");
    EXPECT_EQ(kitbag::narrow(u"\u00E9t\u00E9"), "\xE9t\xE9");
    auto r = kitbag::try_narrow(u"\u20AC");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().value(), EILSEQ);
}

TEST_F(Text, WidthInColumns) {
    EXPECT_EQ(kitbag::width(std::string_view("kitbag")), 6);
    EXPECT_EQ(kitbag::width(std::string_view("")), 0);
    EXPECT_EQ(kitbag::width(std::string_view("a\tb")), std::nullopt); // a tab has no width
    EXPECT_EQ(kitbag::width(std::string_view("ab\0cd", 5)), 2);
    EXPECT_EQ(kitbag::width(std::u16string_view(u"caf\u00E9")), 4);
    // Text is UTF-8 or UTF-16: each character takes its own columns.
    EXPECT_EQ(kitbag::width(std::u16string_view(u"\u65E5")), 2);
    // Three characters of two columns each, although they take nine bytes.
    EXPECT_EQ(kitbag::width(std::string_view("日本語")), 6);
    EXPECT_EQ(kitbag::width(std::string_view("café")), 4);
    // The combining accent goes on top of the e and adds no column of its own.
    EXPECT_EQ(kitbag::width(std::string_view("e\u0301")), 1);
    // The surrogate pair is one character of two columns, and the mark after it adds one.
    EXPECT_EQ(kitbag::width(std::u16string_view(u"\U0001F600!")), 3);
    EXPECT_EQ(kitbag::width(std::string_view()), 0);
    // Text that is not valid has no width either.
    EXPECT_EQ(kitbag::width(std::string_view("caf\xe9")), std::nullopt);
    EXPECT_EQ(kitbag::width(std::u16string_view(u"\xD800")), std::nullopt);
}

TEST_F(Text, WidthCountsAmbiguousCharactersTwiceOnRequest) {
    constexpr auto wide = kitbag::ambiguous_width::wide;
    // Only the last letter is ambiguous: three columns for "caf" and two for it make 5, against 4
    // in the narrow reading.
    EXPECT_EQ(kitbag::width(std::string_view("café"), wide), 5);
    EXPECT_EQ(kitbag::width(std::string_view("café"), kitbag::ambiguous_width::narrow), 4);
    EXPECT_EQ(kitbag::width(std::u16string_view(u"\u03B1\u65E5"), wide), 4);
    EXPECT_EQ(kitbag::width(std::string_view("\u00E9\t"), wide), std::nullopt);
    // The first character takes bytes 0 and 1, so the bad byte is at offset 2.
    const auto bad = kitbag::try_width(std::string_view("\u00E9\xff"), wide);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message(),
              std::string("utf8_width: ") + std::strerror(EILSEQ) + ": : at byte 2");
}

// The result has two layers: it fails when the text is invalid, and it succeeds with an empty
// optional when valid text holds a control character. width() folds both into nullopt.
TEST_F(Text, TryWidthTellsAControlFromInvalidText) {
    const auto control = kitbag::try_width(std::string_view("a\tb"));
    ASSERT_TRUE(control.ok());
    EXPECT_EQ(*control, std::nullopt);
    EXPECT_EQ(*kitbag::try_width(std::u16string_view(u"ab")), 2);

    // The newline at byte 2 already rules out a width, but the invalid byte after it still turns
    // the result into a failure, so the check does not stop at the first control.
    const auto bad = kitbag::try_width(std::string_view("ok\n\xff"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().value(), EILSEQ);
    EXPECT_EQ(bad.error().message(),
              std::string("utf8_width: ") + std::strerror(EILSEQ) + ": : at byte 3");
    const auto lone = kitbag::try_width(std::u16string_view(u"a\xDC00"));
    ASSERT_FALSE(lone.ok());
    EXPECT_EQ(lone.error().value(), EILSEQ);
    EXPECT_EQ(lone.error().message(),
              std::string("wcs_width: ") + std::strerror(EILSEQ) + ": : at unit 1");
}

TEST_F(Text, HexDumpsAsTextAndToAStream) {
    const std::vector<unsigned char> data = {0x48, 0x69, 0x21, 0x0a, 0x01};
    // Five bytes at four to a row make two rows; the short one is padded in both columns so that
    // the bars line up.
    const std::string text = kitbag::hexdump(data, 4);
    EXPECT_EQ(text,
              "00000:  48 69 21 0a  |Hi!.|\n"
              "00004:  01           |.   |\n");
    const std::array<std::byte, 0> none{};
    EXPECT_EQ(kitbag::hexdump(none), "");
    // A long block: the offsets grow past five digits and still fit.
    const std::string big(0x100010, 'x');
    const std::string dump = kitbag::hexdump(big);
    EXPECT_NE(dump.find("100000:  78"), std::string::npos);
    // A row is the offset, 2 characters, 4 for each of its 16 bytes (three in the hex column, one
    // in the text) and 5 for the bars, blanks and newline: 76 for most rows and 77 for the last.
    EXPECT_EQ(dump.size(), 0x10000u * (5 + 2 + 64 + 5) + (6 + 2 + 64 + 5));

    FILE *f = std::tmpfile();
    kitbag::hexdump(f, data, 4);
    std::rewind(f);
    char buf[128] = {};
    // Reading one byte less than the zeroed buffer holds keeps a NUL at the end for the comparison
    // below.
    EXPECT_EQ(std::fread(buf, 1, sizeof buf - 1, f), text.size());
    EXPECT_EQ(text, buf);
    std::fclose(f);

    auto zero = kitbag::try_hexdump(data, 0);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().value(), EINVAL);
    KBTEST_SKIP_ON_WINDOWS(kbtest::kNoFullDevice);
    FILE *full = std::fopen("/dev/full", "w");
    // The dump is small enough to wait in the stream's buffer, so the failure shows here only
    // because the call flushes before it returns.
    auto r = kitbag::try_hexdump(full, data);
    std::fclose(full);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().value(), ENOSPC);
}

} // namespace

#if KITBAG_CPP_WCHAR16
// Where wchar_t is the 16-bit unit (Windows), wide strings go wherever the
// layer takes char16_t ones, and as_u16 hands them to the C functions.
namespace {

// Each call passes wide literals straight to the layer, while results come back in the layer's own
// types: the attribute set from a wide string is compared as a char16_t view. The evaluator has no
// lookup here, which is enough for an expression without names.
TEST(CppWide, WcharStringsMeetTheLibrary) {
    EXPECT_EQ(kitbag::length(L"abc"), 3u);
    EXPECT_EQ(kitbag::compare_nocase(L"ABC_", L"abc_"), 0);
    EXPECT_EQ(kitbag::utf8(L"caf\u00e9"), "caf\xc3\xa9");
    EXPECT_EQ(kitbag::width(L"\u65e5x"), 3);
    EXPECT_EQ(kitbag_wcsnlen(kitbag::as_u16(L"abcd"), 2), 2u);
    EXPECT_EQ(kitbag::as_wide(u"v"), std::wstring_view(L"v"));

    kitbag::properties p;
    p.load_string(L"k = 7\n");
    EXPECT_EQ(p.get<int>(L"k"), 7);
    kitbag::evaluator ev;
    EXPECT_EQ(ev(L"2 + 3"), 5u);
    kitbag::xml::document d(L"doc");
    d.root().set_attribute(L"k", L"\u00e9");
    EXPECT_EQ(d.root().attribute(L"k"), std::u16string_view(u"\u00e9"));
}

} // namespace
#endif
