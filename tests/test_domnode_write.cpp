// XML writing: layout, references, UTF-8, and failures judged by the writes.
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include <kitbag/domnode.h>

#include "chars.h"
#include "support/capture.h"
#include "test_domnode_support.h"

namespace {

using kbtest::line;
using kbtest::dom::add;
using kbtest::dom::attr;
using kbtest::dom::elem;
using kbtest::dom::leaf;
using kbtest::dom::open_sink;

const std::string kDecl = "<?xml version=\"1.0\"?>\n\n";

class DomWrite : public kbtest::Capture {
protected:
    // Writes n into a string; the result of domnode_write goes to *rc.
    std::string write(domnode *n, int *rc = nullptr) {
        std::string out;
        FILE *f = open_sink(&out);
        const int r = domnode_write(n, f);
        fclose(f);
        if (rc != nullptr) {
            *rc = r;
        }
        return out;
    }
    std::vector<std::string> failure_lines(int err) {
        return {line(err), line(EIO), ""};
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
        const char *unchanged; // written in a name and a comment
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

        t = elem(c.text);
        add(t, leaf(u"#comment", c.text));
        EXPECT_EQ(write(t), kDecl + "\n<" + c.unchanged + ">\n    <!--" + c.unchanged +
                                "-->\n</" + c.unchanged + ">\n");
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

    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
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
// stand, the last node included.
TEST_F(DomWrite, UnwritableCharactersFailWithEilseq) {
    const char16_t bad[][4] = {{0xD800, u'x', 0}, {0xDC00, 0}, {u'a', 0xDBFF, 0},
                               {0xDC00, 0xD800, 0}, {0x0001, 0}, {0x001F, 0},
                               {0xFFFE, 0}, {0xFFFF, 0}};
    for (const auto &b : bad) {
        for (int where = 0; where < 4; ++where) {
            SCOPED_TRACE(testing::Message() << std::hex << static_cast<unsigned>(b[0]) << " at " << where);
            domnode *r = elem(u"r");
            add(r, elem(u"first"));
            domnode *last = nullptr;
            switch (where) {
            case 0: last = add(r, leaf(u"#text", b)); break;
            case 1: last = add(r, leaf(u"#comment", b)); break;
            case 2: last = add(r, elem(b)); break;
            default: last = add(r, elem(u"e")); attr(last, u"v", b); break;
            }
            clear_lines();
            errno = 0;
            int rc = 0;
            const std::string out = write(r, &rc);
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(errno, EILSEQ);
            EXPECT_EQ(lines(), failure_lines(EILSEQ));
            // What came before stays written; nothing after the fault.
            EXPECT_EQ(out.rfind(kDecl + "\n<r>\n    <first/>\n    ", 0), 0u) << out;
            EXPECT_EQ(out.find("</r>"), std::string::npos);
            domnode_del(r);
        }
    }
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
    std::string out;
    FILE *f = open_sink(&out);
    EXPECT_EQ(domnode_write(nullptr, f), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(domnode_write(r, nullptr), -1);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           line(EINVAL, ": this=%p,stream=%p", nullptr, static_cast<void *>(f)),
                           line(EINVAL, ": this=%p,stream=%p", static_cast<void *>(r), nullptr)}));
    fclose(f);
    EXPECT_EQ(out, "");
    domnode_del(r);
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
    FILE *f = fopen("/dev/full", "w");
    ASSERT_NE(f, nullptr);
    setvbuf(f, nullptr, _IONBF, 0);
    EXPECT_EQ(domnode_write(a, f), -1);
    EXPECT_EQ(errno, ENOSPC);
    fclose(f);
    EXPECT_EQ(lines(), failure_lines(ENOSPC));

    // Buffered, the bytes only fail when the file is closed.
    clear_lines();
    errno = 0;
    EXPECT_EQ(domnode_store(a, "/dev/full"), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(lines(), std::vector<std::string>{line(ENOSPC, ": %s", "/dev/full")});
    domnode_del(a);
}

TEST_F(DomWrite, Store) {
    char dir[] = "/tmp/kitbag_domnode_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/out.xml";
    domnode *a = elem(u"a");
    attr(a, u"k", u"\u00e9");
    {
        std::ofstream old(path);
        old << "previous content that is longer than the document written now\n";
    }
    EXPECT_EQ(domnode_store(a, path.c_str()), 0);
    std::ifstream in(path);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), kDecl + "\n<a k=\"\xc3\xa9\"/>\n");

    const std::string missing = std::string(dir) + "/no/such/dir.xml";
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
    EXPECT_EQ(lines(), (std::vector<std::string>{line(EILSEQ), line(EIO), "", ""}));
    std::ifstream again(path);
    std::stringstream part;
    part << again.rdbuf();
    EXPECT_EQ(part.str(), kDecl + "\n<a k=\"\xc3\xa9\">\n    ");
    domnode_del(a);
    unlink(path.c_str());
    rmdir(dir);
}

} // namespace
