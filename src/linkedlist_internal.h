// Internal: the linked list record, visible to the modules built on it and
// to the tests that check the position cache.
#ifndef KITBAG_SRC_LINKEDLIST_INTERNAL_H
#define KITBAG_SRC_LINKEDLIST_INTERNAL_H

#include <kitbag/linkedlist.h>

namespace kb {

struct list_node {
    list_node *next; // following node; null in the last
    void *data;      // the caller's pointer, never dereferenced
};

struct cache_entry {
    uint32_t idx;    // position of node
    list_node *node; // the node at idx; null when the entry is empty
};

} // namespace kb

// Invariants: size counts the nodes reachable from first; first and last
// are null exactly when size is 0; an occupied cache entry's node is the
// node at position idx.
//
// Where the nodes live is the list's own business (linkedlist.cpp): a
// short list mallocs each node, a longer one carves them from slabs that
// the list releases in linkedlist_clear and linkedlist_del. `store` holds
// the newest slab; its lowest bit (slabs are aligned) marks a record that
// linkedlist_init made in the caller's memory, which linkedlist_del must
// not free. The record fits a linkedlist_space (linkedlist.h).
struct linkedlist {
    uint32_t max_size;
    uint32_t size;
    kb::list_node *first;
    kb::list_node *last;
    kb::cache_entry cache[2];
    uintptr_t store;
};

namespace kb {

// Moves every element of from, in order, to the end of the empty list to,
// without allocating; from is left empty. Each record stays where it lives
// (in the caller's memory or not); to keeps its max_size when that holds
// the elements, and takes from's otherwise.
void linkedlist_move(linkedlist *to, linkedlist *from);

// Debugging aid, not exported and called by nothing in the library: writes
// "list node <position> n=<node>,data=<data>" to stderr for every node.
void linkedlist_print(const linkedlist *l);

} // namespace kb

#endif
