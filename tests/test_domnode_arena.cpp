// Documents read in arena mode: the tree is the one domnode_read makes
// (test_domnode_read.cpp compares them case by case); here, what a caller
// may do with it, the failures, and what comes back when it is released.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <kitbag/domnode.h>

#include "support/capture.h"
#include "support/posix.h"
#include "test_domnode_support.h"

namespace {

using kbtest::line;
using kbtest::dom::add;
using kbtest::dom::attr;
using kbtest::dom::chain;
using kbtest::dom::elem;
using kbtest::dom::leaf;
using kbtest::dom::on_small_stack;
using kbtest::dom::open_source;
using kbtest::dom::show;

class DomArena : public kbtest::Capture {
protected:
    void TearDown() override {
        domnode_doc_del(doc_);
        kbtest::Capture::TearDown();
    }
    domnode *read(const std::string &text) {
        FILE *f = open_source(text);
        doc_ = domnode_doc_read(f);
        fclose(f);
        return domnode_doc_root(doc_);
    }
    // The document as domnode_write gives it.
    static std::string written(domnode *n) {
        kbtest::MemoryOut sink;
        EXPECT_EQ(domnode_write(n, sink.stream()), 0);
        return sink.take();
    }
    domnode_doc *doc_ = nullptr;
};

const char *const kDoc = "<a x='1' y='2'><b k='v'>text</b><!-- note --><c/>tail</a>";

// Nodes of the document and nodes of the caller's, taken out, put in,
// replaced and released in every way: the sanitizer's checks see that
// nothing of the arena is freed on its own and that the caller's nodes are
// released with the document.
TEST_F(DomArena, EditsKeepEveryNodeWithItsOwner) {
    domnode *a = read(kDoc);
    ASSERT_NE(a, nullptr);
    domnode *b = domnode_search(a, u"b");
    ASSERT_NE(b, nullptr);

    // A node taken out by the list calls stays the document's: deleting it
    // does nothing, and it can be put back.
    auto *c = static_cast<domnode *>(linkedlist_remove(a->children, 2));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(show(c), "\"c\"=~");
    domnode_del(c);
    EXPECT_EQ(linkedlist_add(b->children, c), 0);

    // domnode_attrs_remove gives a copy of the caller's own.
    domnode *x = domnode_attrs_remove(a->attrs, u"x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(show(x), "\"x\"=\"1\"");
    domnode_del(x);

    // The caller's nodes go in: a replacing attribute, a subtree holding a
    // node of the document, and a list of the caller's in place of one of
    // the document's.
    ASSERT_EQ(domnode_attrs_put(a->attrs, domnode_new(u"y", u"3")), 0);
    domnode *mine = add(a, elem(u"mine"));
    attr(mine, u"m", u"1");
    add(mine, static_cast<domnode *>(linkedlist_remove(b->children, 0)));
    linkedlist_del(b->attrs, domnode_del);
    b->attrs = linkedlist_new(0);
    attr(b, u"k2", u"v2");

    EXPECT_EQ(show(a), "\"a\"=~[\"y\"=\"3\" ]{\"b\"=~[\"k2\"=\"v2\" ]{\"c\"=~ } \"#comment\"=\"note\" "
                       "\"#text\"=\"tail\" \"mine\"=~[\"m\"=\"1\" ]{\"#text\"=\"text\" } }");
    const std::string out = written(a);
    EXPECT_EQ(out.substr(out.find("<a")), "<a y=\"3\">\n    <b k2=\"v2\">\n        <c/>\n    </b>\n"
                                          "    <!--note-->\n    tail\n    <mine m=\"1\">\n"
                                          "        text\n    </mine>\n</a>\n");
    // Deleting the document's element does nothing either; the document
    // releases everything.
    domnode_del(a);
    EXPECT_TRUE(lines().empty());
}

// The leaves have no children and an attribute list that takes nothing,
// so no node can hang below a text; the lists of elements take nodes as
// any list does.
TEST_F(DomArena, LeavesTakeNoNodes) {
    domnode *a = read(kDoc);
    auto *text = static_cast<domnode *>(linkedlist_get(a->children, 1));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(show(text), "\"#comment\"=\"note\"");
    domnode *n = elem(u"n");
    EXPECT_EQ(text->children, nullptr);
    EXPECT_EQ(linkedlist_add(text->attrs, n), -1);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(lines(), std::vector<std::string>{line(ERANGE, ": size=0,max_size=0")});
    // Emptying it leaves it as it was: it still takes nothing.
    linkedlist_clear(text->attrs, domnode_del);
    linkedlist_del(text->attrs, domnode_del);
    EXPECT_EQ(linkedlist_add(text->attrs, n), -1);
    domnode_del(n);
    clear_lines();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(linkedlist_add(a->children, elem(u"more")), 0);
    }
    EXPECT_EQ(linkedlist_size(a->children), 1004u);
}

