// XML reading of documents in encodings that expat does not know itself:
// single-byte and multi-byte ones read through iconv, the ones that cannot
// be read refused with their reasons, bytes an encoding leaves undefined,
// and allocation failures.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <expat.h>
#include <gtest/gtest.h>

#include <kitbag/domnode.h>

#include "support/alloc_fail.h"
#include "support/capture.h"
#include "test_domnode_support.h"

namespace {

using kbtest::line;
using kbtest::dom::items;
using kbtest::dom::open_source;
using kbtest::dom::show;
using kbtest::dom::u16;

class DomEncoding : public kbtest::dom::ReadInto {
protected:
    void fresh() {
        domnode_del(node_);
        node_ = domnode_new(u"old", u"value");
    }

    int read(const std::string &doc) {
        fresh();
        return read_into(doc);
    }

    // A document in encoding: element name, with body as an attribute
    // value, a text and a comment.
    static std::string doc(const std::string &encoding, const std::string &name,
                           const std::string &body) {
        return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n<" + name + " k=\"" + body +
               "\">" + body + "<!--" + body + "--></" + name + ">\n";
    }

    // Whether node_ holds what doc(...) says, in UTF-16.
    void expect_read(const u16 &name, const u16 &body) {
        ASSERT_NE(node_->name, nullptr);
        EXPECT_EQ(u16(node_->name), name);
        const domnode *k = domnode_attrs_get(node_->attrs, u"k");
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(u16(k->value), body);
        const std::vector<domnode *> children = items(node_->children);
        ASSERT_EQ(children.size(), 2u) << show(node_);
        EXPECT_EQ(u16(children[0]->name), u"#text");
        EXPECT_EQ(u16(children[0]->value), body);
        EXPECT_EQ(u16(children[1]->name), u"#comment");
        EXPECT_EQ(u16(children[1]->value), body);
    }

