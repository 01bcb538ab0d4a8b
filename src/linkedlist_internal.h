// Internal: the linked list record, visible to the modules built on it and
// to the tests that check the position cache.
#ifndef KITBAG_SRC_LINKEDLIST_INTERNAL_H
#define KITBAG_SRC_LINKEDLIST_INTERNAL_H

#include <kitbag/linkedlist.h>

namespace kb {

struct ListNode {
    ListNode *next; // following node; null in the last
    void *data;      // the caller's pointer, never dereferenced
};

struct CacheEntry {
    uint32_t idx;    // position of node
    ListNode *node; // the node at idx; null when the entry is empty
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
// not free; the next bit, a list whose nodes come from an arena, to which
// the rest of the word then points; the third, nodes kept in the record.
// The record fits a linkedlist_space (linkedlist.h).
//
// A list's first two nodes live in the record itself, where the cache
// entries would be: a list of up to two elements needs no memory beyond
// its record and no cache (every position is an end). The third element
// moves them out, and the cache starts then.
struct linkedlist {
    uint32_t max_size;
    uint32_t size;
    kb::ListNode *first;
    kb::ListNode *last;
    union {
        kb::CacheEntry cache[2];    // once the nodes live outside the record
        kb::ListNode in_record[2];  // until then
    };
    uintptr_t store;
};

namespace kb {

struct Arena;

// Makes space an empty list, as linkedlist_init does, whose nodes come from
// the arena a: a removed node is not reused, and nothing the list takes
// goes back before the arena is released. A frozen list refuses every
// element (ERANGE, as a full list does). The record must live no longer
// than a (it is meant to live in a).
linkedlist *linkedlist_init_arena(linkedlist_space *space, Arena *a, bool frozen);

// The arena l (which may be null) takes its nodes from, or null.
Arena *linkedlist_arena(const linkedlist *l);

// Whether l (which may be null) takes its nodes from an arena.
inline bool linkedlist_in_arena(const linkedlist *l) { return linkedlist_arena(l) != nullptr; }

// Whether l's nodes live in its record (then the cache entries do not).
bool linkedlist_nodes_in_record(const linkedlist *l);

// Moves every element of from, in order, into the empty list to, without
// allocating; from is left empty. Each record stays where it lives
// (in the caller's memory or not); to keeps its max_size when that holds
// the elements, and takes from's otherwise.
void linkedlist_move(linkedlist *to, linkedlist *from);

} // namespace kb

#endif
