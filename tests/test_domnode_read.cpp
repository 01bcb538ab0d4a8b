// XML reading: the trees built, the failures of bad input and faulty
// streams, allocation failures, and write-then-read round trips.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include <expat.h>
#include <gtest/gtest.h>

#include <kitbag/domnode.h>

#include "support/alloc_fail.h"
#include "support/posix.h"
#include "support/capture.h"
#include "test_domnode_support.h"

namespace {

using kbtest::line;
using kbtest::dom::add;
using kbtest::dom::arena_tree;
using kbtest::dom::attr;
using kbtest::dom::elem;
using kbtest::dom::items;
using kbtest::dom::leaf;
using kbtest::dom::open_sink;
using kbtest::dom::open_source;
using kbtest::dom::show;
using kbtest::dom::str;
using kbtest::dom::u16;

class DomRead : public kbtest::dom::ReadInto {
protected:
    // The node read into, made afresh with some old content.
    domnode *fresh() {
        domnode_del(node_);
        node_ = domnode_new(u"old", u"value");
        attr(node_, u"k", u"v");
        add(add(node_, elem(u"child")), leaf(u"#text", u"t"));
        return node_;
    }

    int read(const std::string &doc, size_t fail_at = SIZE_MAX) {
        if (node_ == nullptr) {
            fresh();
        }
        return read_into(doc, fail_at);
    }

    static std::string parse_error(XML_Error code, unsigned line_no) {
        return line(EIO, ": %s: line %u", XML_ErrorString(code), line_no);
    }

    static std::string old_tree() { return "\"old\"=\"value\"[\"k\"=\"v\" ]{\"child\"=~{\"#text\"=\"t\" } }"; }
};

TEST_F(DomRead, ElementAttributesAndText) {
    const std::string doc = "<a x=\"1\" y=\"2\">hi</a>";
    fresh();
    EXPECT_EQ(read(doc), static_cast<int>(doc.size()));
    EXPECT_EQ(show(node_), "\"a\"=~[\"x\"=\"1\" \"y\"=\"2\" ]{\"#text\"=\"hi\" }");
    // Attribute and text nodes are made without lists.
    for (domnode *n : items(node_->attrs)) {
        EXPECT_EQ(n->children, nullptr);
        EXPECT_EQ(n->attrs, nullptr);
    }
    EXPECT_EQ(items(node_->children)[0]->children, nullptr);
    EXPECT_TRUE(lines().empty());

    // A document longer than one pass, counted whole.
    std::string big = "<r>";
    for (int i = 0; i < 300; ++i) {
        big += "<e i=\"" + std::to_string(i) + "\"/>\n";
    }
    big += "</r>\n";
    EXPECT_EQ(read(big), static_cast<int>(big.size()));
    EXPECT_EQ(linkedlist_size(node_->children), 300u);
    EXPECT_EQ(str(items(items(node_->children)[299]->attrs)[0]->value), u"299");
}

TEST_F(DomRead, TreesBuilt) {
    struct Case {
        const char *doc;
        const char *tree;
    } cases[] = {
        // White space at the ends of a text goes; white space only leaves
        // no node at all.
        {"<a>\n  hi there \n</a>", "\"a\"=~{\"#text\"=\"hi there\" }"},
        {"<a>\n    <b/>\n</a>", "\"a\"=~{\"b\"=~ }"},
        {"<a> \t\r\n </a>", "\"a\"=~"},
        // Comments: trimmed; of white space only, or empty, none.
        {"<a><!-- note --><!-- --><!----><b/></a>", "\"a\"=~{\"#comment\"=\"note\" \"b\"=~ }"},
        // One stretch of text is one node, references, CDATA and line ends
        // included; a tag or a comment ends it.
        {"<a>x &amp; y<![CDATA[ <z> ]]>w\n  line2&#13;&#x20AC;</a>",
         "\"a\"=~{\"#text\"=\"x & y <z> w\\u000A  line2\\u000D\\u20AC\" }"},
        {"<a>x<!--c-->y<b>in</b>z</a>",
         "\"a\"=~{\"#text\"=\"x\" \"#comment\"=\"c\" \"#text\"=\"y\" \"b\"=~{\"#text\"=\"in\" } "
         "\"#text\"=\"z\" }"},
        // The node gets the document element; what stands outside it, and
        // processing instructions anywhere, are not kept.
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE a>\n<!--pre-->\n<?pi data?>\n<a><?in pi?></a>\n"
         "<!--post-->\n",
         "\"a\"=~"},
        // Names as written, prefixes included; attributes in document order.
        {"<p:a xmlns:p=\"urn:x\" p:k=\"v\" b=\"&lt;&quot;\"/>",
         "\"p:a\"=~[\"xmlns:p\"=\"urn:x\" \"p:k\"=\"v\" \"b\"=\"<\\u0022\" ]"},
        // Two- and three-byte characters everywhere.
        {"<\xc3\xa9l \xc3\xa9=\"\xe2\x82\xac\">\xc3\xa9\xe2\x82\xac<!--\xe2\x82\xac--></\xc3\xa9l>",
         "\"\\u00E9l\"=~[\"\\u00E9\"=\"\\u20AC\" ]{\"#text\"=\"\\u00E9\\u20AC\" "
         "\"#comment\"=\"\\u20AC\" }"},
        // The document's own encoding declaration decides.
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xe9</a>",
         "\"a\"=~{\"#text\"=\"\\u00E9\" }"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.doc);
        fresh();
        EXPECT_EQ(read(c.doc), static_cast<int>(strlen(c.doc)));
        EXPECT_EQ(show(node_), c.tree);
        EXPECT_EQ(arena_tree(c.doc), c.tree) << "in arena mode";
    }
    EXPECT_TRUE(lines().empty());
}

