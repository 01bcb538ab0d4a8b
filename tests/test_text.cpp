// Bounded strings, counted lengths, caseless comparison, UTF-8 decoding and
// wide strings written to streams.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include <gtest/gtest.h>

#include <kitbag/text.h>

#include "support/alloc_fail.h"
#include "support/capture.h"

namespace {

using kbtest::line;

class Text : public kbtest::Capture {};

// ---- utf8towc ---------------------------------------------------------------

struct Utf8Case {
    const char *name;
    std::string bytes; // everything in [src, src_end)
    int result;
    char16_t wc;       // checked when result > 0
};

const Utf8Case utf8_cases[] = {
    {"ascii", "A", 1, u'A'},
    {"nul byte is a character", std::string("\0", 1), 1, 0},
    {"ascii then more", "ab", 1, u'a'},
    {"two bytes", "\xC3\xA9", 2, 0xE9},
    {"two bytes lowest", "\xC2\x80", 2, 0x80},
    {"two bytes highest", "\xDF\xBF", 2, 0x7FF},
    {"two bytes cut short", "\xC3", 0, 0},
    {"overlong C1 81", "\xC1\x81", -1, 0},
    {"overlong C0 80", "\xC0\x80", -1, 0},
    {"overlong lead alone", "\xC0", -1, 0},
    {"two bytes bad continuation", "\xC3\x41", -1, 0},
    {"three bytes euro", "\xE2\x82\xAC", 3, 0x20AC},
    {"three bytes lowest", "\xE0\xA0\x80", 3, 0x800},
    {"three bytes highest", "\xEF\xBF\xBF", 3, 0xFFFF},
    {"below the surrogates", "\xED\x9F\xBF", 3, 0xD7FF},
    {"above the surrogates", "\xEE\x80\x80", 3, 0xE000},
    {"three bytes cut after two", "\xE2\x82", 0, 0},
    {"three bytes cut after one", "\xE2", 0, 0},
    {"three bytes overlong", "\xE0\x9F\xBF", -1, 0},
    {"overlong shows before the cut", "\xE0\x80", -1, 0},
    {"surrogate high", "\xED\xA0\x80", -1, 0},
    {"surrogate low", "\xED\xBF\xBF", -1, 0},
    {"surrogate shows before the cut", "\xED\xA0", -1, 0},
    {"three bytes bad second", "\xE2\x41\xAC", -1, 0},
    {"three bytes bad third", "\xE2\x82\x41", -1, 0},
    {"bad byte before the cut", "\xE2\x41", -1, 0},
    {"four bytes refused", "\xF0\x9F\x98\x80", -1, 0},
    {"four bytes cut short", "\xF0\x9F\x98", 0, 0},
    {"four bytes bad continuation", "\xF0\x41\x98\x80", -1, 0},
    {"stray continuation 80", "\x80", -1, 0},
    {"stray continuation BF", "\xBF\x80", -1, 0},
    {"lead F8", "\xF8\x88\x80\x80\x80", -1, 0},
    {"lead FF", "\xFF", -1, 0},
};

TEST_F(Text, Utf8towcTable) {
    for (const Utf8Case &c : utf8_cases) {
        SCOPED_TRACE(c.name);
        // The bytes sit in an exact-size allocation so that AddressSanitizer
        // catches any read at src_end.
        char *buf = static_cast<char *>(malloc(c.bytes.size()));
        ASSERT_NE(buf, nullptr);
        memcpy(buf, c.bytes.data(), c.bytes.size());
        char16_t wc = 0x1234;
        errno = 0;
        const int r = utf8towc(buf, buf + c.bytes.size(), &wc);
        EXPECT_EQ(r, c.result);
        if (c.result > 0) {
            EXPECT_EQ(wc, c.wc);
            EXPECT_EQ(errno, 0);
        } else if (c.result == 0) {
            EXPECT_EQ(wc, 0x1234);
            EXPECT_EQ(errno, 0);
        } else {
            EXPECT_EQ(errno, EILSEQ);
        }
        free(buf);
    }
    EXPECT_TRUE(lines().empty());
}

TEST_F(Text, Utf8towcEmptyRangeAndNulls) {
    const char s[] = "a";
    char16_t wc = 7;
    EXPECT_EQ(utf8towc(s, s, &wc), 0);
    EXPECT_EQ(utf8towc(s + 1, s, &wc), 0); // end below start
    EXPECT_EQ(wc, 7);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(utf8towc(nullptr, s + 1, &wc), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(utf8towc(s, s + 1, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(lines().empty());
}

// A walk the way the XML reader walks: advance by each positive result.
TEST_F(Text, Utf8towcWalksMixedText) {
    const char text[] = "a\xC3\xA9\xE2\x80\x9Cz\xE2\x80\x9D";
    const char *p = text;
    const char *end = text + sizeof text - 1;
    std::u16string out;
    char16_t wc;
    int r;
    while ((r = utf8towc(p, end, &wc)) > 0) {
        out.push_back(wc);
        p += r;
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(p, end);
    EXPECT_EQ(out, u"a\u00E9\u201Cz\u201D");
}

// ---- _fputws ------------------------------------------------------------------

// Reads back what a temporary stream holds.
std::string contents(FILE *f) {
    fflush(f);
    rewind(f);
    std::string s;
    int c;
    while ((c = fgetc(f)) != EOF) {
        s.push_back(static_cast<char>(c));
    }
    return s;
}

TEST_F(Text, FputwsWritesUnitsAsBytes) {
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(_fputws(u"", f), 0);
    EXPECT_EQ(contents(f), "");
    EXPECT_EQ(_fputws(u"caf\u00E9 \u00FF\x01", f), 0);
    EXPECT_EQ(contents(f), "caf\xE9 \xFF\x01");
    EXPECT_TRUE(lines().empty());
    fclose(f);
}

TEST_F(Text, FputwsLongStringIsWhole) {
    // Longer than any internal run, with a few high bytes spread through.
    std::u16string ws;
    std::string want;
    for (int i = 0; i < 5000; ++i) {
        const char16_t u = static_cast<char16_t>(i % 7 == 0 ? 0xA0 + i % 90 : 'a' + i % 26);
        ws.push_back(u);
        want.push_back(static_cast<char>(u));
    }
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(_fputws(ws.c_str(), f), 0);
    EXPECT_EQ(contents(f), want);
    fclose(f);
}

TEST_F(Text, FputwsUnconvertibleUnitFailsAfterTheUnitsBefore) {
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(_fputws(u"ab\u20ACcd", f), -1);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(contents(f), "ab");
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0], line(EILSEQ));
    fclose(f);
}

TEST_F(Text, FputwsWriteFailureOnFullDevice) {
    FILE *f = fopen("/dev/full", "w");
    ASSERT_NE(f, nullptr);
    // Unbuffered: the very first write fails.
    setvbuf(f, nullptr, _IONBF, 0);
    EXPECT_EQ(_fputws(u"x", f), -1);
    EXPECT_EQ(errno, ENOSPC);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0], line(ENOSPC));
    fclose(f);
}

TEST_F(Text, FputwsWriteFailureOnFullDeviceBuffered) {
    // With the stream's own buffer the failure shows once more than a
    // buffer's worth has been handed over; it must not pass as success.
    std::u16string ws(3 * BUFSIZ, u'z');
    FILE *f = fopen("/dev/full", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(_fputws(ws.c_str(), f), -1);
    EXPECT_EQ(errno, ENOSPC);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0], line(ENOSPC));
    fclose(f);
}

