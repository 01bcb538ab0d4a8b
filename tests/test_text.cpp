// Bounded strings, counted lengths, caseless comparison, UTF-8 decoding and
// wide strings written to streams.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <gtest/gtest.h>

#include <kitbag/cfg.h>
#include <kitbag/domnode.h>
#include <kitbag/linkedlist.h>
#include <kitbag/text.h>

#include "support/alloc_fail.h"
#include "support/posix.h"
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
    // Leads and second bytes that no character can follow fail before the cut.
    {"lead F5 alone", "\xF5", -1, 0},
    {"four bytes overlong before the cut", "\xF0\x80", -1, 0},
    {"past U+10FFFF before the cut", "\xF4\x90", -1, 0},
    {"highest four bytes cut short", "\xF4\x8F\xBF", 0, 0},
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

// ---- Whole strings between UTF-8 and UTF-16 ----------------------------------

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

// An exact-size heap copy, so that AddressSanitizer sees a read past the end.
template <class U> std::unique_ptr<U[], void (*)(void *)> exact_copy(const std::basic_string<U> &s) {
    U *p = static_cast<U *>(malloc((s.size() ? s.size() : 1) * sizeof(U)));
    if (!s.empty()) {
        memcpy(p, s.data(), s.size() * sizeof(U));
    }
    return {p, free};
}

// UTF-8 bytes widened one to a unit, as the property store holds them.
std::u16string widened(const std::string &bytes) {
    std::u16string w;
    for (char c : bytes) {
        w.push_back(static_cast<unsigned char>(c));
    }
    return w;
}

struct DecodeCase {
    const char *name;
    std::string bytes;
    std::u16string want; // when bad is npos
    size_t bad;          // the offset the report names, npos for valid text
};

constexpr size_t ok = std::string::npos;

// A whole-string result with n as the call left it (777 before the call):
// the text want, or, when bad is not ok, null with EILSEQ, n untouched and
// one report naming the offset bad in what ("byte" or "unit").
template <class C>
void expect_converted(const C *got, size_t n, const std::basic_string<C> &want, size_t bad,
                      const char *what) {
    if (bad == ok) {
        ASSERT_NE(got, nullptr);
        EXPECT_TRUE(std::basic_string<C>(got, n) == want);
        EXPECT_EQ(got[n], C(0));
        EXPECT_EQ(errno, 0);
        EXPECT_TRUE(kbtest::captured().empty());
    } else {
        EXPECT_EQ(got, nullptr);
        EXPECT_EQ(errno, EILSEQ);
        EXPECT_EQ(n, 777u);
        EXPECT_EQ(kbtest::captured(), std::vector<std::string>{line(EILSEQ, ": at %s %zu", what, bad)});
    }
}

