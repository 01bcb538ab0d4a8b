// Document nodes: construction, release, attribute lists and search.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include <kitbag/domnode.h>

#include "domnode_internal.h"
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
using kbtest::dom::items;
using kbtest::dom::leaf;
using kbtest::dom::on_small_stack;
using kbtest::dom::show;
using kbtest::dom::str;
using kbtest::dom::u16;

class DomNode : public kbtest::Capture {};

TEST_F(DomNode, NewCopiesStringsAndMakesEmptyLists) {
    char16_t name[] = u"item";
    domnode *n = domnode_new(name, nullptr);
    ASSERT_NE(n, nullptr);
    name[0] = u'X';
    EXPECT_EQ(str(n->name), u"item");
    EXPECT_EQ(n->value, nullptr);
    ASSERT_NE(n->children, nullptr);
    ASSERT_NE(n->attrs, nullptr);
    EXPECT_TRUE(linkedlist_is_empty(n->children));
    EXPECT_TRUE(linkedlist_is_empty(n->attrs));
    domnode_del(n);

    n = domnode_new(nullptr, nullptr);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->name, nullptr);
    EXPECT_EQ(n->value, nullptr);
    EXPECT_NE(n->children, nullptr);
    EXPECT_NE(n->attrs, nullptr);
    domnode_del(n);

    n = kb::dom::create(u"#text", u"hi", kb::dom::Lists::none);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->children, nullptr);
    EXPECT_EQ(n->attrs, nullptr);
    domnode_del(n);
    EXPECT_TRUE(lines().empty());
}

TEST_F(DomNode, DelReleasesTheWholeSubtree) {
    domnode_del(nullptr);
    domnode *root = elem(u"root");
    domnode *a = add(root, elem(u"a"));
    attr(a, u"id", u"1");
    domnode *b = add(a, elem(u"b"));
    attr(b, u"k", u"v");
    add(b, leaf(u"#text", u"deep"));
    add(root, leaf(u"#comment", u"c"));
    // A null element in a list is tolerated.
    linkedlist_add(root->children, nullptr);
    domnode_del(root); // the leak checker of the asan build sees the rest
    EXPECT_TRUE(lines().empty());
}

TEST_F(DomNode, PutAppendsReplacesInPlaceAndKeepsOrder) {
    domnode *el = elem(u"e");
    ASSERT_EQ(domnode_attrs_put(el->attrs, domnode_new(u"id", u"1")), 0);
    ASSERT_EQ(domnode_attrs_put(el->attrs, domnode_new(u"class", u"c")), 0);
    ASSERT_EQ(domnode_attrs_put(el->attrs, domnode_new(u"lang", u"en")), 0);
    // Replacing the middle one: the old node is released, the new one
    // takes its place.
    domnode *id2 = domnode_new(u"class", u"d");
    ASSERT_EQ(domnode_attrs_put(el->attrs, id2), 0);
    EXPECT_EQ(show(el), "\"e\"=~[\"id\"=\"1\" \"class\"=\"d\" \"lang\"=\"en\" ]");
    EXPECT_EQ(items(el->attrs)[1], id2);
    // Putting the same node again changes nothing (and frees nothing).
    ASSERT_EQ(domnode_attrs_put(el->attrs, id2), 0);
    EXPECT_EQ(linkedlist_size(el->attrs), 3u);
    EXPECT_EQ(str(id2->value), u"d");
    // Case matters.
    ASSERT_EQ(domnode_attrs_put(el->attrs, domnode_new(u"ID", u"2")), 0);
    EXPECT_EQ(linkedlist_size(el->attrs), 4u);
    domnode_del(el);
    EXPECT_TRUE(lines().empty());
}

TEST_F(DomNode, PutRefusesMissingArgumentsAndValues) {
    domnode *el = elem(u"e");
    domnode *nv = domnode_new(u"x", nullptr);
    domnode *ok = domnode_new(u"y", u"1");
    struct Case {
        linkedlist *attrs;
        domnode *attr;
    } cases[] = {{el->attrs, nv}, {nullptr, ok}, {el->attrs, nullptr}};
    for (const Case &c : cases) {
        clear_lines();
        errno = 0;
        EXPECT_EQ(domnode_attrs_put(c.attrs, c.attr), -1);
        EXPECT_EQ(errno, EINVAL);
        ASSERT_EQ(lines().size(), 1u);
        EXPECT_EQ(lines()[0], line(EINVAL, ": attrs=%p,attr=%p", static_cast<void *>(c.attrs),
                                   static_cast<void *>(c.attr)));
    }
    EXPECT_TRUE(linkedlist_is_empty(el->attrs));
    domnode_del(nv);
    domnode_del(ok);
    domnode_del(el);
}