TEST_F(Text, FputwsNullArguments) {
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(_fputws(nullptr, f), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(_fputws(u"a", nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(lines()[0], line(EINVAL, ": ws=%p,stream=%p", static_cast<void *>(nullptr),
                               static_cast<void *>(f)));
    EXPECT_EQ(lines()[1], line(EINVAL, ": ws=%p,stream=%p", static_cast<const void *>(u"a"),
                               static_cast<void *>(nullptr)));
    fclose(f);
}

// ---- str_copy_new / wcs_copy_new --------------------------------------------

TEST_F(Text, CopyNewWide) {
    const char16_t src[] = u"abc";
    char16_t *out = nullptr;
    EXPECT_EQ(wcs_copy_new(src, src + 4, &out, 2), 2);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::u16string(out), u"ab");
    free(out);
    EXPECT_EQ(wcs_copy_new(src, src + 4, &out, -1), 3);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::u16string(out), u"abc");
    free(out);
}

TEST_F(Text, CopyNewEmptyVersusNothing) {
    const char empty[] = "";
    const char abc[3] = {'a', 'b', 'c'};
    char *out = reinterpret_cast<char *>(1);
    // The empty string: a new one-unit string.
    EXPECT_EQ(str_copy_new(empty, empty + 1, &out, -1), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[0], '\0');
    free(out);
    // No terminator in range, a null or empty source: null.
    out = reinterpret_cast<char *>(1);
    EXPECT_EQ(str_copy_new(abc, abc + 3, &out, -1), 0);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<char *>(1);
    EXPECT_EQ(str_copy_new(nullptr, abc + 3, &out, -1), 0);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<char *>(1);
    EXPECT_EQ(str_copy_new(abc, abc, &out, -1), 0);
    EXPECT_EQ(out, nullptr);
    // The limit ends the copy before the range runs out.
    EXPECT_EQ(str_copy_new(abc, abc + 3, &out, 2), 2);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "ab");
    free(out);
    // The last unit below src_end is taken: fails even with the limit used up.
    out = reinterpret_cast<char *>(1);
    EXPECT_EQ(str_copy_new(abc, abc + 3, &out, 3), 0);
    EXPECT_EQ(out, nullptr);
    // A null dst_ptr: nothing happens.
    EXPECT_EQ(str_copy_new(abc, abc + 3, nullptr, 2), 0);
    EXPECT_TRUE(lines().empty());
}

TEST_F(Text, CopyNewAllocationFailure) {
    const char16_t src[] = u"hello";
    kbtest::alloc_sweep([&] {
        char16_t *out = reinterpret_cast<char16_t *>(1);
        const int r = wcs_copy_new(src, src + 6, &out, -1);
        if (kbtest::alloc_fail_hit()) {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(errno, ENOMEM);
        } else {
            EXPECT_EQ(r, 5);
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(std::u16string(out), u"hello");
        }
        free(out);
    });
    EXPECT_TRUE(lines().empty());
}

} // namespace
