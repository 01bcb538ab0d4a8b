// The XML tree through the layer: documents read from files, streams and
// text, node views and their ranges, search, building, writing, UTF-8 and
// the failures.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "quiet.h"
#include "support/posix.h"

namespace {

using kbcpp::Quiet;
using kbcpp::temp_file;
using Xml = Quiet;
using kitbag::xml::document;
using kitbag::xml::node;

const char *const kDoc = "<?xml version=\"1.0\"?>\n"
                         "<catalog lang=\"en\">\n"
                         "  <!-- two books -->\n"
                         "  <book id=\"b1\"><title>C</title></book>\n"
                         "  <book id=\"b2\" year=\"2001\"><title>Cr\xC3\xA8me</title></book>\n"
                         "</catalog>\n";

TEST_F(Xml, NodesAndTheirRanges) {
    temp_file f(kDoc);
    const document d = document::load(f.path());
    const node root = d.root();
    EXPECT_TRUE(root.is_element());
    EXPECT_EQ(root.name(), u"catalog");
    EXPECT_EQ(root.attribute(u"lang"), std::u16string_view(u"en"));
    EXPECT_EQ(root.attribute("missing"), std::nullopt);
    EXPECT_EQ(root.attribute(""), std::nullopt);

    std::vector<std::u16string> kinds;
    for (node c : root.children()) {
        kinds.emplace_back(c.name());
    }
    EXPECT_EQ(kinds, (std::vector<std::u16string>{u"#comment", u"book", u"book"}));
    EXPECT_EQ(root.children().size(), 3u);

    node comment = *root.children().begin();
    EXPECT_TRUE(comment.is_comment());
    EXPECT_EQ(comment.value(), u"two books");
    EXPECT_TRUE(comment.children().empty()); // no list: an empty range, no error
    EXPECT_TRUE(comment.attributes().empty());

    std::vector<std::u16string> attrs;
    for (node b : root.children()) {
        for (node a : b.attributes()) {
            attrs.push_back(std::u16string(a.name()) + u"=" + std::u16string(a.value()));
        }
    }
    EXPECT_EQ(attrs, (std::vector<std::u16string>{u"id=b1", u"id=b2", u"year=2001"}));
}

TEST_F(Xml, FindAndUtf8) {
    const document d = document::read_string(kDoc);
    auto title = d.root().find("title");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->find("#text")->value(), u"C"); // the first in search order
    auto year = d.root().find(u"year");
    ASSERT_TRUE(year);
    EXPECT_EQ(year->value_utf8(), "2001");
    EXPECT_EQ(d.root().find("nothing"), std::nullopt);

    node second = *std::next(d.root().children().begin(), 2);
    const std::string text = second.find("#text")->value_utf8();
    EXPECT_EQ(text, "Cr\xC3\xA8me");
    EXPECT_EQ(second.find("#text")->value(), u"Cr\u00E8me");
    EXPECT_EQ(d.root().name_utf8(), "catalog");
}

TEST_F(Xml, BuildWriteAndReadBack) {
    document d("notes");
    node n = d.root().append_element("note");
    n.set_attribute("lang", "en");
    n.set_attribute(u"id", u"1");
    n.set_attribute("lang", "fr"); // replaced in place: the order stays
    n.append_text("caf\xC3\xA9 & <tea>");
    d.root().append_comment("end");
    const std::string out = d.to_string();
    EXPECT_NE(out.find("<note lang=\"fr\" id=\"1\">"), std::string::npos) << out;
    EXPECT_NE(out.find("caf\xC3\xA9 &amp; &lt;tea&gt;"), std::string::npos) << out;
    EXPECT_EQ(document::read_string(out).to_string(), out);

    // A character above U+FFFF: a surrogate pair in the tree, four bytes out.
    document e("e");
    e.root().append_text("\xF0\x9F\x98\x80");
    EXPECT_EQ(e.root().find("#text")->value(), u"\U0001F600");
    EXPECT_NE(e.to_string().find("\n    \xF0\x9F\x98\x80\n"), std::string::npos) << e.to_string();
    EXPECT_TRUE(n.remove_attribute("id"));
    EXPECT_FALSE(n.remove_attribute("id"));

    temp_file f("");
    d.save(f.path());
    FILE *in = std::fopen(f.path().c_str(), "rb");
    const document again = document::read(in);
    std::fclose(in);
    EXPECT_EQ(again.root().find("note")->attribute("lang"), std::u16string_view(u"fr"));
}

