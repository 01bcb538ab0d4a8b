// Internal: node construction shared by the tree operations and the XML
// reader, and the reader's context, visible to the tests.
#ifndef KITBAG_SRC_DOMNODE_INTERNAL_H
#define KITBAG_SRC_DOMNODE_INTERNAL_H

#include <cstddef>

#include <kitbag/domnode.h>
#include <kitbag/stack.h>

namespace kb::dom {

// The names of the node kinds that are not elements.
inline constexpr char16_t kText[] = u"#text";
inline constexpr char16_t kComment[] = u"#comment";

// A node with copies of name and value (each may be null); with_lists
// gives it two empty lists, otherwise both stay null. Null on failure with
// a report (see domnode_new); nothing is left behind.
domnode *create(const char16_t *name, const char16_t *value, bool with_lists);

// Equality of two names by collation; a null name equals nothing.
bool same_name(const char16_t *a, const char16_t *b);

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