// A character above U+FFFF is read as its surrogate pair, wherever XML
// allows one (in a name expat itself refuses it: see BadDocuments), and
// written back as the same four bytes.
TEST_F(DomRead, FourByteCharactersReadAsPairs) {
    const std::string smile = "\xf0\x9f\x98\x80";     // U+1F600
    const std::string first = "\xf0\x90\x80\x80";     // U+10000
    const std::string last = "\xf4\x8f\xbf\xbd";      // U+10FFFD
    const struct {
        std::string doc;
        const char *tree;
    } cases[] = {
        {"<a k=\"" + smile + "\"/>", "\"a\"=~[\"k\"=\"\\uD83D\\uDE00\" ]"},
        {"<a>x" + smile + "y" + first + last + "</a>",
         "\"a\"=~{\"#text\"=\"x\\uD83D\\uDE00y\\uD800\\uDC00\\uDBFF\\uDFFD\" }"},
        {"<a><!--" + smile + smile + "--></a>",
         "\"a\"=~{\"#comment\"=\"\\uD83D\\uDE00\\uD83D\\uDE00\" }"},
        {"<a>&#x1F600;<![CDATA[" + smile + "]]></a>",
         "\"a\"=~{\"#text\"=\"\\uD83D\\uDE00\\uD83D\\uDE00\" }"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.doc);
        fresh();
        EXPECT_EQ(read(c.doc), static_cast<int>(c.doc.size()));
        EXPECT_EQ(show(node_), c.tree);
    }
    // Past the 512 bytes of the first pass, and back out through the writer.
    const std::string doc = "<a>" + std::string(509, 'x') + smile + "</a>";
    EXPECT_EQ(read(doc), static_cast<int>(doc.size()));
    kbtest::MemoryOut sink;
    EXPECT_EQ(domnode_write(node_, sink.stream()), 0);
    const std::string out = sink.take();
    EXPECT_NE(out.find(std::string(509, 'x') + smile + "\n</a>"), std::string::npos);
    EXPECT_TRUE(lines().empty());
}

std::string nested(int depth) {
    std::string doc;
    for (int i = 0; i < depth; ++i) {
        doc += "<e>";
    }
    for (int i = 0; i < depth; ++i) {
        doc += "</e>";
    }
    return doc;
}

int depth_of(domnode *n) {
    int d = 1;
    while (!linkedlist_is_empty(n->children)) {
        n = items(n->children)[0];
        ++d;
    }
    return d;
}

TEST_F(DomRead, NestingLimit) {
    EXPECT_EQ(read(nested(499)), static_cast<int>(nested(499).size()));
    EXPECT_EQ(depth_of(node_), 499);
    EXPECT_TRUE(lines().empty());

    EXPECT_EQ(read(nested(500)), -1);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(lines(), (std::vector<std::string>{line(ERANGE, ": size=%u,max=%u", 500u, 500u),
                                                 line(EIO), line(EIO)}));
    // The element that did not fit is gone; the rest is there.
    EXPECT_EQ(depth_of(node_), 499);
}