TEST_F(Xml, Failures) {
    try {
        document::read_string("<a><b></a>");
        FAIL();
    } catch (const kitbag::error &e) {
        EXPECT_EQ(e.code().value(), EIO);
        std::string all;
        for (const std::string &l : e.reports()) {
            all += l + "\n";
        }
        EXPECT_NE(all.find("mismatched tag"), std::string::npos) << all;
    }
    const document d = document::read_string("<a>t</a>");
    node text = *d.root().children().begin();
    // The errno of a failed result, or 0 for a success.
    auto err = [](const auto &r) { return r ? 0 : r.error().value(); };
    struct Case {
        const char *what;
        int got;
        int err;
    } cases[] = {
        {"empty text", err(document::try_read_string("")), EIO},
        {"missing file", err(document::try_load("/nonexistent/a.xml")), ENOENT},
        {"bad UTF-8 name", err(d.root().try_append_element("\xFF")), EILSEQ},
        {"child of a text node", err(text.try_append_element("x")), EINVAL},
        {"save into no directory", err(d.try_save("/nonexistent/dir/a.xml")), ENOENT},
        {"search of no node", err(node().try_find("a")), EINVAL},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.got, c.err) << c.what;
    }
    document moved = document::read_string("<m/>");
    document other = std::move(moved);
    EXPECT_FALSE(moved.root());
    EXPECT_EQ(other.root().name(), u"m");
    EXPECT_TRUE(moved.root().children().empty());
}

// Characters above U+FFFF, the lowest, an emoji and the highest, read from
// text and from an attribute, and from a character reference: UTF-8 through
// the UTF-8 accessors, a surrogate pair in the UTF-16 view.
TEST_F(Xml, ReadsCharactersAboveTheBasicPlane) {
    struct Case {
        const char *utf8;
        const char *reference;
        std::u16string utf16;
    } cases[] = {
        {"\xF0\x90\x80\x80", "&#x10000;", {0xD800, 0xDC00}},
        {"\xF0\x9F\x98\x80", "&#128512;", {0xD83D, 0xDE00}},
        {"\xF4\x8F\xBF\xBF", "&#x10FFFF;", {0xDBFF, 0xDFFF}},
    };
    for (const Case &c : cases) {
        for (const std::string &written : {std::string(c.utf8), std::string(c.reference)}) {
            const document d = document::read_string("<r e=\"a" + written + "\">x" + written +
                                                     "y</r>");
            const node text = *d.root().children().begin();
            EXPECT_EQ(text.value_utf8(), std::string("x") + c.utf8 + "y") << written;
            EXPECT_EQ(text.value(), u"x" + c.utf16 + u"y") << written;
            ASSERT_EQ(d.root().attributes().size(), 1u) << written;
            const node attr = *d.root().attributes().begin();
            EXPECT_EQ(attr.value_utf8(), std::string("a") + c.utf8) << written;
            EXPECT_EQ(d.root().attribute("e"), std::u16string_view(u"a" + c.utf16)) << written;
            // Written back as the four bytes of the character, and read the same.
            EXPECT_EQ(document::read_string(d.to_string()).to_string(), d.to_string()) << written;
            EXPECT_NE(d.to_string().find(std::string("e=\"a") + c.utf8 + "\""), std::string::npos)
                << d.to_string();
        }
    }
}

// The lines of a failure, one a line, for messages and searches.
std::string joined(const kitbag::failure &f) {
    std::string all;
    for (const std::string &l : f.reports()) {
        all += l + "\n";
    }
    return all;
}

// A full disk shows when the stream is flushed: the write fails with the
// stream's ENOSPC, and the report says so.
// The nodes the C++ layer makes hold their lists as every element node
// does: deleting one through the C calls only empties it.
TEST_F(Xml, DeletingANodesListOnlyEmptiesIt) {
    for (bool read : {false, true}) {
        document d = read ? document::read_string("<a x='1'><b/></a>") : document("a");
        node made = d.root().append_element("c");
        for (domnode *n : {made.get(), d.root().get()}) { // made is under the root
            linkedlist *const attrs = n->attrs;
            linkedlist_del(n->attrs, domnode_del);
            linkedlist_del(n->children, domnode_del);
            EXPECT_EQ(n->attrs, attrs) << read;
            EXPECT_EQ(linkedlist_size(n->attrs) + linkedlist_size(n->children), 0u) << read;
        }
        d.root().append_element("d").set_attribute("y", "2");
        const std::string out = d.to_string();
        EXPECT_EQ(out.substr(out.find("<a>")), "<a>\n    <d y=\"2\"/>\n</a>\n") << read;
    }
}

