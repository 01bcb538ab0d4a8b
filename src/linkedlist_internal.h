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
    uint32_t store;  // one half of the list's node store pointer (linkedlist.cpp)
    list_node *node; // the node at idx; null when the entry is empty
};

} // namespace kb

// Invariants: size counts the nodes reachable from first; first and last
// are null exactly when size is 0; an occupied cache entry's node is the
// node at position idx.
//
// Where the nodes live is the list's own business (linkedlist.cpp): a
// short list mallocs each node, a longer one carves them from slabs that
// the list releases in linkedlist_clear and linkedlist_del. The pointer to
// the slabs is kept in the two words that the cache entries' alignment
// leaves free, so that the record stays at 56 bytes: document nodes hold
// two lists each, by the million.
struct linkedlist {
    uint32_t max_size;
    uint32_t size;
    kb::list_node *first;
    kb::list_node *last;
    kb::cache_entry cache[2];
};

namespace kb {

// Makes *l an empty list holding at most max_size elements (0: no limit),
// as linkedlist_new does, in memory the caller allocated and releases
// itself. linkedlist_clear empties such a list; so does linkedlist_del,
// which never frees the record, so that a caller who deletes a list that
// lives inside another record does no harm.
void linkedlist_init(linkedlist *l, uint32_t max_size);

// Whether *l was made by linkedlist_init, in memory the list does not own.
bool linkedlist_in_place(const linkedlist *l);

// Debugging aid, not exported and called by nothing in the library: writes
// "list node <position> n=<node>,data=<data>" to stderr for every node.
void linkedlist_print(const linkedlist *l);

} // namespace kb

#endif