TEST_F(DomRead, BadDocuments) {
    const struct {
        std::string doc;
        XML_Error code;
        unsigned line_no;
        const char *tree; // null: the node keeps its old content
    } cases[] = {
        {"", XML_ERROR_NO_ELEMENTS, 1, nullptr},
        {"  \n\n", XML_ERROR_NO_ELEMENTS, 3, nullptr},
        {"<?xml version=\"1.0\"?>\n<!--c-->\ngarbage", XML_ERROR_SYNTAX, 3, nullptr},
        {"<a x=\"1\" x=\"2\"/>", XML_ERROR_DUPLICATE_ATTRIBUTE, 1, nullptr},
        {"\xff<a/>", XML_ERROR_INVALID_TOKEN, 1, nullptr},
        {"<a\xf0\x9f\x98\x80/>", XML_ERROR_INVALID_TOKEN, 1, nullptr},
        // Broken off inside the document element: what was built stays.
        {"<a><b>x</b><c", XML_ERROR_UNCLOSED_TOKEN, 1, "\"a\"=~{\"b\"=~{\"#text\"=\"x\" } }"},
        {"<a>\n<b>x</b>\ntext", XML_ERROR_NO_ELEMENTS, 3,
         "\"a\"=~{\"b\"=~{\"#text\"=\"x\" } \"#text\"=\"text\" }"},
        {"<a>\n</b>", XML_ERROR_TAG_MISMATCH, 2, "\"a\"=~"},
        {"<a/><b/>", XML_ERROR_JUNK_AFTER_DOC_ELEMENT, 1, "\"a\"=~"},
        {"<a>&undefined;</a>", XML_ERROR_UNDEFINED_ENTITY, 1, "\"a\"=~"},
        // Invalid UTF-8: a bad byte, an encoded surrogate, a cut sequence,
        // a noncharacter.
        {"<a>\xff</a>", XML_ERROR_INVALID_TOKEN, 1, "\"a\"=~"},
        {"<a>\xed\xa0\x80</a>", XML_ERROR_INVALID_TOKEN, 1, "\"a\"=~"},
        {"<a>\xc3</a>", XML_ERROR_INVALID_TOKEN, 1, "\"a\"=~"},
        {"<a>\xef\xbf\xbe</a>", XML_ERROR_INVALID_TOKEN, 1, "\"a\"=~"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.doc);
        fresh();
        clear_lines();
        EXPECT_EQ(read(c.doc), -1);
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(lines(), std::vector<std::string>{parse_error(c.code, c.line_no)});
        EXPECT_EQ(show(node_), c.tree != nullptr ? c.tree : old_tree());
        // In arena mode nothing of a failed read is kept.
        clear_lines();
        EXPECT_EQ(arena_tree(c.doc), "(no document)");
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(lines(), std::vector<std::string>{parse_error(c.code, c.line_no)});
    }
}

TEST_F(DomRead, SuccessReleasesTheOldContent) {
    fresh();
    EXPECT_EQ(read("<new k2=\"v2\"/>"), 14);
    EXPECT_EQ(show(node_), "\"new\"=~[\"k2\"=\"v2\" ]");
    EXPECT_EQ(node_->value, nullptr); // the old children and value: see asan
}

TEST_F(DomRead, ThousandsOfAttributes) {
    std::string doc = "<a";
    for (int i = 0; i < 5000; ++i) {
        doc += " a" + std::to_string(i) + "=\"" + std::to_string(i * 7) + "\"";
    }
    doc += "/>";
    EXPECT_EQ(read(doc), static_cast<int>(doc.size()));
    const std::vector<domnode *> attrs = items(node_->attrs);
    ASSERT_EQ(attrs.size(), 5000u);
    for (int i : {0, 1, 2500, 4999}) {
        const std::string name = "a" + std::to_string(i);
        EXPECT_EQ(str(attrs[i]->name), std::u16string(name.begin(), name.end()));
    }
    EXPECT_EQ(str(attrs[4999]->value), u"34993");
}

