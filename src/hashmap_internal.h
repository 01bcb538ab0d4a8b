// Internal: the hash map records, visible to the tests that check the
// buckets, and the pointer hash.
#ifndef KITBAG_SRC_HASHMAP_INTERNAL_H
#define KITBAG_SRC_HASHMAP_INTERNAL_H

#include <kitbag/hashmap.h>
#include <kitbag/linkedlist.h>

#include "linkedlist_internal.h"

// One entry, owned by the map.
struct hashmap_entry {
    uint32_t hash; // hash_fn(key), computed once when put
    void *key;     // the caller's key
    void *data;    // the caller's data, never null
};

// An entry and the bucket node that holds it (link.data points to entry),
// made by one allocation: a put costs one malloc and a get follows one
// pointer per entry. The node comes first, so the list's free of the node
// releases the entry with it.
struct hashmap_node {
    node link;
    hashmap_entry entry;
};

// Invariants: an entry lies in bucket hash % table_size; a bucket, once
// made, stays until hashmap_del, even when empty; the newest entry of a
// bucket is its first element; count is the number of entries.
struct hashmap {
    ::hash_fn hash_fn;        // never null: identity_hash when none given
    compar_fn compar;         // null: equal hashes (or pointers) are one key
    dispose_fn key_dispose;   // may be null
    dispose_fn data_dispose;  // may be null
    uint32_t count;
    uint32_t table_size;      // buckets, and the capacity of each bucket
    linkedlist **table;       // table_size buckets, null until first used
    uint64_t bucket_magic;    // UINT64_MAX / table_size + 1: see kb::bucket_of
};

namespace kb {

// The hash of a map made without hash_fn. Keys are then told apart by
// pointer identity, so this only has to spread them: it mixes all 64 bits,
// because the low bits of aligned heap pointers are constant and their
// high bits nearly so.
uint32_t identity_hash(const void *key);

// The comparison a map made by hashmap_new with hash_string gets: keys are
// NUL-terminated strings, and two different strings are two keys even when
// their hashes collide.
int string_compar(const void *stored, const void *key);

// hash % table_size without a division (Lemire's remainder by a 64-bit
// reciprocal, exact for every 32-bit hash and table size): every put, get
// and remove takes one, and a 32-bit division costs more than the rest of
// a short bucket walk.
inline uint32_t bucket_of(const hashmap *h, uint32_t hash) {
    __extension__ typedef unsigned __int128 u128;
    const uint64_t low = h->bucket_magic * hash;
    return static_cast<uint32_t>((static_cast<u128>(low) * h->table_size) >> 64);
}

} // namespace kb

#endif