const DecodeCase decode_cases[] = {
    {"empty", "", u"", ok},
    {"ascii", "title", u"title", ok},
    {"nul bytes are characters", std::string("a\0b", 3), std::u16string(u"a\0b", 3), ok},
    {"two bytes", "Cr\xC3\xA8me", u"Cr\u00E8me", ok},
    {"three bytes, lowest and highest", "\xE0\xA0\x80\xEF\xBF\xBF", u"\u0800\uFFFF", ok},
    {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", u"\uD7FF\uE000", ok},
    {"four bytes become a pair", "x\xF0\x9F\x98\x80y", u"x\U0001F600y", ok},
    {"lowest and highest pair", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", u"\U00010000\U0010FFFF", ok},
    {"stray continuation", "ab\x80", u"", 2},
    {"bad continuation names the lead", "a\xC3" "A", u"", 1},
    {"cut at the end", "ok\xE2\x82", u"", 2},
    {"four bytes cut at the end", "\xF0\x9F\x98", u"", 0},
    {"overlong two bytes", "\xC0\x80", u"", 0},
    {"overlong C1", "x\xC1\x81", u"", 1},
    {"overlong three bytes", "\xE0\x9F\xBF", u"", 0},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF", u"", 0},
    {"encoded surrogate", "abc\xED\xA0\x80", u"", 3},
    {"above U+10FFFF", "\xF4\x90\x80\x80", u"", 0},
    {"lead F5", "\xF5\x80\x80\x80", u"", 0},
    {"byte FF", "abcd\xFF", u"", 4},
};

TEST_F(Text, Utf8ToWcsTable) {
    for (const DecodeCase &c : decode_cases) {
        SCOPED_TRACE(c.name);
        // The same bytes as bytes and widened one to a unit decode the same,
        // the reports differing only in what they count.
        const auto bytes = exact_copy(c.bytes);
        const auto units = exact_copy(widened(c.bytes));
        for (int form = 0; form < 2; ++form) {
            clear_lines();
            errno = 0;
            size_t n = 777;
            char16_t *w = form == 0 ? utf8_to_wcs_new(bytes.get(), c.bytes.size(), &n)
                                    : utf8_units_to_wcs_new(units.get(), c.bytes.size(), &n);
            expect_converted(w, n, c.want, c.bad, form == 0 ? "byte" : "unit");
            free(w);
        }
    }
}

struct EncodeCase {
    const char *name;
    std::u16string units;
    std::string want; // when bad is npos
    size_t bad;
};

const EncodeCase encode_cases[] = {
    {"empty", u"", "", ok},
    {"ascii and NUL", std::u16string(u"a\0b", 3), std::string("a\0b", 3), ok},
    {"one to three bytes", u"\u007F\u0080\u07FF\u0800\uFFFF",
     "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", ok},
    {"a pair is one character", u"x\U0001F600y", "x\xF0\x9F\x98\x80y", ok},
    {"lowest and highest pair", u"\U00010000\U0010FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", ok},
    {"high surrogate at the end", std::u16string{u'a', u'b', 0xD83D}, "", 2},
    {"high surrogate before a letter", std::u16string{0xD83D, u'a'}, "", 0},
    {"two high surrogates", std::u16string{u'a', 0xD83D, 0xD83D, 0xDE00}, "", 1},
    {"low surrogate alone", std::u16string{u'a', u'b', u'c', 0xDE00}, "", 3},
    {"pair in the wrong order", std::u16string{0xDE00, 0xD83D}, "", 0},
};

TEST_F(Text, WcsToUtf8Table) {
    for (const EncodeCase &c : encode_cases) {
        SCOPED_TRACE(c.name);
        clear_lines();
        const auto units = exact_copy(c.units);
        errno = 0;
        size_t n = 777;
        char *s = wcs_to_utf8_new(units.get(), c.units.size(), &n);
        expect_converted(s, n, c.want, c.bad, "unit");
        free(s);
    }
}

// Every scalar value, U+0000 to U+10FFFF without the surrogates, through
// both directions: UTF-8 against the platform's converter, and back unchanged.
TEST_F(Text, EveryCharacterRoundTrips) {
    std::u16string all;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        if (c > 0xFFFF) {
            all.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            all.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            all.push_back(static_cast<char16_t>(c));
        }
    }
    size_t n8 = 0;
    char *u8 = wcs_to_utf8_new(all.data(), all.size(), &n8);
    ASSERT_NE(u8, nullptr);

    // The reference encoder: the C library's iconv, or Windows' own.
    std::string ref(all.size() * 3, '\0');
#ifdef _WIN32
    const int made = WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t *>(all.data()),
                                         static_cast<int>(all.size()), ref.data(),
                                         static_cast<int>(ref.size()), nullptr, nullptr);
    ASSERT_GT(made, 0);
    ref.resize(static_cast<size_t>(made));
#else
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    char *in = reinterpret_cast<char *>(all.data());
    size_t in_left = all.size() * 2;
    char *out = ref.data();
    size_t out_left = ref.size();
    ASSERT_NE(iconv(cd, &in, &in_left, &out, &out_left), static_cast<size_t>(-1));
    iconv_close(cd);
    ref.resize(ref.size() - out_left);
#endif
    EXPECT_TRUE(std::string(u8, n8) == ref);

    size_t n16 = 0;
    char16_t *back = utf8_to_wcs_new(u8, n8, &n16);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(std::u16string(back, n16) == all);
    free(back);
    free(u8);
    EXPECT_TRUE(lines().empty());
}