// Long strings are converted whole, whatever the passes cut them into.
TEST_F(DomRead, MegabyteValuesStayWhole) {
    std::string bytes;
    std::u16string units;
    for (int i = 0; bytes.size() < (1u << 20); ++i) {
        if (i % 3 == 0) {
            bytes += "\xc3\xa9";
            units += u'\u00e9';
        } else if (i % 7 == 0) {
            bytes += i % 2 == 0 ? " " : "\n";
            units += i % 2 == 0 ? u' ' : u'\n';
        } else {
            bytes += static_cast<char>('a' + i % 26);
            units += static_cast<char16_t>('a' + i % 26);
        }
    }
    bytes += "z";
    units += u'z';
    std::u16string attr_units = units;
    for (char16_t &u : attr_units) {
        u = u == u'\n' ? u' ' : u; // attribute values have line ends normalised
    }
    const std::string doc = "<a v=\"" + bytes + "\">" + bytes + "<!--" + bytes + "--></a>";
    EXPECT_EQ(read(doc), static_cast<int>(doc.size()));
    ASSERT_EQ(linkedlist_size(node_->children), 2u);
    EXPECT_TRUE(str(items(node_->attrs)[0]->value) == attr_units);
    EXPECT_TRUE(str(items(node_->children)[0]->value) == units);
    EXPECT_TRUE(str(items(node_->children)[1]->value) == units);
}

// White space and processing instructions outside the document element
// leave no node, but the parser reports them piece by piece, so the passes
// stay short however much of them there is. (Passes that grew with them
// reached a size that expat cannot give, and a GiB of white space failed.)
TEST_F(DomRead, PassesStayShortOutsideTheDocumentElement) {
    KBTEST_SKIP_ON_WINDOWS(kbtest::kNoFaultStreams);
    std::string pis;
    while (pis.size() < (1u << 20)) {
        pis += "<?pi some data?>\n";
    }
    const std::string doc = "<?xml version=\"1.0\"?>" + std::string(2u << 20, ' ') + pis +
                            "<a>x</a>" + std::string(2u << 20, '\n') + pis;
    size_t largest = 0;
    fresh();
    FILE *f = open_source(doc, SIZE_MAX, &largest);
    EXPECT_EQ(domnode_read(node_, f), static_cast<int>(doc.size()));
    fclose(f);
    EXPECT_EQ(show(node_), "\"a\"=~{\"#text\"=\"x\" }");
    EXPECT_LE(largest, 64u << 10);
    EXPECT_TRUE(lines().empty());
}

// Expat's amplification limit turns an entity expansion bomb into a failed
// read instead of gigabytes of text.
TEST_F(DomRead, EntityExpansionBombFails) {
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
    doc += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n";
    for (int i = 2; i <= 9; ++i) {
        doc += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) {
            doc += "&lol" + std::to_string(i - 1) + ";";
        }
        doc += "\">\n";
    }
    doc += "]>\n<lolz>&lol9;</lolz>\n";
    EXPECT_EQ(read(doc), -1);
    EXPECT_EQ(errno, EIO);
    ASSERT_EQ(lines().size(), 1u);
    const std::string prefix =
        line(EIO, ": %s: line ", XML_ErrorString(XML_ERROR_AMPLIFICATION_LIMIT_BREACH));
    EXPECT_EQ(lines()[0].substr(0, prefix.size()), prefix);
}

TEST_F(DomRead, StreamFailure) {
    KBTEST_SKIP_ON_WINDOWS(kbtest::kNoFaultStreams);
    std::string doc = "<a><b/>";
    while (doc.size() < 2000) {
        doc += "<c>text</c>";
    }
    doc += "</a>";
    for (size_t fail_at : {size_t{0}, size_t{3}, size_t{512}, size_t{1000}}) {
        SCOPED_TRACE(fail_at);
        fresh();
        clear_lines();
        EXPECT_EQ(read(doc, fail_at), -1);
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(lines(), std::vector<std::string>{line(EIO)});
        if (fail_at < 3) {
            EXPECT_EQ(show(node_), old_tree());
        } else {
            EXPECT_EQ(str(node_->name), u"a");
            EXPECT_LT(linkedlist_size(node_->children), (doc.size() - 11) / 11);
        }
    }
}

TEST_F(DomRead, NullArguments) {
    FILE *f = open_source("<a/>");
    EXPECT_EQ(domnode_read(nullptr, f), -1);
    EXPECT_EQ(errno, EINVAL);
    fresh();
    EXPECT_EQ(domnode_read(node_, nullptr), -1);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           line(EINVAL, ": this=%p,stream=%p", nullptr, static_cast<void *>(f)),
                           line(EINVAL, ": this=%p,stream=%p", static_cast<void *>(node_),
                                nullptr)}));
    EXPECT_EQ(show(node_), old_tree());
    fclose(f);
}

