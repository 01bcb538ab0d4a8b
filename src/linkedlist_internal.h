// Internal: the linked list record, visible to the modules built on it and
// to the tests that check the position cache.
#ifndef KITBAG_SRC_LINKEDLIST_INTERNAL_H
#define KITBAG_SRC_LINKEDLIST_INTERNAL_H

#include <kitbag/linkedlist.h>

struct node {
    node *next; // following node; null in the last
    void *data; // the caller's pointer, never dereferenced
};

struct cache_entry {
    uint32_t idx; // position of node
    struct node *node; // the node at idx; null when the entry is empty
};

// Invariants: size counts the nodes reachable from first; first and last
// are null exactly when size is 0; an occupied cache entry's node is the
// node at position idx.
struct linkedlist {
    uint32_t max_size;
    uint32_t size;
    node *first;
    node *last;
    cache_entry cache[2];
};

namespace kb {

// Links n, allocated by the caller with malloc and owned by the list from
// then on, in at position 0 with its data already set. Fails with ERANGE
// (reported, n untouched) when the list is full. It lets a caller keep a
// node and its own record in one allocation, with the node first so that
// the list's free of the node releases both.
int linkedlist_push_node(linkedlist *l, node *n);

// Makes *l an empty list holding at most max_size elements (0: no limit),
// as linkedlist_new does, in memory that the caller allocated and releases
// itself: such a list is emptied with linkedlist_clear, never released with
// linkedlist_del. It lets a record and the lists it owns be one allocation.
void linkedlist_init(linkedlist *l, uint32_t max_size);

// Debugging aid, not exported and called by nothing in the library: writes
// "list node <position> n=<node>,data=<data>" to stderr for every node.
void linkedlist_print(const linkedlist *l);

} // namespace kb

#endif
