// Internal: node construction shared by the tree operations and the XML
// reader, and the reader's context, visible to the tests.
#ifndef KITBAG_SRC_DOMNODE_INTERNAL_H
#define KITBAG_SRC_DOMNODE_INTERNAL_H

#include <cstddef>
#include <cstdlib>

#include <kitbag/domnode.h>
#include <kitbag/stack.h>

struct domnode_doc;

#include "alloc.h"
#include "arena.h"
#include "linkedlist_internal.h"

namespace kb::dom {

// The names of the node kinds that are not elements.
inline constexpr char16_t kText[] = u"#text";
inline constexpr char16_t kComment[] = u"#comment";
// The kinds that only a verbatim read makes (and that the writer takes
// from any tree).
inline constexpr char16_t kCdata[] = u"#cdata-section";
inline constexpr char16_t kPi[] = u"#processing-instruction";
inline constexpr char16_t kDoctype[] = u"#doctype";
inline constexpr char16_t kDocument[] = u"#document";
inline constexpr char16_t kEntityRef[] = u"#entity-reference";

// How a new node gets its lists.
enum class Lists {
    none,   // both null: attributes, texts and comments as the reader makes them
    inside, // two empty lists in the node's own allocation (element_block)
};

// An element as the library makes it, whatever makes it: the record and
// room for its two lists in one allocation, the record first, so that
// releasing the record releases the lists too. The lists are made there by
// linkedlist_init, so linkedlist_del of one only empties it; a list that a
// caller stores in a field instead is a list of its own, released as such.
struct ElementBlock {
    domnode node;
    linkedlist_space children;
    linkedlist_space attrs;
};

// A node with copies of name and value (each may be null) and its lists as
// `how` says. Null on failure with a report (see domnode_new); nothing is
// left behind.
domnode *create(const char16_t *name, const char16_t *value, Lists how);

// The names of an arena's elements and attributes, each kept once: a
// document repeats a few names many times. The table lives in the arena;
// a name is looked up by its units.
struct NameTable {
    struct Slot {
        const char16_t *name; // null: free
        uint32_t hash;
        uint32_t units;
    };
    Slot *slots;  // cap of them; null before the first name
    uint32_t cap; // a power of 2
    uint32_t used;
};

// Where the nodes and strings of a read come from, so that the reader's
// handlers make everything through one interface: the heap (a tree that
// domnode_del releases, every string malloc'ed), or a document's arena (a
// tree that goes back whole with the document; see domnode_doc_read).
// A node call returns null after its report when memory runs out; name()
// reports nothing (errno ENOMEM), for its caller reports it.
class Maker {
public:
    Maker() = default;
    // Nodes and strings from a, the leaves' attribute lists all frozen
    // (empty for ever), names and kinds kept once in names.
    Maker(Arena *a, linkedlist *frozen, NameTable *names) : arena_(a), frozen_(frozen), names_(names) {}

    // An element named name, with two empty lists.
    domnode *element(const char16_t *name);
    // A leaf of the given kind ("#text", "#comment", ...) holding a copy of
    // value, without children.
    domnode *leaf(const char16_t *kind, const char16_t *value);
    // A copy of the n units at s, with a NUL after them, for an attribute
    // name; attribute() takes it over.
    char16_t *name(const char16_t *s, size_t n);
    // An attribute named name (from this->name; released here when this
    // fails) holding a copy of value, without children.
    domnode *attribute(char16_t *name, const char16_t *value);
    // Gives back a name from this->name that no attribute took.
    void drop_name(char16_t *name) {
        if (arena_ == nullptr) {
            free(name);
        }
    }

private:
    char16_t *copy(const char16_t *s, size_t n);
    char16_t *intern(const char16_t *s, size_t n);
    domnode *record();

    Arena *arena_ = nullptr;
    linkedlist *frozen_ = nullptr;
    NameTable *names_ = nullptr;
};

// Whether n (not null) lives in a document's arena: domnode_del leaves such
// a node alone, for its memory goes back with the document. An element of
// the arena has its lists there; a leaf has no children and the frozen
// list for attributes.
inline bool in_arena(const domnode *n) {
    return linkedlist_in_arena(n->attrs) || linkedlist_in_arena(n->children);
}

// A new document of no tree, its arena empty; null with a report.
domnode_doc *new_doc();

// Equality of two names by collation; a null name equals nothing.
bool same_name(const char16_t *a, const char16_t *b);

// One element of a walk that must not recurse (a tree may be deeper than
// any thread's stack): the node and the position of its next child.
struct Frame {
    domnode *node;
    iter_state it;
};

// The frames of such a walk, the innermost on top. The first ones live in
// the object itself, so that an ordinary tree needs no heap; deeper walks
// grow an array on the heap.
class WalkStack {
public:
    WalkStack() = default;
    WalkStack(const WalkStack &) = delete;
    WalkStack &operator=(const WalkStack &) = delete;
    ~WalkStack() {
        if (frames_ != inline_) {
            free(frames_);
        }
    }

    // Puts node on top, its children to be walked from the first. False,
    // with errno ENOMEM and nothing reported, when the array cannot grow.
    bool push(domnode *node) {
        if (size_ == cap_ && !grow()) {
            return false;
        }
        Frame &f = frames_[size_++];
        f.node = node;
        linkedlist_iterate(node->children, &f.it);
        return true;
    }
    void pop() { --size_; }
    Frame &top() { return frames_[size_ - 1]; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    bool grow() {
        Frame *bigger = kb::alloc_array<Frame>(cap_ * 2);
        if (bigger == nullptr) {
            return false;
        }
        for (size_t i = 0; i < size_; ++i) {
            bigger[i] = frames_[i];
        }
        if (frames_ != inline_) {
            free(frames_);
        }
        frames_ = bigger;
        cap_ *= 2;
        return true;
    }

    Frame inline_[32];
    Frame *frames_ = inline_;
    size_t size_ = 0;
    size_t cap_ = 32;
};

// The next child of f's node, passing over null elements; null at the end
// of the list (or when the node has none).
domnode *next_child(Frame &f);

// At most this many entries on the open-element stack, the holder node
// included: 499 elements may be open at once.
inline constexpr uint32_t kOpenMax = 500;

// One read, handed to every expat handler as its user data.
struct ReadCtx {
    Maker make;         // where nodes and strings come from
    char16_t *conv_buf; // converted text; null at the start, only grows
    size_t conv_units;  // capacity of conv_buf in units, its NUL included
    stack *open_stack;  // the holder at the bottom, the innermost open
                        // element at the top
    int error;          // errno of the first failure in a handler; 0 if none
    size_t text_len;    // units of character data gathered in conv_buf and
                        // not yet made into a node (0 while none is pending)
    size_t events;      // handler calls so far (see the read loop)
};

} // namespace kb::dom

// A document read in arena mode: the tree and the memory it lives in.
struct domnode_doc {
    kb::Arena arena;         // every node, list, list node and string of the read
    domnode *root;           // the document element
    linkedlist *frozen;      // the attribute list of every leaf, empty for ever,
    linkedlist_space room;   // made here
    kb::dom::NameTable names; // the names of the read, each kept once
};

#endif
