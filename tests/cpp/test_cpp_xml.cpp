// The XML tree through the layer: documents read from files, streams and
// text, node views and their ranges, search, building, writing, UTF-8 and
// the failures.
#include <cerrno>
#include <string>
#include <vector>

#include "quiet.h"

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
    FILE *in = std::fopen(f.path().c_str(), "r");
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

} // namespace