TEST_F(DomRead, Load) {
    const std::string dir_path = kbtest::make_temp_dir("kitbag_domnode");
    ASSERT_NE(dir_path, "");
    const std::string path = dir_path + "/in.xml";
    std::ofstream(path, std::ios::binary) << "<?xml version=\"1.0\"?>\n<doc k=\"v\">text</doc>\n";
    fresh();
    EXPECT_EQ(domnode_load(node_, path.c_str()), 0);
    EXPECT_EQ(show(node_), "\"doc\"=~[\"k\"=\"v\" ]{\"#text\"=\"text\" }");

    std::ofstream(path, std::ios::binary) << "<doc>";
    EXPECT_EQ(domnode_load(node_, path.c_str()), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(lines(), (std::vector<std::string>{parse_error(XML_ERROR_NO_ELEMENTS, 1), ""}));

    clear_lines();
    const std::string missing = dir_path + "/missing.xml";
    EXPECT_EQ(domnode_load(node_, missing.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(domnode_load(nullptr, path.c_str()), -1);
    EXPECT_EQ(domnode_load(node_, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), (std::vector<std::string>{line(ENOENT, ": %s", missing.c_str()),
                                                 line(EINVAL, ": this=%p", nullptr),
                                                 line(EINVAL, ": this=%p",
                                                      static_cast<void *>(node_))}));
    std::filesystem::remove_all(dir_path);
}

// Every allocation of the read can fail: nodes, copies, list links, the
// stack (growing past 32 entries and shrinking again on the way out) and the
// conversion buffer (growing for a long text). Each failure fails the read
// with ENOMEM, leaks nothing, and leaves the node either as it was or with a
// part of the document element.
TEST_F(DomRead, AllocationFailures) {
    std::string doc = "<?xml version=\"1.0\"?>\n<!--before-->\n<root a=\"1\" b=\"\xc3\xa9\">\n";
    doc += "  <x k=\"v\">text &amp; more</x>\n  <!-- note -->\n  <long>";
    for (int i = 0; i < 300; ++i) {
        doc += "word" + std::to_string(i) + " ";
    }
    doc += "</long>\n" + nested(140) + "\n  tail</root>\n";
    fresh();
    ASSERT_EQ(read(doc), static_cast<int>(doc.size()));
    const std::string expected = show(node_);
    // The sweep by hand, so that making the node read into is not counted.
    unsigned n = 1;
    for (;; ++n) {
        fresh();
        clear_lines();
        FILE *f = open_source(doc);
        kbtest::alloc_fail_at(n);
        const int r = domnode_read(node_, f);
        const int err = errno;
        const bool hit = kbtest::alloc_fail_hit();
        kbtest::alloc_disarm();
        fclose(f);
        if (!hit) {
            EXPECT_EQ(r, static_cast<int>(doc.size()));
            EXPECT_EQ(show(node_), expected);
            break;
        }
        SCOPED_TRACE(n);
        EXPECT_EQ(r, -1);
        EXPECT_EQ(err, ENOMEM);
        // Every path ends with the reader's own line; the first failure is
        // the holder node's.
        ASSERT_FALSE(lines().empty());
        EXPECT_EQ(lines().back(), line(EIO));
        // After the failing call's own line: the empty line of a failed
        // conversion or of a node whose lists could not be made, the
        // handler's EIO line when a lower call failed, and the read's.
        EXPECT_EQ(lines()[0].rfind(line(ENOMEM), 0), 0u) << lines()[0];
        const std::vector<std::string> rest(lines().begin() + 1, lines().end());
        const std::vector<std::string> shapes[] = {
            {line(EIO)}, {"", line(EIO)}, {line(EIO), line(EIO)}, {"", line(EIO), line(EIO)}};
        EXPECT_NE(std::find(std::begin(shapes), std::end(shapes), rest), std::end(shapes))
            << testing::PrintToString(lines());
        if (n == 1) {
            EXPECT_EQ(lines(), (std::vector<std::string>{line(ENOMEM), line(EIO)}));
        }
        const std::string got = show(node_);
        EXPECT_TRUE(got == old_tree() || got.rfind("\"root\"=~", 0) == 0) << got;
    }
    EXPECT_GT(n, 100u);
}

// ---- Write, then read ------------------------------------------------------

class DomRoundTrip : public kbtest::Capture {
protected:
    // Writes n, reads the output back and describes the tree read.
    std::string round_trip(domnode *n) {
        kbtest::MemoryOut out;
        EXPECT_EQ(domnode_write(n, out.stream()), 0);
        const std::string doc = out.take();
        domnode *back = domnode_new(nullptr, nullptr);
        FILE *in = open_source(doc);
        EXPECT_EQ(domnode_read(back, in), static_cast<int>(doc.size()));
        fclose(in);
        std::string got = show(back);
        domnode_del(back);
        return got;
    }
};

bool xml_char(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD);
}

// Every character that XML can hold, U+0009 to U+FFFD, comes back: in
// attribute values (all of them), in a text, and in a comment (there
// without the carriage return, which XML turns into a line feed).
TEST_F(DomRoundTrip, EveryBmpCharacter) {
    std::u16string all;
    for (uint32_t c = 1; c <= 0xFFFF; ++c) {
        if (xml_char(c)) {
            all += static_cast<char16_t>(c);
        }
    }
    domnode *root = elem(u"\u00e9\u03a9\u4e2d\uac00-x.1");
    for (size_t i = 0, k = 0; i < all.size(); i += 2048, ++k) {
        const std::string name = "v" + std::to_string(k);
        attr(root, std::u16string(name.begin(), name.end()).c_str(), all.substr(i, 2048).c_str());
    }
    add(root, leaf(u"#text", (u"[" + all + u"]").c_str()));
    std::u16string no_cr = all;
    no_cr.erase(no_cr.find(u'\r'), 1);
    add(root, leaf(u"#comment", (u"[" + no_cr + u"]").c_str()));
    EXPECT_EQ(round_trip(root), show(root));
    domnode_del(root);
    EXPECT_TRUE(lines().empty());
}

// Generated trees: names, attributes, nested elements, texts and comments
// (without white space at their ends, and no two texts side by side, which
// the reader would join), with characters from all over the BMP.
class TreeGen {
public:
    explicit TreeGen(unsigned seed) : rng_(seed) {}

    domnode *element(int depth) {
        domnode *e = elem(name().c_str());
        for (int i = pick(4); i > 0; --i) {
            attr(e, name().c_str(), value(12).c_str());
        }
        bool last_text = false;
        for (int i = depth < 4 ? pick(5) : 0; i > 0; --i) {
            switch (pick(3)) {
            case 0:
                add(e, element(depth + 1));
                last_text = false;
                break;
            case 1:
                if (!last_text) {
                    add(e, leaf(u"#text", trimmed(value(20)).c_str()));
                    last_text = true;
                }
                break;
            default:
                add(e, leaf(u"#comment", comment().c_str()));
                last_text = false;
                break;
            }
        }
        return e;
    }

private:
    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

    std::u16string name() {
        static const char16_t first[] = u"abcXYZ_\u00e9\u00df\u03a9\u4e2d\uac00";
        static const char16_t rest[] = u"abz019-._\u00e9\u03a9\u4e2d";
        std::u16string s(1, first[pick(sizeof first / 2 - 1)]);
        for (int i = pick(7); i > 0; --i) {
            s += rest[pick(sizeof rest / 2 - 1)];
        }
        return s;
    }

    char16_t any_char() {
        static const char16_t special[] = u"&<>\"'\t\n\r ;#]\u00e9\u20ac\ufffd\ud7ff\ue000";
        if (pick(3) == 0) {
            return special[pick(sizeof special / 2 - 1)];
        }
        for (;;) {
            const auto c = static_cast<char16_t>(0x20 + rng_() % (0xFFFE - 0x20));
            if (xml_char(c)) {
                return c;
            }
        }
    }

    std::u16string value(int max) {
        std::u16string s;
        for (int i = pick(max); i > 0; --i) {
            s += any_char();
        }
        return s;
    }

    static bool space(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

    std::u16string trimmed(std::u16string s) {
        while (!s.empty() && space(s.back())) {
            s.pop_back();
        }
        while (!s.empty() && space(s.front())) {
            s.erase(0, 1);
        }
        return s.empty() ? u"t" : s;
    }

    // Comments cannot hold "--" or end in '-', and turn CR into LF.
    std::u16string comment() {
        std::u16string s;
        for (char16_t c : value(20)) {
            if (c != u'\r' && !(c == u'-' && !s.empty() && s.back() == u'-')) {
                s += c;
            }
        }
        s = trimmed(s);
        return s.back() == u'-' ? s + u"x" : s;
    }

    std::mt19937 rng_;
};

TEST_F(DomRoundTrip, GeneratedTrees) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        TreeGen gen(seed);
        domnode *tree = gen.element(0);
        const std::string want = show(tree);
        EXPECT_EQ(round_trip(tree), want);
        domnode_del(tree);
    }
    EXPECT_TRUE(lines().empty());
}

} // namespace
