// Internal: node construction shared by the tree operations and the XML
// reader, and the reader's context, visible to the tests.
#ifndef KITBAG_SRC_DOMNODE_INTERNAL_H
#define KITBAG_SRC_DOMNODE_INTERNAL_H

#include <cstddef>
#include <cstdlib>

#include <kitbag/domnode.h>
#include <kitbag/stack.h>

#include "alloc.h"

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
enum class lists {
    none,   // both null: attributes, texts and comments as the reader makes them
    inside, // two empty lists in the node's own allocation (element_block)
};

// An element as the library makes it, whatever makes it: the record and
// room for its two lists in one allocation, the record first, so that
// releasing the record releases the lists too. The lists are made there by
// linkedlist_init, so linkedlist_del of one only empties it; a list that a
// caller stores in a field instead is a list of its own, released as such.
struct element_block {
    domnode node;
    linkedlist_space children;
    linkedlist_space attrs;
};

// A node with copies of name and value (each may be null) and its lists as
// `how` says. Null on failure with a report (see domnode_new); nothing is
// left behind.
domnode *create(const char16_t *name, const char16_t *value, lists how);

// Equality of two names by collation; a null name equals nothing.
bool same_name(const char16_t *a, const char16_t *b);

// One element of a walk that must not recurse (a tree may be deeper than
// any thread's stack): the node and the position of its next child.
struct frame {
    domnode *node;
    iter_state it;
};

// The frames of such a walk, the innermost on top. The first ones live in
// the object itself, so that an ordinary tree needs no heap; deeper walks
// grow an array on the heap.
class walk_stack {
public:
    walk_stack() = default;
    walk_stack(const walk_stack &) = delete;
    walk_stack &operator=(const walk_stack &) = delete;
    ~walk_stack() {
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
        frame &f = frames_[size_++];
        f.node = node;
        linkedlist_iterate(node->children, &f.it);
        return true;
    }
    void pop() { --size_; }
    frame &top() { return frames_[size_ - 1]; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    bool grow() {
        frame *bigger = kb::alloc_array<frame>(cap_ * 2);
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

    frame inline_[32];
    frame *frames_ = inline_;
    size_t size_ = 0;
    size_t cap_ = 32;
};

// The next child of f's node, passing over null elements; null at the end
// of the list (or when the node has none).
domnode *next_child(frame &f);

// At most this many entries on the open-element stack, the holder node
// included: 499 elements may be open at once.
inline constexpr uint32_t kOpenMax = 500;

// One read, handed to every expat handler as its user data.
struct read_ctx {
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

#endif