// The caller's subtrees are released with the document at any depth,
// without memory.
TEST_F(DomArena, DeepSubtreesOfTheCallersAreReleased) {
    domnode *a = read(kDoc);
    domnode *bottom = nullptr;
    add(a, chain(100000, &bottom));
    add(bottom, leaf(u"#text", u"deep"));
    on_small_stack(256 << 10, [&] {
        domnode_doc_del(doc_);
        doc_ = nullptr;
    });
    EXPECT_TRUE(lines().empty());
}

// Element and attribute names are kept once each, however many distinct
// names a document has (past the number kept in the table, they are
// copied): the tree is the one domnode_read makes.
TEST_F(DomArena, ManyNamesReadAsWritten) {
    std::string text = "<root>";
    for (int i = 0; i < 40000; ++i) {
        text += "<e" + std::to_string(i % 500) + " a" + std::to_string(i) + "='v' b='w'/>";
    }
    text += "<e1 b='x'/></root>";
    domnode *root = read(text);
    ASSERT_NE(root, nullptr);
    domnode *heap = domnode_new(nullptr, nullptr);
    FILE *f = open_source(text);
    ASSERT_GT(domnode_read(heap, f), 0);
    fclose(f);
    EXPECT_EQ(show(root), show(heap));
    domnode_del(heap);
    // The same name, kept once.
    const auto *first = static_cast<domnode *>(linkedlist_get(root->children, 1));
    const auto *last = static_cast<domnode *>(linkedlist_get_last(root->children));
    EXPECT_EQ(first->name, last->name);
    EXPECT_TRUE(lines().empty());
}

// domnode_set_name and domnode_set_value change a string of any node: of
// the document's from its arena (a shared name is not written into), of
// the heap's by malloc and free; domnode_in_doc tells them apart.
TEST_F(DomArena, StringsAreReplacedByTheNodesRule) {
    domnode *a = read("<a><b x='1'/><b x='2'/>text</a>");
    domnode *mine = add(a, elem(u"mine"));
    auto *b1 = static_cast<domnode *>(linkedlist_get(a->children, 0));
    auto *b2 = static_cast<domnode *>(linkedlist_get(a->children, 1));
    auto *text = static_cast<domnode *>(linkedlist_get(a->children, 2));
    EXPECT_EQ(domnode_in_doc(b1) + domnode_in_doc(text) + domnode_in_doc(a), 3);
    EXPECT_EQ(domnode_in_doc(mine) + domnode_in_doc(nullptr), 0);
    EXPECT_EQ(b1->name, b2->name); // one name, kept once
    EXPECT_EQ(domnode_set_name(b1, u"c"), 0);
    EXPECT_EQ(domnode_set_value(text, u"new"), 0);
    EXPECT_EQ(domnode_set_value(static_cast<domnode *>(linkedlist_get(b2->attrs, 0)), nullptr), 0);
    EXPECT_EQ(domnode_set_name(mine, u"yours"), 0);
    EXPECT_EQ(domnode_set_value(mine, u"v"), 0);
    EXPECT_EQ(show(a), "\"a\"=~{\"c\"=~[\"x\"=\"1\" ] \"b\"=~[\"x\"=~ ] \"#text\"=\"new\" \"yours\"=\"v\" }");
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(domnode_set_name(nullptr, u"x"), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), std::vector<std::string>{line(EINVAL, ": this=NULL")});
}

TEST_F(DomArena, Failures) {
    EXPECT_EQ(domnode_doc_read(nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(domnode_doc_load(nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(domnode_doc_root(nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), (std::vector<std::string>{line(EINVAL, ": stream=NULL"), line(EINVAL, ": path=NULL"),
                                                 line(EINVAL, ": doc=NULL")}));
    domnode_doc_del(nullptr);
    clear_lines();
    EXPECT_EQ(domnode_doc_load("/nonexistent/doc.xml"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(lines(), (std::vector<std::string>{line(ENOENT, ": /nonexistent/doc.xml")}));

    const std::string dir = kbtest::make_temp_dir("kitbag_arena_");
    ASSERT_NE(dir, "");
    const std::string path = dir + "/doc.xml";
    FILE *out = fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(fwrite(kDoc, 1, strlen(kDoc), out), strlen(kDoc));
    fclose(out);
    clear_lines();
    doc_ = domnode_doc_load(path.c_str());
    remove(path.c_str());
    remove(dir.c_str());
    ASSERT_NE(doc_, nullptr);
    EXPECT_EQ(show(domnode_doc_root(doc_)), "\"a\"=~[\"x\"=\"1\" \"y\"=\"2\" ]{\"b\"=~[\"k\"=\"v\" ]"
                                            "{\"#text\"=\"text\" } \"#comment\"=\"note\" \"c\"=~ "
                                            "\"#text\"=\"tail\" }");
    EXPECT_TRUE(lines().empty());
}

} // namespace