// A document read takes its tree from memory of its own; release() hands
// over a copy from the heap, shaped as domnode_read makes trees, that
// domnode_del releases.
TEST_F(Xml, ReleasedTreesAreTheCallers) {
    document d = document::read_string("<a x='1'><b>t</b><!--c--></a>");
    d.root().append_element("made").set_attribute("y", "2");
    const std::string before = d.to_string();
    domnode *tree = d.release();
    ASSERT_NE(tree, nullptr);
    EXPECT_FALSE(d.root());
    auto *x = static_cast<domnode *>(linkedlist_get(tree->attrs, 0));
    EXPECT_EQ(x->children, nullptr);
    EXPECT_EQ(x->attrs, nullptr);
    free(x->value); // the caller's now, strings included
    x->value = static_cast<char16_t *>(calloc(2, sizeof(char16_t)));
    x->value[0] = u'1';
    document again = document::adopt(tree);
    EXPECT_EQ(again.to_string(), before);
}

TEST_F(Xml, WriteToAFullDeviceFails) {
    const document d = document::read_string(kDoc);
    KBTEST_SKIP_ON_WINDOWS(kbtest::kNoFullDevice);
    FILE *full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    const auto written = d.try_write(full);
    std::fclose(full);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().value(), ENOSPC);
    EXPECT_STREQ(written.error().call(), "domnode_write");
    EXPECT_NE(joined(written.error()).find(std::strerror(ENOSPC)), std::string::npos)
        << joined(written.error());

    const auto saved = d.try_save("/dev/full");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().value(), ENOSPC);
    EXPECT_NE(joined(saved.error()).find(std::strerror(ENOSPC)), std::string::npos)
        << joined(saved.error());
    try {
        d.save("/dev/full");
        FAIL();
    } catch (const kitbag::error &e) {
        EXPECT_EQ(e.code(), std::errc::no_space_on_device);
        EXPECT_NE(std::string(e.what()).find(std::strerror(ENOSPC)), std::string::npos)
            << e.what();
    }
}

// A node built through the layer that XML cannot hold fails to write, and
// the stream holds what came before it and nothing of it.
TEST_F(Xml, UnwritableNodesFailBeforeAnyOfTheirBytes) {
    struct Case {
        const char *what;
        void (*build)(node root);
        int err;
        const char *said;   // in the report
        const char *absent; // no byte of the node may be written
    } cases[] = {
        {"\"--\" in a comment", [](node r) { r.append_comment("a -- b"); }, EILSEQ,
         "\"--\" in a comment", "<!--"},
        {"a name with a space", [](node r) { r.append_element("a b"); }, EINVAL,
         "not an XML name: a b", "<a"},
        {"an attribute name with a space",
         [](node r) { r.append_element("e").set_attribute("x y", "1"); }, EINVAL,
         "not an XML name: x y", "<e"},
    };
    for (const Case &c : cases) {
        document d("doc");
        d.root().append_element("before").append_text("kept");
        c.build(d.root());
        FILE *f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        const auto written = d.try_write(f);
        std::string out(static_cast<size_t>(std::ftell(f)), '\0');
        std::rewind(f);
        out.resize(std::fread(&out[0], 1, out.size(), f));
        std::fclose(f);
        ASSERT_FALSE(written) << c.what;
        EXPECT_EQ(written.error().value(), c.err) << c.what << ": " << joined(written.error());
        EXPECT_NE(joined(written.error()).find(c.said), std::string::npos)
            << c.what << ": " << joined(written.error());
        EXPECT_NE(out.find("<before>"), std::string::npos) << c.what << ": " << out;
        EXPECT_NE(out.find("kept"), std::string::npos) << c.what << ": " << out;
        EXPECT_EQ(out.find(c.absent), std::string::npos) << c.what << ": " << out;
        const auto text = d.try_to_string();
        ASSERT_FALSE(text) << c.what;
        EXPECT_EQ(text.error().value(), c.err) << c.what;
    }
}