    static std::string parse_error(XML_Error code, unsigned line_no) {
        return line(EIO, ": %s: line %u", XML_ErrorString(code), line_no);
    }
};

// Bytes as each encoding writes the text (the escapes are cut where a
// letter or digit follows, so that it is not read as more hex).
TEST_F(DomEncoding, ReadsEncodingsThatIconvKnows) {
    const struct Case {
        const char *encoding;
        const char *name;
        const char16_t *name16;
        const char *body;
        const char16_t *body16;
    } cases[] = {
        // Single-byte: each byte is its character.
        {"windows-1252", "a", u"a", "caf\xe9 \x80", u"caf\u00E9 \u20AC"},
        {"windows-1250", "a", u"a", "\xa3\xf3" "d\x9f", u"\u0141\u00F3d\u017A"},
        {"windows-1251", "a", u"a", "\xcf\xf0\xe8\xe2\xe5\xf2",
         u"\u041F\u0440\u0438\u0432\u0435\u0442"},
        {"koi8-r", "a", u"a", "\xf0\xd2\xc9\xd7\xc5\xd4", u"\u041F\u0440\u0438\u0432\u0435\u0442"},
        {"ISO-8859-2", "a", u"a", "\xa3\xf3" "d\xbc", u"\u0141\u00F3d\u017A"},
        {"iso-8859-15", "a", u"a", "\xa4", u"\u20AC"},
        {"IBM866", "a", u"a", "\x8f\xe0\xa8\xa2\xa5\xe2", u"\u041F\u0440\u0438\u0432\u0435\u0442"},
        {"MacCyrillic", "a", u"a", "\x8f\xf0\xe8\xe2\xe5\xf2",
         u"\u041F\u0440\u0438\u0432\u0435\u0442"},
        // A letter and its points stay apart, as the bytes are, although
        // iconv holds a letter back to join it with a following point.
        {"windows-1255", "a", u"a", "\xf9\xc8\xd1\xec\xe5\xc9\xed",
         u"\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD"},
        // Multi-byte, names included: a trail byte in the ASCII range
        // ("\x96{"), and single-byte katakana between the pairs.
        {"Shift_JIS", "\x93\xfa\x96{", u"\u65E5\u672C", "\x93\xfa\x96{\x8c\xea\xb1",
         u"\u65E5\u672C\u8A9E\uFF71"},
#ifdef _WIN32
        // Windows' EUC-JP (code page 20932) has no three-byte sequences
        // (JIS X 0212); two-byte katakana beside the pairs.
        {"EUC-JP", "\xc6\xfc\xcb\xdc", u"\u65E5\u672C", "\xc6\xfc\xcb\xdc\xb8\xec\x8e\xb1",
         u"\u65E5\u672C\u8A9E\uFF71"},
#else
        // Two-byte and three-byte sequences beside the pairs.
        {"EUC-JP", "\xc6\xfc\xcb\xdc", u"\u65E5\u672C",
         "\xc6\xfc\xcb\xdc\xb8\xec\x8f\xb0\xa1\x8e\xb1",
         u"\u65E5\u672C\u8A9E\u4E02\uFF71"},
#endif
        {"EUC-KR", "a", u"a", "\xc7\xd1\xb1\xb9\xbe\xee", u"\uD55C\uAD6D\uC5B4"},
        {"GBK", "\xd6\xd0", u"\u4E2D", "\xd6\xd0\xce\xc4", u"\u4E2D\u6587"},
        {"gb2312", "a", u"a", "\xd6\xd0\xce\xc4", u"\u4E2D\u6587"},
        {"Big5", "\xa4\xa4", u"\u4E2D", "\xa4\xa4\xa4\xe5", u"\u4E2D\u6587"},
#ifndef _WIN32 // Windows has no code page for EUC-TW
        // A four-byte sequence.
        {"EUC-TW", "a", u"a", "\x8e\xa2\xa1\xa1", u"\u4E42"},
#endif
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoding);
        const std::string d = doc(c.encoding, c.name, c.body);
        EXPECT_EQ(read(d), static_cast<int>(d.size()));
        expect_read(c.name16, c.body16);
    }
    EXPECT_TRUE(lines().empty());
}

// The reader hands the document to expat in passes of 512 bytes, so a long
// text has sequences cut between two passes, at every offset.
TEST_F(DomEncoding, SequencesAcrossPasses) {
    const struct {
        const char *encoding;
        const char *unit;
        const char16_t *unit16;
    } cases[] = {
        {"Shift_JIS", "\x93\xfa\x96{", u"\u65E5\u672C"},
#ifdef _WIN32 // no three-byte EUC-JP, no EUC-TW there
        {"EUC-JP", "\xc6\xfc", u"\u65E5"},
#else
        {"EUC-JP", "\x8f\xb0\xa1", u"\u4E02"},
        {"EUC-TW", "\x8e\xa2\xa1\xa1", u"\u4E42"},
#endif
    };
    for (const auto &c : cases) {
        for (size_t pad = 0; pad < 4; ++pad) {
            SCOPED_TRACE(std::string(c.encoding) + " pad " + std::to_string(pad));
            std::string body(pad, 'x');
            u16 body16(pad, u'x');
            for (int i = 0; i < 300; ++i) {
                body += c.unit;
                body16 += c.unit16;
            }
            const std::string d = doc(c.encoding, "a", body);
            EXPECT_EQ(read(d), static_cast<int>(d.size()));
            expect_read(u"a", body16);
        }
    }
    EXPECT_TRUE(lines().empty());
}