TEST_F(Text, WholeStringArguments) {
    // A null range of length 0 is the empty string; out_len may be null.
    char16_t *w = utf8_to_wcs_new(nullptr, 0, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w[0], u'\0');
    free(w);
    char *s = wcs_to_utf8_new(nullptr, 0, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s[0], '\0');
    free(s);
    w = utf8_units_to_wcs_new(u"\u00C3\u00A9", 2, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::u16string(w), u"\u00E9");
    free(w);
    EXPECT_TRUE(lines().empty());

    EXPECT_EQ(utf8_to_wcs_new(nullptr, 3, nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(wcs_to_utf8_new(nullptr, 1, nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(utf8_units_to_wcs_new(nullptr, 2, nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), (std::vector<std::string>{line(EINVAL, ": src=NULL,len=3"),
                                                 line(EINVAL, ": src=NULL,len=1"),
                                                 line(EINVAL, ": src=NULL,len=2")}));
    clear_lines();

    // A unit of 256 or more is no byte of UTF-8, even where a continuation
    // byte would stand (0x1A9 has the bits of 0xA9 in its low byte).
    const char16_t not_bytes[] = {u'C', 0xC3, 0x1A9};
    EXPECT_EQ(utf8_units_to_wcs_new(not_bytes, 3, nullptr), nullptr);
    EXPECT_EQ(errno, EILSEQ);
    const char16_t wide_lead[] = {u'a', u'b', 0x20AC};
    EXPECT_EQ(utf8_units_to_wcs_new(wide_lead, 3, nullptr), nullptr);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(lines(), (std::vector<std::string>{line(EILSEQ, ": at unit 1"),
                                                 line(EILSEQ, ": at unit 2")}));
}

TEST_F(Text, WholeStringAllocationFailure) {
    kbtest::alloc_sweep([&] {
        clear_lines();
        size_t n = 0;
        char16_t *w = utf8_to_wcs_new("caf\xC3\xA9", 5, &n);
        char *s = wcs_to_utf8_new(u"caf\u00E9", 4, &n);
        if (kbtest::alloc_fail_hit()) {
            EXPECT_TRUE(w == nullptr || s == nullptr);
            EXPECT_EQ(errno, ENOMEM);
            EXPECT_EQ(lines(), std::vector<std::string>{line(ENOMEM)});
        } else {
            ASSERT_NE(w, nullptr);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(std::string(s), "caf\xC3\xA9");
        }
        free(w);
        free(s);
    });
}

// A value from a UTF-8 property file reaches the tree as its characters,
// and the writer writes back the bytes the file held.
TEST_F(Text, PropertyValueBecomesTreeText) {
    const std::u16string file = widened("title = Cr\xC3\xA8me \xF0\x9F\x98\x80\n");
    cfg *store = cfg_new();
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(cfg_load_str(store, file.c_str(), file.c_str() + file.size() + 1), 0);
    char16_t value[64];
    ASSERT_EQ(cfg_get_str(store, value, 64, nullptr, u"title"), 0);
    cfg_del(store);

    char16_t *text = utf8_units_to_wcs_new(value, std::u16string(value).size(), nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"Cr\u00E8me \U0001F600");
    domnode *node = domnode_new(u"title", nullptr);
    ASSERT_NE(node, nullptr);
    domnode *child = domnode_new(u"#text", text);
    free(text);
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(linkedlist_add(node->children, child), 0);
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(domnode_write(node, f), 0);
    EXPECT_NE(contents(f).find("\n    Cr\xC3\xA8me \xF0\x9F\x98\x80\n"), std::string::npos)
        << contents(f);
    fclose(f);
    domnode_del(node);
}

// ---- _fputws ------------------------------------------------------------------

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
    KBTEST_SKIP_ON_WINDOWS(kbtest::kNoFullDevice);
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
    KBTEST_SKIP_ON_WINDOWS(kbtest::kNoFullDevice);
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

// ---- The byte and wide pairs -------------------------------------------------

// The pairs run one algorithm over two unit types; the same cases check both.
template <class U> struct Pair;
template <> struct Pair<char> {
    static int length(const char *s, const char *e) { return str_length(s, e); }
    static int size(const char *s, const char *e) { return str_size(s, e); }
    static int copy(const char *s, const char *e, char *d, char *de, int limit) {
        return str_copy(s, e, d, de, limit);
    }
    static int copy_new(const char *s, const char *e, char **d, int limit) {
        return str_copy_new(s, e, d, limit);
    }
    static uint32_t nlen(const char *s, uint32_t limit) { return kitbag_strnlen(s, limit); }
};
template <> struct Pair<char16_t> {
    static int length(const char16_t *s, const char16_t *e) { return wcs_length(s, e); }
    static int size(const char16_t *s, const char16_t *e) { return wcs_size(s, e); }
    static int copy(const char16_t *s, const char16_t *e, char16_t *d, char16_t *de, int limit) {
        return wcs_copy(s, e, d, de, limit);
    }
    static int copy_new(const char16_t *s, const char16_t *e, char16_t **d, int limit) {
        return wcs_copy_new(s, e, d, limit);
    }
    static uint32_t nlen(const char16_t *s, uint32_t limit) { return kitbag_wcsnlen(s, limit); }
};

// A buffer of units in an exact-size allocation, made from ASCII text with
// its NULs written explicitly: AddressSanitizer sees any access past it.
template <class U> class Units {
public:
    Units(const char *text, size_t n) : n_(n), p_(static_cast<U *>(malloc((n ? n : 1) * sizeof(U)))) {
        for (size_t i = 0; i < n; ++i) {
            p_[i] = static_cast<U>(static_cast<unsigned char>(text[i]));
        }
    }
    explicit Units(size_t n, char fill) : n_(n), p_(static_cast<U *>(malloc((n ? n : 1) * sizeof(U)))) {
        for (size_t i = 0; i < (n ? n : 1); ++i) {
            p_[i] = static_cast<U>(fill);
        }
    }
    Units(const Units &) = delete;
    Units &operator=(const Units &) = delete;
    ~Units() { free(p_); }
    U *begin() const { return p_; }
    U *end() const { return p_ + n_; }
    // The units before the first NUL, as ASCII.
    std::string str() const {
        std::string s;
        for (size_t i = 0; i < n_ && p_[i] != U(0); ++i) {
            s.push_back(static_cast<char>(p_[i]));
        }
        return s;
    }

private:
    size_t n_;
    U *p_;
};

template <class U> class Pairs : public kbtest::Capture {};
using UnitTypes = ::testing::Types<char, char16_t>;
TYPED_TEST_SUITE(Pairs, UnitTypes);

TYPED_TEST(Pairs, LengthAndSize) {
    using P = Pair<TypeParam>;
    struct Case {
        const char *text;
        size_t n;    // src_end - src
        int length;  // in units
    } const cases[] = {
        {"", 1, 0},          // the empty string
        {"ab", 3, 2},
        {"abc", 3, -1},      // no NUL below src_end
        {"abc\0", 4, 3},     // the NUL is the last unit in range
        {"a\0b\0", 4, 1},    // the first NUL ends the string
        {"\0\0", 2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Units<TypeParam> u(c.text, c.n);
        const int len = c.length < 0 ? 0 : c.length;
        const int sz = c.length < 0 ? 0 : (c.length + 1) * static_cast<int>(sizeof(TypeParam));
        EXPECT_EQ(P::length(u.begin(), u.end()), len);
        EXPECT_EQ(P::size(u.begin(), u.end()), sz);
    }
    // An empty, reversed or null range.
    Units<TypeParam> u("ab", 3);
    EXPECT_EQ(P::length(u.begin(), u.begin()), 0);
    EXPECT_EQ(P::size(u.begin(), u.begin()), 0);
    EXPECT_EQ(P::length(u.begin() + 1, u.begin()), 0);
    EXPECT_EQ(P::size(u.end(), u.begin()), 0);
    EXPECT_EQ(P::length(nullptr, u.end()), 0);
    EXPECT_EQ(P::size(nullptr, u.end()), 0);
    EXPECT_EQ(errno, 0);
}

TEST(TextSize, WideSizeIsInBytes) {
    const char16_t empty[] = u"";
    const char16_t ab[] = u"ab";
    EXPECT_EQ(wcs_size(empty, empty + 1), 2);
    EXPECT_EQ(wcs_size(ab, ab + 3), 6);
    const char e[] = "";
    EXPECT_EQ(str_length(e, e + 1), 0);
    EXPECT_EQ(str_size(e, e + 1), 1);
}

TYPED_TEST(Pairs, Copy) {
    using P = Pair<TypeParam>;
    struct Case {
        const char *name;
        const char *text;
        size_t n;     // src_end - src
        size_t cap;   // dst_end - dst
        int limit;
        const char *want;
    } const cases[] = {
        {"whole string", "abc", 4, 10, -1, "abc"},
        {"unterminated, limit at the end", "abc", 3, 10, 3, ""},
        {"unterminated, limit before the end", "abc", 3, 10, 2, "ab"},
        {"unterminated, no limit", "abc", 3, 10, -1, ""},
        {"limit 0", "abc", 4, 10, 0, ""},
        {"limit 1", "abc", 4, 10, 1, "a"},
        {"limit beyond the string", "abc", 4, 10, 50, "abc"},
        {"one-unit destination", "a", 2, 1, -1, ""},
        {"one-unit destination, empty source", "", 1, 1, -1, ""},
        {"too small by one", "abc", 4, 3, -1, ""},
        {"just fits", "ab", 3, 3, -1, "ab"},
        {"fits exactly with NUL", "abc", 4, 4, -1, "abc"},
        {"limit stops before the destination end", "abc", 4, 2, 1, "a"},
        {"limit reaches the destination end", "abc", 4, 2, 2, ""},
        {"stops at the first NUL", "a\0bc", 5, 10, -1, "a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Units<TypeParam> src(c.text, c.n);
        Units<TypeParam> dst(c.cap, 'x');
        const int r = P::copy(src.begin(), src.end(), dst.begin(), dst.end(), c.limit);
        EXPECT_EQ(r, static_cast<int>(strlen(c.want)));
        EXPECT_EQ(dst.str(), c.want);
    }
    EXPECT_TRUE(this->lines().empty());
    EXPECT_EQ(errno, 0);
}

TYPED_TEST(Pairs, CopyBadArguments) {
    using P = Pair<TypeParam>;
    using U = TypeParam;
    const U src[3] = {U('a'), U('b'), U(0)};
    U dst[4] = {U('x'), U('x'), U('x'), U('x')};
    // No destination: nothing written.
    EXPECT_EQ(P::copy(src, src + 3, nullptr, dst + 4, -1), 0);
    EXPECT_EQ(P::copy(src, src + 3, dst, dst, -1), 0);
    EXPECT_EQ(P::copy(src, src + 3, dst + 4, dst, -1), 0);
    EXPECT_EQ(dst[0], U('x'));
    // No source: the empty string.
    EXPECT_EQ(P::copy(nullptr, src + 3, dst, dst + 4, -1), 0);
    EXPECT_EQ(dst[0], U(0));
    dst[0] = U('x');
    EXPECT_EQ(P::copy(src, src, dst, dst + 4, -1), 0);
    EXPECT_EQ(dst[0], U(0));
    EXPECT_EQ(dst[1], U('x'));
}

// Source and destination may share one buffer: the string moves whole in
// either direction, as if it had been read before anything was written.
TYPED_TEST(Pairs, CopyWithinOneBuffer) {
    using P = Pair<TypeParam>;
    Units<TypeParam> left("..abcdef\0", 9);
    EXPECT_EQ(P::copy(left.begin() + 2, left.end(), left.begin(), left.end(), -1), 6);
    EXPECT_EQ(left.str(), "abcdef");
    Units<TypeParam> right("abcdef\0...", 10);
    EXPECT_EQ(P::copy(right.begin(), right.end(), right.begin() + 2, right.end(), -1), 6);
    EXPECT_EQ(right.str(), "ababcdef");
}

TYPED_TEST(Pairs, CopyNew) {
    using P = Pair<TypeParam>;
    struct Case {
        const char *text;
        size_t n;
        int limit;
        int result;         // -1 here: 0 with a null result
        const char *want;
    } const cases[] = {
        {"abc", 4, -1, 3, "abc"},
        {"abc", 4, 2, 2, "ab"},
        {"abc", 4, 0, 0, ""},   // limit 0: a new empty string
        {"", 1, -1, 0, ""},
        {"abc", 3, -1, -1, nullptr},
        {"abc", 3, 3, -1, nullptr},
        {"abc", 3, 2, 2, "ab"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " n=" << c.n << " limit=" << c.limit);
        Units<TypeParam> src(c.text, c.n);
        TypeParam *out = reinterpret_cast<TypeParam *>(1);
        const int r = P::copy_new(src.begin(), src.end(), &out, c.limit);
        if (c.result < 0) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(out, nullptr);
            continue;
        }
        EXPECT_EQ(r, c.result);
        ASSERT_NE(out, nullptr);
        std::string got;
        for (TypeParam *p = out; *p != TypeParam(0); ++p) {
            got.push_back(static_cast<char>(*p));
        }
        EXPECT_EQ(got, c.want);
        free(out);
    }
}

TYPED_TEST(Pairs, CountedLength) {
    using P = Pair<TypeParam>;
    Units<TypeParam> abcd("abcd", 5);
    EXPECT_EQ(P::nlen(abcd.begin(), 3), 3u);
    EXPECT_EQ(P::nlen(abcd.begin(), 10), 4u);
    EXPECT_EQ(P::nlen(abcd.begin(), 4), 4u);
    EXPECT_EQ(P::nlen(abcd.begin(), 0), 0u);
    EXPECT_EQ(P::nlen(abcd.begin(), UINT32_MAX), 4u);
    // No unit at or past s + limit is read: an unterminated buffer of
    // exactly limit units.
    Units<TypeParam> raw("xyz", 3);
    EXPECT_EQ(P::nlen(raw.begin(), 3), 3u);
    EXPECT_EQ(P::nlen(nullptr, 5), 0u);
}

// ---- Caseless comparison ----------------------------------------------------

TEST_F(Text, CaselessComparison) {
    struct Case {
        const char16_t *a;
        const char16_t *b;
        int result;
    } const cases[] = {
        {u"abc", u"ABC", 0},
        {u"", u"", 0},
        {u"a", u"", 97},
        {u"", u"a", -97},
        {u"abc", u"ABD", 'C' - 'D'},
        {u"ab", u"a", 'b'},         // raw pair at the NUL
        {u"AB", u"a", 'B'},
        {u"_", u"a", 0x5F - 0x41},  // folding is to upper case
        {u"a", u"_", 0x41 - 0x5F},
        {u"a{", u"A[", 0x7B - 0x5B},
        {u"\u00E9", u"\u00C9", 0xE9 - 0xC9}, // only ASCII letters fold
        {u"\uFFFF", u"a", 0xFFFF - 0x41},    // units are unsigned
        {u"x\uFFFF", u"X\u0001", 0xFFFF - 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(kitbag_wcscasecmp(c.a, c.b), c.result)
            << testing::PrintToString(std::u16string(c.a)) << " vs "
            << testing::PrintToString(std::u16string(c.b));
    }
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(kitbag_wcscasecmp(nullptr, nullptr), 0);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_LT(kitbag_wcscasecmp(nullptr, u""), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_GT(kitbag_wcscasecmp(u"", nullptr), 0);
    EXPECT_TRUE(lines().empty());
}

// ---- Names the C library has too -------------------------------------------

// In a C++ program the plain names reach the library's version on char16_t
// and the C library's on wchar_t, side by side.
TEST(TextPlatformNames, PlainNamesPickTheUnitType) {
    // The library's: 16-bit units, folding to upper case.
    EXPECT_EQ(wcsnlen(u"abc", 2), 2u);
    EXPECT_EQ(wcsnlen(u"\U0001F600", 5), 2u); // a surrogate pair is two units
    EXPECT_EQ(wcscasecmp(u"_", u"a"), 30);
    // The C library's: 32-bit wchar_t, folding to lower case (on Windows a
    // 16-bit wchar_t, and _wcsicmp for the caseless compare).
    EXPECT_EQ(wcsnlen(L"abc", 2), 2u);
#ifdef _WIN32
    EXPECT_EQ(wcsnlen(L"\U0001F600", 5), 2u);
    EXPECT_LT(_wcsicmp(L"_", L"a"), 0);
    EXPECT_EQ(_wcsicmp(L"abc", L"ABC"), 0);
#else
    EXPECT_EQ(wcsnlen(L"\U0001F600", 5), 1u);
    EXPECT_LT(wcscasecmp(L"_", L"a"), 0);
    EXPECT_EQ(wcscasecmp(L"abc", L"ABC"), 0);
#endif
    EXPECT_EQ(strnlen("abcd", 3), 3u);
}

} // namespace