// ---- Editing ------------------------------------------------------------------

using kitbag::xml::owned_node;

// The names of a node's children, in order ("#text" for texts).
std::vector<std::u16string> names(node n) {
    std::vector<std::u16string> out;
    for (node c : n.children()) {
        out.emplace_back(c.name());
    }
    return out;
}

TEST_F(Xml, SetValueTextAndRename) {
    document d = document::read_string("<a x='1'>one<b/>two<!--c--></a>");
    node a = d.root();
    node first = *a.children().begin();
    first.set_value("uno");
    EXPECT_EQ(first.value(), u"uno");
    a.rename(u"alpha");
    (*a.attributes().begin()).set_value("\xC3\xA9");
    EXPECT_EQ(a.attribute("x"), std::u16string_view(u"\u00e9"));
    EXPECT_NE(d.to_string().find("<alpha x=\"\xC3\xA9\">\n    uno\n    <b/>"), std::string::npos)
        << d.to_string();

    // An element's content becomes the text alone; an empty text leaves none.
    a.set_text("only");
    EXPECT_EQ(names(a), (std::vector<std::u16string>{u"#text"}));
    EXPECT_EQ(a.find("#text")->value(), u"only");
    a.set_text("");
    EXPECT_TRUE(a.children().empty());
    // On a text or a comment, set_text is set_value.
    node t = a.append_text("t");
    t.set_text("changed");
    EXPECT_EQ(t.value(), u"changed");

    auto err = [](const auto &r) { return r ? 0 : r.error().value(); };
    EXPECT_EQ(err(a.try_rename("")), EINVAL);
    EXPECT_EQ(err(a.try_rename("\xFF")), EILSEQ);
    EXPECT_EQ(err(node().try_set_value("v")), EINVAL);
    EXPECT_EQ(err(a.try_set_text("\xFF")), EILSEQ);
    EXPECT_EQ(a.name(), u"alpha");
    EXPECT_EQ(names(a), (std::vector<std::u16string>{u"#text"}));
}

TEST_F(Xml, InsertTakeAndRemove) {
    document d = document::read_string("<r><a/><b><c/></b></r>");
    node r = d.root();
    node a = *r.children().begin();
    node b = *std::next(r.children().begin());
    r.insert_before(b, owned_node::element("new"));
    r.insert_before(a, owned_node::comment("first"));
    r.append(owned_node::text("end"));
    EXPECT_EQ(names(r), (std::vector<std::u16string>{u"#comment", u"a", u"new", u"b", u"#text"}));

    // A node taken out keeps its subtree and can go anywhere, in another
    // document too.
    owned_node taken = r.take_child(b);
    ASSERT_TRUE(taken);
    EXPECT_EQ(names(taken.get()), (std::vector<std::u16string>{u"c"}));
    document other("other");
    other.root().append(std::move(taken));
    EXPECT_FALSE(taken);
    EXPECT_NE(other.to_string().find("<b>\n        <c/>\n    </b>"), std::string::npos) << other.to_string();
    EXPECT_TRUE(r.remove_child(a));
    EXPECT_FALSE(r.remove_child(node()));
    EXPECT_EQ(names(r), (std::vector<std::u16string>{u"#comment", u"new", u"#text"}));

    // Attributes: taken out whole, or removed.
    document e = document::read_string("<e k='v' j='w'/>");
    owned_node k = e.root().take_attribute("k");
    ASSERT_TRUE(k);
    EXPECT_EQ(k.get().value(), u"v");
    EXPECT_FALSE(e.root().take_attribute("k"));
    EXPECT_EQ(e.root().attributes().size(), 1u);
}

// A failed insert leaves the child with its owner, and the tree as it was;
// a tree can never be made to hold itself.
TEST_F(Xml, RefusedInserts) {
    document d = document::read_string("<r><a><b/></a></r>");
    node r = d.root();
    node a = *r.children().begin();
    node b = *a.children().begin();
    auto err = [](const auto &r) { return r ? 0 : r.error().value(); };
    owned_node n = owned_node::element("n");
    EXPECT_EQ(err(r.try_insert_before(b, std::move(n))), EINVAL); // b is a's child, not r's
    ASSERT_TRUE(n);
    EXPECT_EQ(err(r.try_insert_before(node(), owned_node())), EINVAL);
    node text = b.append_text("t");
    EXPECT_EQ(err(text.try_append(std::move(n))), EINVAL);
    document built = document::read_string("<x>t</x>");
    EXPECT_EQ(err((*built.root().children().begin()).try_append(std::move(n))), EINVAL); // a text as read
    ASSERT_TRUE(n);

    // Taken out, a cannot go under b, which it holds.
    owned_node taken = r.take_child(a);
    EXPECT_EQ(err(b.try_append(std::move(taken))), EINVAL);
    ASSERT_TRUE(taken);
    EXPECT_EQ(r.append(std::move(taken)), a);
    EXPECT_EQ(d.to_string(), document::read_string("<r><a><b>t</b></a></r>").to_string());
}