TEST_F(DomNode, GetAndRemove) {
    domnode *el = elem(u"e");
    domnode *id = attr(el, u"id", u"1");
    domnode *cl = attr(el, u"class", u"c");
    EXPECT_EQ(domnode_attrs_get(el->attrs, u"class"), cl);
    EXPECT_EQ(domnode_attrs_get(el->attrs, u"id"), id);
    errno = 0;
    EXPECT_EQ(domnode_attrs_get(el->attrs, u"Id"), nullptr);
    EXPECT_EQ(domnode_attrs_get(el->attrs, u"i"), nullptr);
    EXPECT_EQ(domnode_attrs_remove(el->attrs, u"none"), nullptr);
    EXPECT_EQ(errno, 0);
    EXPECT_TRUE(lines().empty());

    EXPECT_EQ(domnode_attrs_remove(el->attrs, u"id"), id);
    EXPECT_EQ(domnode_attrs_get(el->attrs, u"id"), nullptr);
    EXPECT_EQ(domnode_attrs_remove(el->attrs, u"id"), nullptr);
    EXPECT_EQ(items(el->attrs), std::vector<domnode *>{cl});
    domnode_del(id);
    EXPECT_TRUE(lines().empty());

    const char16_t *names[] = {u"", nullptr};
    for (const char16_t *name : names) {
        for (auto fn : {domnode_attrs_get, domnode_attrs_remove}) {
            clear_lines();
            errno = 0;
            EXPECT_EQ(fn(el->attrs, name), nullptr);
            EXPECT_EQ(errno, EINVAL);
            EXPECT_EQ(lines(), std::vector<std::string>{line(
                                   EINVAL, ": atts=%p,name=%p", static_cast<void *>(el->attrs),
                                   static_cast<const void *>(name))});
        }
    }
    clear_lines();
    EXPECT_EQ(domnode_attrs_get(nullptr, u"id"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines().size(), 1u);
    domnode_del(el);
}

// The search looks at a node's children, then its attributes, then into
// each child's subtree in turn.
TEST_F(DomNode, SearchOrder) {
    // x (attribute id) and y (child element id): the attribute one level
    // down comes before the element two levels down.
    domnode *top = elem(u"top");
    domnode *x = add(top, elem(u"x"));
    domnode *x_id = attr(x, u"id", u"1");
    domnode *y = add(top, elem(u"y"));
    add(y, elem(u"id"));
    EXPECT_EQ(domnode_search(top, u"id"), x_id);

    // Own children before own attributes.
    domnode *top_k = attr(top, u"k", u"a");
    domnode *k_el = add(top, elem(u"k"));
    EXPECT_EQ(domnode_search(top, u"k"), k_el);
    linkedlist_remove_last(top->children);
    domnode_del(k_el);
    EXPECT_EQ(domnode_search(top, u"k"), top_k);

    // The first child's whole subtree before the second child's.
    domnode *deep = add(add(add(x, elem(u"p")), elem(u"q")), elem(u"z"));
    add(y, elem(u"z"));
    EXPECT_EQ(domnode_search(top, u"z"), deep);

    // The node itself is not compared; text and comment nodes are found by
    // their kind names, in search order.
    EXPECT_EQ(domnode_search(top, u"top"), nullptr);
    domnode *inner = add(top, elem(u"top"));
    EXPECT_EQ(domnode_search(top, u"top"), inner);
    domnode *t1 = add(y, leaf(u"#text", u"one"));
    add(top, leaf(u"#comment", u"c"));
    EXPECT_EQ(domnode_search(top, u"#text"), t1);
    domnode *t0 = add(x, leaf(u"#text", u"zero"));
    EXPECT_EQ(domnode_search(top, u"#text"), t0);

    // Nameless nodes and nodes without lists are passed over.
    add(top, domnode_new(nullptr, nullptr));
    add(top, kb::dom::create(u"leaf", nullptr, kb::dom::Lists::none));
    errno = 0;
    EXPECT_EQ(domnode_search(top, u"absent"), nullptr);
    EXPECT_EQ(errno, 0);
    EXPECT_TRUE(lines().empty());

    EXPECT_EQ(domnode_search(nullptr, u"x"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(domnode_search(top, nullptr), nullptr);
    EXPECT_EQ(lines().size(), 2u);
    domnode_del(top);
}

TEST_F(DomNode, NewAllocationFailures) {
    kbtest::alloc_sweep([&] {
        clear_lines();
        errno = 0;
        domnode *n = domnode_new(u"name", u"value");
        if (n == nullptr) {
            EXPECT_EQ(errno, ENOMEM);
            ASSERT_FALSE(lines().empty());
            EXPECT_EQ(lines()[0], line(ENOMEM));
        } else {
            EXPECT_EQ(str(n->name), u"name");
            EXPECT_EQ(str(n->value), u"value");
        }
        domnode_del(n);
    });
}

// The record and the two copies report the allocator's failure themselves;
// the lists are part of the record, so domnode_new makes three allocations
// in all.
TEST_F(DomNode, NewReportsEachAllocationFailure) {
    for (unsigned n : {1u, 2u, 3u}) { // the record, the name, the value
        SCOPED_TRACE(n);
        clear_lines();
        errno = 0;
        kbtest::alloc_fail_at(n);
        EXPECT_EQ(domnode_new(u"name", u"value"), nullptr);
        EXPECT_TRUE(kbtest::alloc_fail_hit());
        kbtest::alloc_disarm();
        EXPECT_EQ(errno, ENOMEM);
        EXPECT_EQ(lines(), std::vector<std::string>{line(ENOMEM)});
    }
    kbtest::alloc_fail_at(4);
    domnode *n = domnode_new(u"name", u"value");
    EXPECT_FALSE(kbtest::alloc_fail_hit());
    kbtest::alloc_disarm();
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(linkedlist_is_empty(n->children) && linkedlist_is_empty(n->attrs));
    domnode_del(n);
}

// Every element node, whatever made it, holds its lists the same way:
// deleting one of them only empties it, and the node stays whole. (A read
// once gave the node read into lists that the delete freed, so the next
// use of the field read freed memory and domnode_del freed it again.)
TEST_F(DomNode, DeletingAListOfAnyMakersNodeOnlyEmptiesIt) {
    const std::string doc = "<a x='1'><b y='2'><c/></b><c/></a>";
    const struct {
        const char *maker;
        bool read;            // made by domnode_read of doc, else by domnode_new
        const char16_t *pick; // the element below the one made, if any
    } cases[] = {
        {"domnode_new", false, nullptr},
        {"domnode_read, the node read into", true, nullptr},
        {"domnode_read, an element inside", true, u"b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.maker);
        domnode *top = domnode_new(c.read ? nullptr : u"a", nullptr);
        if (c.read) {
            FILE *f = kbtest::dom::open_source(doc);
            EXPECT_EQ(domnode_read(top, f), static_cast<int>(doc.size()));
            fclose(f);
        }
        domnode *n = c.pick == nullptr ? top : domnode_search(top, c.pick);
        ASSERT_NE(n, nullptr);
        linkedlist *const attrs = n->attrs;
        linkedlist *const children = n->children;
        linkedlist_del(n->attrs, domnode_del);
        EXPECT_EQ(n->attrs, attrs);
        EXPECT_EQ(linkedlist_size(n->attrs), 0u);
        linkedlist_del(n->children, domnode_del);
        EXPECT_EQ(linkedlist_size(n->children), 0u);
        EXPECT_EQ(n->children, children);
        // Still the node's lists: they take new elements, and domnode_del
        // releases them once.
        attr(n, u"z", u"9");
        add(n, elem(u"d"));
        EXPECT_EQ(show(n).substr(show(n).find('=')), "=~[\"z\"=\"9\" ]{\"d\"=~ }");
        domnode_del(top);
    }
    EXPECT_TRUE(lines().empty());
}

// A list that a caller puts in place of a node's own is released with the
// node, as every list it owns is; the node's own lists stay in it.
TEST_F(DomNode, ListsPutInPlaceAreReleased) {
    domnode *el = elem(u"e");
    attr(el, u"old", u"1"); // in the node's own attrs, which the caller empties first
    domnode_del(domnode_attrs_remove(el->attrs, u"old"));
    el->attrs = linkedlist_new(0);
    domnode_attrs_put(el->attrs, domnode_new(u"new", u"2"));
    add(el, leaf(u"#text", u"t"));
    domnode_del(el); // the leak checker of the asan build sees the rest

    // A record that the library made without lists, given lists later.
    domnode *leaf_node = kb::dom::create(u"x", u"v", kb::dom::Lists::none);
    leaf_node->children = linkedlist_new(0);
    linkedlist_add(leaf_node->children, elem(u"under"));
    domnode_del(leaf_node);

    // A node read into keeps working across reads: its own lists, then
    // those of the document element, each released once.
    domnode *n = elem(u"n");
    for (const char *doc : {"<a><b/></a>", "<c x=\"1\">t</c>"}) {
        FILE *f = kbtest::open_bytes(doc, strlen(doc));
        EXPECT_EQ(domnode_read(n, f), static_cast<int>(strlen(doc)));
        fclose(f);
    }
    EXPECT_EQ(show(n), "\"c\"=~[\"x\"=\"1\" ]{\"#text\"=\"t\" }");
    domnode_del(n);
    EXPECT_TRUE(lines().empty());
}

// Code written for nodes whose lists were allocated apart deletes a node's
// list and puts another (or none) in its place; the node's own lists live
// inside its allocation, so the delete only empties them.
TEST_F(DomNode, DeletingANodesOwnListOnlyEmptiesIt) {
    domnode *el = elem(u"e");
    add(el, leaf(u"#text", u"t"));
    attr(el, u"a", u"1");
    linkedlist_del(el->children, domnode_del);
    el->children = nullptr;
    linkedlist_del(el->attrs, domnode_del);
    el->attrs = linkedlist_new(0);
    attr(el, u"b", u"2");
    EXPECT_EQ(show(el), "\"e\"=~[\"b\"=\"2\" ]");
    domnode_del(el); // the asan build's leak checker and the allocator see the rest
    EXPECT_TRUE(lines().empty());
}

// A put that needs a node the list has no room for fails and leaves the
// attribute with the caller. A replacing put takes the node of the one it
// replaces, so it needs no memory and cannot fail so.
TEST_F(DomNode, PutAllocationFailureLeavesTheAttributeToTheCaller) {
    for (bool replacing : {false, true}) {
        SCOPED_TRACE(replacing);
        domnode *el = elem(u"e");
        attr(el, u"a", u"1");
        attr(el, u"b", u"2");
        domnode *a = domnode_new(replacing ? u"a" : u"c", u"3");
        clear_lines();
        errno = 0;
        kbtest::alloc_fail_at(1);
        EXPECT_EQ(domnode_attrs_put(el->attrs, a), replacing ? 0 : -1);
        EXPECT_EQ(kbtest::alloc_fail_hit(), !replacing);
        kbtest::alloc_disarm();
        if (replacing) {
            EXPECT_EQ(domnode_attrs_get(el->attrs, u"a"), a);
            EXPECT_TRUE(lines().empty());
        } else {
            EXPECT_EQ(errno, ENOMEM);
            EXPECT_EQ(lines(), std::vector<std::string>{line(ENOMEM)});
            EXPECT_EQ(domnode_attrs_get(el->attrs, a->name), nullptr);
            domnode_del(a);
        }
        EXPECT_EQ(linkedlist_size(el->attrs), 2u);
        domnode_del(el);
    }
}

// Trees far deeper than any stack: release and search walk without
// recursion, so a thread with a small stack takes 150,000 levels.
TEST_F(DomNode, DeepTreesOnASmallStack) {
    domnode *bottom = nullptr;
    domnode *root = chain(150000, &bottom);
    domnode *id = attr(bottom, u"id", u"1");
    add(bottom, leaf(u"#text", u"deep"));
    on_small_stack(256 << 10, [&] {
        EXPECT_EQ(domnode_search(root, u"id"), id);
        EXPECT_EQ(domnode_search(root, u"absent"), nullptr);
        domnode_del(root); // all of it: see the asan build
    });
    EXPECT_TRUE(lines().empty());

    // Deeper than the frames a walk keeps on the stack, the search order
    // holds: the first child's whole subtree before the second child.
    root = elem(u"top");
    add(root, chain(100, &bottom));
    domnode *deep = add(bottom, elem(u"z"));
    add(add(root, elem(u"second")), elem(u"z"));
    EXPECT_EQ(domnode_search(root, u"z"), deep);
    domnode_del(root);
}

// A search deeper than the frames it keeps on the stack needs memory: when
// it gets none, it fails with ENOMEM and a report rather than give a wrong
// "not found".
TEST_F(DomNode, SearchWithoutWalkMemoryFails) {
    domnode *bottom = nullptr;
    domnode *root = chain(100, &bottom);
    domnode *id = attr(bottom, u"id", u"1");
    const unsigned failures = kbtest::alloc_sweep([&] {
        clear_lines();
        errno = 0;
        domnode *found = domnode_search(root, u"id");
        if (found == nullptr) {
            EXPECT_EQ(errno, ENOMEM);
            EXPECT_EQ(lines(), std::vector<std::string>{line(ENOMEM)});
        } else {
            EXPECT_EQ(found, id);
            EXPECT_TRUE(lines().empty());
        }
    });
    EXPECT_GT(failures, 0u);
    domnode_del(root);
}

} // namespace
