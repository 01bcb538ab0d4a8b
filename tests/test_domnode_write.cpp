// XML writing: layout, references, UTF-8, and failures judged by the writes.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <expat.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <kitbag/domnode.h>

#include "chars.h"
#include "support/alloc_fail.h"
#include "support/posix.h"
#include "support/capture.h"
#include "test_domnode_support.h"

namespace {

using kbtest::line;
using kbtest::dom::add;
using kbtest::dom::attr;
using kbtest::dom::chain;
using kbtest::dom::elem;
using kbtest::dom::leaf;
using kbtest::dom::on_small_stack;
using kbtest::dom::open_sink;

const std::string kDecl = "<?xml version=\"1.0\"?>\n\n";

// Whether expat reads text as one whole well-formed document.
bool well_formed(const std::string &text) {
    XML_Parser p = XML_ParserCreate(nullptr);
    const bool ok =
        XML_Parse(p, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok;
}

class DomWrite : public kbtest::Capture {
protected:
    // Writes n into a string; the result of domnode_write goes to *rc.
    std::string write(domnode *n, int *rc = nullptr) {
        kbtest::MemoryOut sink;
        const int r = domnode_write(n, sink.stream());
        const int err = errno; // fclose may change it (it does under ThreadSanitizer)
        std::string out = sink.take();
        errno = err;
        if (rc != nullptr) {
            *rc = r;
        }
        return out;
    }
    std::vector<std::string> failure_lines(int err) {
        return {line(err), line(EIO), ""};
    }    // A root r whose first child <first/> is written before the node under
    // test.
    domnode *tree() {
        domnode *r = elem(u"r");
        add(r, elem(u"first"));
        return r;
    }
    // The write of such a tree fails with err and the report `why` before
    // anything of the node under test is written.
    void expect_refused(domnode *r, int err, const std::string &why) {
        clear_lines();
        errno = 0;
        int rc = 0;
        const std::string out = write(r, &rc);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(errno, err);
        EXPECT_EQ(lines(), (std::vector<std::string>{why, line(EIO), ""}));
        EXPECT_EQ(out, kDecl + "\n<r>\n    <first/>");
    }
};

TEST_F(DomWrite, Layout) {
    domnode *a = elem(u"a");
    int rc = -1;
    EXPECT_EQ(write(a, &rc), kDecl + "\n<a/>\n");
    EXPECT_EQ(rc, 0);

    attr(a, u"x", u"1");
    attr(a, u"y", u"2");
    EXPECT_EQ(write(a), kDecl + "\n<a x=\"1\" y=\"2\"/>\n");
    domnode_del(domnode_attrs_remove(a->attrs, u"y"));

    // An element's value is not written.
    free(a->value);
    a->value = kb::chars::wcsdup(u"ignored");
    add(a, leaf(u"#text", u"hi"));
    add(a, elem(u"b"));
    add(a, leaf(u"#comment", u"note"));
    EXPECT_EQ(write(a), kDecl + "\n<a x=\"1\">\n    hi\n    <b/>\n    <!--note-->\n</a>\n");
    domnode_del(a);

    domnode *r = elem(u"r");
    add(add(r, elem(u"e")), leaf(u"#text", u"hi"));
    EXPECT_EQ(write(r), kDecl + "\n<r>\n    <e>\n        hi\n    </e>\n</r>\n");
    domnode_del(r);
    EXPECT_TRUE(lines().empty());
}

TEST_F(DomWrite, ReferencesAndUtf8) {
    struct Case {
        const char16_t *text;  // as a text node and as an attribute value
        const char *as_text;   // written in a text node
        const char *as_attr;   // written in an attribute value
        const char *unchanged; // written in a comment
    } cases[] = {
        {u"a&b<c>d", "a&amp;b&lt;c&gt;d", "a&amp;b&lt;c&gt;d", "a&b<c>d"},
        {u"say \"hi\" 'x'", "say \"hi\" 'x'", "say &quot;hi&quot; 'x'", "say \"hi\" 'x'"},
        {u"t\tl\nc\r", "t\tl\nc&#13;", "t&#9;l&#10;c&#13;", "t\tl\nc\r"},
        {u"caf\u00e9", "caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},
        {u"\u20ac\u07ff\u0800\ufffd", "\xe2\x82\xac\xdf\xbf\xe0\xa0\x80\xef\xbf\xbd",
         "\xe2\x82\xac\xdf\xbf\xe0\xa0\x80\xef\xbf\xbd",
         "\xe2\x82\xac\xdf\xbf\xe0\xa0\x80\xef\xbf\xbd"},
        // A surrogate pair is one character above U+FFFF: four bytes.
        {u"\U0001F600", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.as_text);
        domnode *t = elem(u"t");
        add(t, leaf(u"#text", c.text));
        EXPECT_EQ(write(t), kDecl + "\n<t>\n    " + c.as_text + "\n</t>\n");
        domnode_del(t);

        t = elem(u"t");
        attr(t, u"v", c.text);
        EXPECT_EQ(write(t), kDecl + "\n<t v=\"" + c.as_attr + "\"/>\n");
        domnode_del(t);

        t = elem(u"t");
        add(t, leaf(u"#comment", c.text));
        EXPECT_EQ(write(t), kDecl + "\n<t>\n    <!--" + c.unchanged + "-->\n</t>\n");
        domnode_del(t);
    }
    EXPECT_TRUE(lines().empty());
}

// A comment ending in '-' (as "<!--- -->" reads) would close as "--->",
// which no XML reader takes; it is written with a space before the end,
// and reads back as the same comment.
TEST_F(DomWrite, CommentEndingInDashReadsBack) {
    domnode *a = elem(u"a");
    add(a, leaf(u"#comment", u"x -"));
    add(a, leaf(u"#comment", u"-"));
    const std::string text = write(a);
    EXPECT_EQ(text, kDecl + "\n<a>\n    <!--x - -->\n    <!--- -->\n</a>\n");

    FILE *f = kbtest::open_bytes(text.data(), text.size());
    domnode *back = domnode_new(nullptr, nullptr);
    EXPECT_EQ(domnode_read(back, f), static_cast<int>(text.size()));
    fclose(f);
    ASSERT_EQ(linkedlist_size(back->children), 2u);
    EXPECT_EQ(std::u16string(static_cast<domnode *>(linkedlist_get(back->children, 0))->value), u"x -");
    EXPECT_EQ(std::u16string(static_cast<domnode *>(linkedlist_get(back->children, 1))->value), u"-");
    domnode_del(back);
    domnode_del(a);
    EXPECT_TRUE(lines().empty());
}

// Characters that no XML document can hold fail the write, wherever they
// stand, the last node included, before anything of that node is written.
TEST_F(DomWrite, UnwritableCharactersFailWithEilseq) {
    const char16_t bad[][4] = {{0xD800, u'x', 0}, {0xDC00, 0}, {u'a', 0xDBFF, 0},
                               {0xDC00, 0xD800, 0}, {0x0001, 0}, {0x001F, 0},
                               {0xFFFE, 0}, {0xFFFF, 0}};
    for (const auto &b : bad) {
        for (int where : {0, 1, 3}) {
            SCOPED_TRACE(testing::Message() << std::hex << static_cast<unsigned>(b[0]) << " at " << where);
            domnode *r = tree();
            domnode *last = nullptr;
            switch (where) {
            case 0: last = add(r, leaf(u"#text", b)); break;
            case 1: last = add(r, leaf(u"#comment", b)); break;
            default: last = add(r, elem(u"e")); attr(last, u"v", b); break;
            }
            // What came before stays written; nothing of the faulty node.
            expect_refused(r, EILSEQ, line(EILSEQ));
            domnode_del(r);
        }
    }
}

// A node bigger than the writer's buffer is checked before it is written,
// as every other node is: a fault at its very end leaves nothing of it.
TEST_F(DomWrite, NodesBiggerThanTheBufferAreCheckedFirst) {
    const std::u16string big(20000, u'x');
    const std::u16string bad_end = big + u'\u0001';
    const std::u16string dashes = big + u"--";
    for (int where = 0; where < 4; ++where) {
        SCOPED_TRACE(where);
        domnode *r = tree();
        domnode *n = nullptr;
        std::string why = line(EILSEQ);
        switch (where) {
        case 0: add(r, leaf(u"#text", bad_end.c_str())); break;
        case 1: attr(add(r, elem(u"e")), u"v", bad_end.c_str()); break;
        case 2:
            n = add(r, leaf(u"#comment", dashes.c_str()));
            why = line(EILSEQ, ": node=%p: \"--\" in a comment", static_cast<void *>(n));
            break;
        default:
            n = add(r, elem(u"e"));
            attr(n, u"v", big.c_str());
            linkedlist_add(n->attrs, domnode_new(u"v", u"again"));
            why = line(EINVAL, ": node=%p: two attributes of one name", static_cast<void *>(n));
            break;
        }
        expect_refused(r, where == 3 ? EINVAL : EILSEQ, why);
        domnode_del(r);
    }
    // Written whole when nothing is wrong.
    domnode *r = tree();
    attr(add(r, elem(u"e")), u"v", big.c_str());
    add(r, leaf(u"#text", big.c_str()));
    add(r, leaf(u"#comment", (big + u"-").c_str()));
    clear_lines();
    int rc = -1;
    const std::string out = write(r, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(well_formed(out));
    const std::string bytes(20000, 'x');
    EXPECT_NE(out.find("<e v=\"" + bytes + "\"/>\n    " + bytes + "\n    <!--" + bytes + "- -->"),
              std::string::npos);
    EXPECT_TRUE(lines().empty());
    domnode_del(r);
}

TEST_F(DomWrite, MalformedNodesAndArguments) {
    domnode *r = elem(u"r");
    domnode *bad[] = {domnode_new(nullptr, nullptr), domnode_new(u"#text", nullptr),
                      domnode_new(u"#comment", nullptr)};
    for (domnode *b : bad) {
        add(r, b);
        clear_lines();
        int rc = 0;
        write(r, &rc);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(errno, EINVAL);
        ASSERT_EQ(lines().size(), 3u);
        EXPECT_EQ(lines()[0], line(EINVAL, ": node=%p,name=%p,value=%p", static_cast<void *>(b),
                                   static_cast<void *>(b->name), static_cast<void *>(b->value)));
        EXPECT_EQ(lines()[1], line(EIO));
        linkedlist_remove_last(r->children);
        domnode_del(b);
    }
    // An attribute without a value, as an application may leave one.
    domnode *a = attr(r, u"k", u"v");
    free(a->value);
    a->value = nullptr;
    clear_lines();
    int rc = 0;
    write(r, &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines().size(), 3u);

    clear_lines();
    kbtest::MemoryOut sink;
    FILE *f = sink.stream();
    EXPECT_EQ(domnode_write(nullptr, f), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(domnode_write(r, nullptr), -1);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           line(EINVAL, ": this=%p,stream=%p", nullptr, static_cast<void *>(f)),
                           line(EINVAL, ": this=%p,stream=%p", static_cast<void *>(r), nullptr)}));
    EXPECT_EQ(sink.take(), "");
    domnode_del(r);
}

// A text or comment has nothing but its value to write: nodes under it
// would be dropped without a word, so the write refuses it whole.
TEST_F(DomWrite, LeafHoldingNodesIsRefused) {
    for (const char16_t *kind : {u"#text", u"#comment"}) {
        for (bool as_attr : {false, true}) {
            SCOPED_TRACE(testing::PrintToString(std::u16string(kind)) + (as_attr ? " attr" : " child"));
            domnode *r = tree();
            domnode *n = add(r, leaf(kind, u"x"));
            if (as_attr) {
                attr(n, u"k", u"v");
            } else {
                add(n, elem(u"b"));
            }
            expect_refused(r, EINVAL,
                           line(EINVAL, ": node=%p: %s with children or attributes",
                                static_cast<void *>(n), kb::chars::Rendered<32>(kind).c_str()));
            domnode_del(r);
        }
    }
}

TEST_F(DomWrite, StaleErrnoDoesNotFailAWrite) {
    domnode *a = elem(u"a");
    add(a, elem(u"b"));
    errno = ENOENT;
    int rc = -1;
    EXPECT_EQ(write(a, &rc), kDecl + "\n<a>\n    <b/>\n</a>\n");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(lines().empty());
    domnode_del(a);
}

// A stream that refuses every byte from the n-th on: each cut, in the
// declaration, in any node, the last node and the final line feed, fails
// the call with the stream's errno, keeping what was taken.
TEST_F(DomWrite, EveryWriteFailureIsSeen) {
    KBTEST_SKIP_ON_WINDOWS(kbtest::kNoFaultStreams);
    domnode *a = elem(u"a");
    attr(a, u"x", u"1&2");
    add(a, leaf(u"#text", u"hi"));
    add(add(a, elem(u"b")), leaf(u"#comment", u"deep"));
    // Longer than the writer's buffer, so that bytes go out mid-walk too.
    const std::u16string big(3000, u'w');
    add(a, leaf(u"#text", big.c_str()));
    add(a, leaf(u"#text", u"last \u00e9"));
    const std::string full = write(a);
    ASSERT_FALSE(full.empty());
    for (size_t budget = 0; budget < full.size(); ++budget) {
        SCOPED_TRACE(budget);
        clear_lines();
        errno = 0;
        std::string out;
        FILE *f = open_sink(&out, budget);
        EXPECT_EQ(domnode_write(a, f), -1);
        EXPECT_EQ(errno, ENOSPC);
        fclose(f);
        EXPECT_EQ(out, full.substr(0, budget));
        EXPECT_EQ(lines(), failure_lines(ENOSPC));
    }
    domnode_del(a);
}

TEST_F(DomWrite, FullDevice) {
    domnode *a = elem(u"a");
    KBTEST_SKIP_ON_WINDOWS(kbtest::kNoFullDevice);
    FILE *f = fopen("/dev/full", "w");
    ASSERT_NE(f, nullptr);
    setvbuf(f, nullptr, _IONBF, 0);
    EXPECT_EQ(domnode_write(a, f), -1);
    EXPECT_EQ(errno, ENOSPC);
    fclose(f);
    EXPECT_EQ(lines(), failure_lines(ENOSPC));

    // Buffered, the bytes only fail when the stream is flushed, which the
    // write does at its end.
    clear_lines();
    errno = 0;
    f = fopen("/dev/full", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(domnode_write(a, f), -1);
    EXPECT_EQ(errno, ENOSPC);
    fclose(f);
    EXPECT_EQ(lines(), failure_lines(ENOSPC));

    clear_lines();
    errno = 0;
    EXPECT_EQ(domnode_store(a, "/dev/full"), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(lines(), failure_lines(ENOSPC));
    domnode_del(a);
}

TEST_F(DomWrite, Store) {
    const std::string dir_path = kbtest::make_temp_dir("kitbag_domnode");
    ASSERT_NE(dir_path, "");
    const std::string path = dir_path + "/out.xml";
    domnode *a = elem(u"a");
    attr(a, u"k", u"\u00e9");
    {
        std::ofstream old(path, std::ios::binary);
        old << "previous content that is longer than the document written now\n";
    }
    EXPECT_EQ(domnode_store(a, path.c_str()), 0);
    std::ifstream in(path, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    in.close(); // Windows removes no file that is open
    EXPECT_EQ(got.str(), kDecl + "\n<a k=\"\xc3\xa9\"/>\n");

    const std::string missing = dir_path + "/no/such/dir.xml";
    EXPECT_EQ(domnode_store(a, missing.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(domnode_store(nullptr, path.c_str()), -1);
    EXPECT_EQ(domnode_store(a, nullptr), -1);
    EXPECT_EQ(lines(), (std::vector<std::string>{line(ENOENT, ": %s", missing.c_str()),
                                                 line(EINVAL, ": this=%p", nullptr),
                                                 line(EINVAL, ": this=%p", static_cast<void *>(a))}));

    // A failing write: the file is closed and keeps what was written.
    add(a, leaf(u"#text", u"\xd800"));
    clear_lines();
    EXPECT_EQ(domnode_store(a, path.c_str()), -1);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(lines(), failure_lines(EILSEQ));
    std::ifstream again(path, std::ios::binary);
    std::stringstream part;
    part << again.rdbuf();
    again.close();
    EXPECT_EQ(part.str(), kDecl + "\n<a k=\"\xc3\xa9\">");
    domnode_del(a);
    std::filesystem::remove_all(dir_path);
}

// ---- Well-formed or refused --------------------------------------------------

TEST_F(DomWrite, NamesMustBeXmlNames) {
    // Beyond ASCII, the characters that the reader takes in a name.
    const char16_t *good[] = {u"a",      u"_x",           u"a:b",          u"x-1.2_",
                              u":",      u"A\u00e9\u00df", u"\u4e2d\u6587", u"x\u0300",
                              u"\u00e9l\u00e9ment-\u03a9"};
    for (const char16_t *name : good) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(name)));
        domnode *r = elem(name);
        attr(r, name, u"v");
        add(r, elem(name));
        int rc = -1;
        const std::string out = write(r, &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(well_formed(out)) << out;
        domnode_del(r);
    }
    EXPECT_TRUE(lines().empty());

    const char16_t bad[][8] = {u"",       u"a b",        u"a<b",        u"1abc",  u"-a",
                               u".a",     u"a=b",        u"a\"",        u"a/",    u"a>",
                               u"#x",     u"a\tb",       u"a\u00d7",    u"\u0300a", u"\u00b7",
                               u"a\u2000", {0xD83D, 0xDE00, 0}, {u'a', 0xDC00, 0}};
    for (const auto &b : bad) {
        for (bool as_attr : {false, true}) {
            SCOPED_TRACE(testing::PrintToString(std::u16string(b)) + (as_attr ? " attr" : " element"));
            domnode *r = tree();
            domnode *n = as_attr ? attr(add(r, elem(u"e")), b, u"v") : add(r, elem(b));
            expect_refused(r, EINVAL, line(EINVAL, ": node=%p: not an XML name: %s",
                                           static_cast<void *>(n),
                                           kb::chars::Rendered<128>(b).c_str()));
            domnode_del(r);
        }
    }
    // A document element whose name is refused writes nothing at all.
    domnode *r = elem(u"a b");
    int rc = 0;
    EXPECT_EQ(write(r, &rc), "");
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(errno, EINVAL);
    domnode_del(r);
}

// "--" would end a comment early and let the rest of its text read as
// markup; a single dash anywhere is fine.
TEST_F(DomWrite, CommentsCannotCarryMarkup) {
    const char16_t *bad[] = {u"x--><admin enabled=\"yes\"/><!--", u"a--b", u"--", u"x --",
                             u"---"};
    for (const char16_t *b : bad) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(b)));
        domnode *r = tree();
        domnode *n = add(r, leaf(u"#comment", b));
        add(r, elem(u"after"));
        expect_refused(r, EILSEQ,
                       line(EILSEQ, ": node=%p: \"--\" in a comment", static_cast<void *>(n)));
        domnode_del(r);
    }
    clear_lines();
    domnode *r = tree();
    add(r, leaf(u"#comment", u"-a-b- c -"));
    add(r, leaf(u"#comment", u"-"));
    const std::string out = write(r);
    EXPECT_TRUE(well_formed(out)) << out;
    EXPECT_EQ(out.find("<admin"), std::string::npos);
    domnode_del(r);
    EXPECT_TRUE(lines().empty());
}

// Two attributes of one name (linkedlist_add does not look) are refused,
// in short lists and long ones alike; names differing in case are two.
TEST_F(DomWrite, RepeatedAttributesFail) {
    for (uint32_t count : {2u, 3u, 16u, 17u, 300u}) {
        SCOPED_TRACE(count);
        domnode *r = tree();
        domnode *e = add(r, elem(u"e"));
        // Distinct names in no order.
        auto name_of = [](uint32_t i) { return "a" + std::to_string(i * 7919 % 10007); };
        for (uint32_t i = 0; i + 1 < count; ++i) {
            const std::string name = name_of(i);
            attr(e, std::u16string(name.begin(), name.end()).c_str(), u"v");
        }
        // Without a repeat, written.
        add(e, elem(u"x"));
        clear_lines();
        EXPECT_TRUE(well_formed(write(r)));
        EXPECT_TRUE(lines().empty());
        const std::string name = name_of((count - 1) / 2);
        linkedlist_add(e->attrs, domnode_new(std::u16string(name.begin(), name.end()).c_str(), u"w"));
        expect_refused(r, EINVAL,
                       line(EINVAL, ": node=%p: two attributes of one name", static_cast<void *>(e)));
        domnode_del(r);
    }
    clear_lines();
    domnode *r = elem(u"r");
    attr(r, u"id", u"1");
    attr(r, u"ID", u"2");
    EXPECT_TRUE(well_formed(write(r)));
    domnode_del(r);
    EXPECT_TRUE(lines().empty());
}

TEST_F(DomWrite, DocumentNodeMustBeAnElement) {
    for (const char16_t *kind : {u"#text", u"#comment"}) {
        domnode *n = leaf(kind, u"x");
        clear_lines();
        int rc = 0;
        EXPECT_EQ(write(n, &rc), "");
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(lines(), (std::vector<std::string>{
                               line(EINVAL, ": this=%p: not an element", static_cast<void *>(n)),
                               line(EIO), ""}));
        domnode_del(n);
    }
}

// A tree deeper than a small thread stack could recurse through is written
// whole, and reads as XML.
TEST_F(DomWrite, DeepTreesOnASmallStack) {
    domnode *bottom = nullptr;
    domnode *root = chain(3000, &bottom);
    add(bottom, leaf(u"#text", u"deep"));
    std::string out;
    int rc = -1;
    on_small_stack(64 << 10, [&] { out = write(root, &rc); });
    EXPECT_EQ(rc, 0);
    EXPECT_NE(out.find("\n" + std::string(4 * 3000, ' ') + "deep\n"), std::string::npos);
    EXPECT_TRUE(well_formed(out));
    domnode_del(root);
    EXPECT_TRUE(lines().empty());
}

// Deeper than the frames the walk keeps on the stack, it needs memory:
// without it the write fails with ENOMEM before the element that needed it.
TEST_F(DomWrite, WithoutWalkMemoryFailsHonestly) {
    domnode *bottom = nullptr;
    domnode *root = chain(100, &bottom);
    add(bottom, leaf(u"#text", u"deep"));
    const std::string full = write(root);
    const unsigned failures = kbtest::alloc_sweep([&] {
        clear_lines();
        errno = 0;
        int rc = 0;
        const std::string out = write(root, &rc);
        if (rc == 0) {
            EXPECT_EQ(out, full);
        } else {
            EXPECT_EQ(errno, ENOMEM);
            EXPECT_EQ(lines(), failure_lines(ENOMEM));
            EXPECT_EQ(full.rfind(out, 0), 0u);
            EXPECT_EQ(out.substr(out.size() - 3), "<e>");
        }
    });
    EXPECT_GT(failures, 0u);
    domnode_del(root);
}

} // namespace