// A name iconv does not know fails as it always has; one it knows but
// that expat cannot take as a table of first bytes fails the same way,
// after a line that says why. The node read into keeps its content.
TEST_F(DomEncoding, RefusedEncodings) {
    const struct {
        const char *encoding;
        const char *why; // null: no line of its own
    } cases[] = {
        {"x-nonesuch", nullptr},
        // Escapes and shifts change the meaning of the bytes after them.
        {"UTF-7", "a byte sequence shifts state instead of standing for a character"},
        {"ISO-2022-KR", "a byte sequence shifts state instead of standing for a character"},
        // Two-byte and four-byte sequences share their first bytes.
        {"GB18030", "the length of a sequence is not fixed by its first byte"},
        // Markup is not ASCII: single bytes of other values, pairs.
        {"IBM037", "the characters of markup are not their ASCII bytes"},
        {"UCS-2", "the characters of markup are not their ASCII bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.encoding);
        clear_lines();
        EXPECT_EQ(read(doc(c.encoding, "a", "x")), -1);
        EXPECT_EQ(errno, EIO);
        std::vector<std::string> expected;
#ifdef _WIN32
        // None of them has a Windows code page that the reader takes: each
        // is an unknown encoding there, without a line of its own.
        const char *why = nullptr;
#else
        const char *why = c.why;
#endif
        if (why != nullptr) {
            expected.push_back(line(EIO, ": encoding=%s: %s", c.encoding, why));
        }
        expected.push_back(parse_error(XML_ERROR_UNKNOWN_ENCODING, 1));
        EXPECT_EQ(lines(), expected);
        EXPECT_EQ(show(node_), "\"old\"=\"value\"");
    }
}

// Bytes that stand for no character that expat can take fail the read
// where they stand, as any other bad token does.
TEST_F(DomEncoding, UndefinedBytesFailTheRead) {
    const struct {
        const char *encoding;
        const char *body;
    } cases[] = {
#ifndef _WIN32 // Windows' code page 1252 reads 0x81 as U+0081
        {"windows-1252", "ok\x81"},     // a byte the encoding leaves undefined
#endif
        {"ISO-8859-3", "\xa5"},         // the same in another table
        {"Shift_JIS", "\x81 "},         // a first byte with a wrong second
        {"EUC-JP", "\xc6<"},            // a pair cut short by markup
        {"EUC-JP", "\x8f\xb0<"},        // a three-byte sequence cut short
#ifndef _WIN32 // Windows has no code page for these two names (unknown there)
        {"BIG5-HKSCS", "\x88\x62"},     // two characters from one sequence
        {"utf8", "\xf0\x90\x80\x80"},   // above U+FFFF, which expat's tables cannot hold
#endif
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.encoding);
        clear_lines();
        EXPECT_EQ(read("<?xml version=\"1.0\" encoding=\"" + std::string(c.encoding) +
                       "\"?>\n<a>" + c.body + "</a>"),
                  -1);
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(lines(), std::vector<std::string>{parse_error(XML_ERROR_INVALID_TOKEN, 2)});
    }
}

// Every allocation of a read through iconv may fail: the read fails with
// ENOMEM and its reader's line, and nothing is left behind (the sanitizer
// build checks the leaks).
TEST_F(DomEncoding, AllocationFailures) {
    const std::string d = doc("Shift_JIS", "\x93\xfa\x96{", "\x93\xfa\x96{\x8c\xea\xb1");
    fresh();
    const unsigned failures = kbtest::alloc_sweep([&] {
        clear_lines();
        FILE *f = open_source(d);
        const int r = domnode_read(node_, f);
        const int err = errno;
        fclose(f);
        if (!kbtest::alloc_fail_hit()) {
            EXPECT_EQ(r, static_cast<int>(d.size()));
            expect_read(u"\u65E5\u672C", u"\u65E5\u672C\u8A9E\uFF71");
            return;
        }
        EXPECT_EQ(r, -1);
        EXPECT_EQ(err, ENOMEM);
        ASSERT_FALSE(lines().empty());
        EXPECT_EQ(lines()[0].rfind(line(ENOMEM), 0), 0u) << lines()[0];
        EXPECT_EQ(lines().back(), line(EIO));
    });
    EXPECT_GT(failures, 0u);
}

} // namespace