// In a walk, the body may remove or take out the node it stands on, insert
// before it and append: the walk goes on with the node that followed.
TEST_F(Xml, WalkStaysValidWhileEditing) {
    document d = document::read_string("<r><a/><drop/><b/><take/><c/><twice/></r>");
    node r = d.root();
    std::vector<owned_node> kept;
    std::vector<std::u16string> seen;
    for (node c : r.children()) {
        seen.emplace_back(c.name());
        if (c.name() == u"drop") {
            EXPECT_TRUE(r.remove_child(c));
        } else if (c.name() == u"take") {
            kept.push_back(r.take_child(c));
        } else if (c.name() == u"b") {
            r.insert_before(c, owned_node::comment("before b"));
            r.insert_before(c, owned_node::comment("again"));
        } else if (c.name() == u"twice") {
            r.append(owned_node::element("appended"));
            r.remove_child(c);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"a", u"drop", u"b", u"take", u"c", u"twice", u"appended"}));
    EXPECT_EQ(names(r), (std::vector<std::u16string>{u"a", u"#comment", u"#comment", u"b", u"c", u"appended"}));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].get().name(), u"take");

    // The same over attributes.
    document e = document::read_string("<e a='1' b='2' c='3'/>");
    std::vector<std::u16string> attrs;
    for (node at : e.root().attributes()) {
        attrs.emplace_back(at.name());
        e.root().remove_attribute(at.name() == u"a" ? "a" : "none");
    }
    EXPECT_EQ(attrs, (std::vector<std::u16string>{u"a", u"b", u"c"}));
    EXPECT_EQ(e.root().attributes().size(), 2u);
}

// A child taken out of a tree that the C calls made (domnode_new,
// domnode_read, verbatim or not) or that the layer built is a tree of its
// own, released on its own or put into another.
TEST_F(Xml, TakeOutFromEveryMaker) {
    auto read = [](const char *text, unsigned opts) {
        FILE *f = kbtest::open_bytes(text, std::strlen(text));
        domnode *n = domnode_new(nullptr, nullptr);
        EXPECT_GE(domnode_read_opts(n, f, opts), 0);
        std::fclose(f);
        return document::adopt(n);
    };
    domnode *made = domnode_new(u"r", nullptr);
    domnode *sub = domnode_new(u"s", nullptr);
    linkedlist_add(sub->children, domnode_new(u"#text", u"x"));
    linkedlist_add(made->children, sub);
    document built("r");
    built.root().append_element("s").append_element("deep").set_attribute("k", "v");
    document trees[] = {document::adopt(made), read("<r><s k='v'><t/>x</s></r>", 0),
                        read("<!--c--><r> <s><![CDATA[x]]></s> </r>", DOMNODE_VERBATIM),
                        std::move(built)};
    document into("into");
    for (document &t : trees) {
        // The element s, wherever it stands in the tree.
        node holder = t.root().name() == u"#document" ? *t.root().find("r") : t.root();
        std::optional<node> s = holder.find("s");
        ASSERT_TRUE(s);
        owned_node out = holder.take_child(*s);
        ASSERT_TRUE(out);
        EXPECT_FALSE(holder.find("s"));
        into.root().append(std::move(out));
        // What is left of the tree still writes, and is released whole.
        EXPECT_TRUE(t.try_to_string());
    }
    EXPECT_EQ(names(into.root()), (std::vector<std::u16string>{u"s", u"s", u"s", u"s"}));
    // Released on its own, a taken node takes its subtree with it.
    owned_node again = into.root().take_child(*into.root().children().begin());
    again = owned_node();
    EXPECT_EQ(into.root().children().size(), 3u);
    EXPECT_TRUE(into.try_to_string());
}

} // namespace
