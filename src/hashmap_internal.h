// Internal: the hash map records, visible to the tests that check the
// buckets, and the hashes.
#ifndef KITBAG_SRC_HASHMAP_INTERNAL_H
#define KITBAG_SRC_HASHMAP_INTERNAL_H

#include <kitbag/hashmap.h>

namespace kb {

// One entry, owned by the map. A bucket is a chain of entries through
// next, newest first; the first entry of each bucket lies in the table
// itself (a null key marks an empty bucket), the others in the map's block
// of further entries. A link is a 32-bit index into that block rather than
// a pointer, so that an entry takes 24 bytes on 64-bit targets, not 32.
struct MapEntry {
    void *key;     // the caller's key
    void *data;    // the caller's data, never null
    uint32_t hash; // hash_fn(key), computed once when put
    uint32_t next; // the next older entry of the bucket in the block; 0 in the last
};

// How a map hashes and tells keys apart, so that each operation runs code
// made for its kind of map: pointer (no hash, no compar: identity), string
// (string keys hashed by hash_string's sum: strcmp), compared (a hash and a
// comparison), hashed (a hash alone: equal hashes are one key).
enum class MapKind : uint32_t { pointer, string, compared, hashed };

// The callbacks of a map made by hashmap_new, hashmap_new_cmp: the map's
// own callbacks (with a context) call these, the map being the context.
struct PlainCallbacks {
    ::hash_fn hash;
    compar_fn compar;
    dispose_fn key_dispose;
    dispose_fn data_dispose;
};

} // namespace kb

// The first entry of each bucket lies in the table, so that a get of it
// reads one place. The others lie in one block that the map allocates and
// doubles as it fills, not one malloc each: a malloc'd 24-byte entry would
// take a 32-byte chunk. Element 0 of the block is never used, so that
// index 0 ends a chain. An entry of the block that leaves the map goes to
// the free list for the next put; the block goes back with hashmap_del and
// hashmap_clear. The block may move when it doubles: the map keeps no
// pointer into it across a put of a new key.
//
// Invariants: an entry lies in the chain of bucket hash % table_size,
// whose first entry is the bucket's slot of the table and whose others are
// entries of the block; a bucket of a map that does not grow holds at most
// table_size entries; a growing map holds no more entries than buckets
// after a put, unless the larger table could not be had; count is the
// number of entries in the chains; the cursor, when not null, is the entry
// at position cursor_pos of bucket cursor_bucket.
struct hashmap {
    // hashmap_get for this kind of map: an indirect jump costs less than the
    // test of the kind, and a get is a few instructions more.
    void *(*get)(const hashmap *h, const void *key);
    kb::MapEntry *table;     // table_size first entries
    uint64_t bucket_magic;    // UINT64_MAX / table_size + 1: see kb::bucket_of
    uint32_t prime;           // the smallest prime >= table_size (fits 32 bits)
    uint32_t table_size;      // buckets, and (fixed maps) the capacity of each
    kb::MapKind kind;        // follows from the hash, compar and flags
    hashmap_hash_fn hash;     // null only for pointer maps, which hash inline
    hashmap_compar_fn compar; // null: equal hashes (or pointers) are one key
    void *ctx;                // the callbacks' context
    uint32_t count;
    uint32_t extra_used;      // elements of the block handed out, element 0 counted
    hashmap_dispose_fn key_dispose;  // may be null
    hashmap_dispose_fn data_dispose; // may be null
    bool grow;                // HASHMAP_GROW

    kb::MapEntry *extra;  // the block of the entries behind the slots, or null
    uint32_t extra_size;   // elements of the block
    uint32_t extra_free;   // the first entry of the block that left the map, 0: none

    // Where the last hashmap_next stopped, so that the walk of a bucket by
    // position costs one link a step; cleared by every change of a chain
    // but hashmap_remove_current, which leaves it on the entry before.
    uint32_t cursor_bucket;
    kb::MapEntry *cursor;
    kb::MapEntry *cursor_prev; // the entry before the cursor (null: it is first)
    bool cursor_prev_known;     // false after a removal, which leaves the cursor
    uint32_t cursor_pos;

    kb::PlainCallbacks plain; // hashmap_new's callbacks, called through ctx == this
};

namespace kb {

// The smallest prime at least n, or the largest prime below 2^32 when none
// fits in 32 bits.
uint32_t prime_at_least(uint32_t n);

// Sets the number of buckets of h and what its bucket choice and pointer
// hash divide by.
void set_table_size(hashmap *h, uint32_t size);

// The hash of a map made without a hash function: the whole 64-bit address
// modulo the map's prime (a hardware division measured faster here than a
// remainder by a 128-bit reciprocal). Keys are told apart by pointer
// identity, so the hash
// only has to spread them, and a prime does: keys at any stride that the
// prime does not divide (every power of two) take distinct values until
// they span prime strides, so objects allocated in a run fill the buckets
// one each, with chains that a lookup walks without a mispredicted branch.
// Keys that lie a multiple of the prime apart share a hash.
inline uint32_t pointer_hash(const hashmap *h, const void *key) {
    const uint64_t address = reinterpret_cast<uintptr_t>(key);
    return static_cast<uint32_t>(address % h->prime);
}

// hash_string's sum, inline for the maps that compare strings.
inline uint32_t string_hash(const void *s) {
    uint32_t hash = 0;
    if (s == nullptr) {
        return hash; // as for "": a hash function has no error to give
    }
    // A byte above 0x7F adds a negative amount; the sum wraps. Four bytes
    // at a time make one multiplication of the running sum, not four in a
    // row; each byte is read only once the one before it is not the NUL.
    auto *p = static_cast<const signed char *>(s);
    auto byte = [&](int i) { return static_cast<uint32_t>(static_cast<int32_t>(p[i])); };
    for (;; p += 4) {
        if (p[0] == 0) {
            return hash;
        }
        if (p[1] == 0) {
            return hash * 31 + byte(0);
        }
        if (p[2] == 0) {
            return hash * 961 + byte(0) * 31 + byte(1);
        }
        if (p[3] == 0) {
            return hash * 29791 + byte(0) * 961 + byte(1) * 31 + byte(2);
        }
        hash = hash * 923521 + byte(0) * 29791 + byte(1) * 961 + byte(2) * 31 + byte(3);
    }
}

// hash % table_size without a division (Lemire's remainder by a 64-bit
// reciprocal, exact for every 32-bit hash and table size): every put, get
// and remove takes one, and a 32-bit division costs more than the rest of
// a short bucket walk.
inline uint32_t bucket_of(const hashmap *h, uint32_t hash) {
    const uint64_t low = h->bucket_magic * hash;
#ifdef __SIZEOF_INT128__
    __extension__ typedef unsigned __int128 u128;
    return static_cast<uint32_t>((static_cast<u128>(low) * h->table_size) >> 64);
#else
    // 32-bit targets have no 128-bit type: the high word of the 96-bit
    // product from its two 32-bit halves, exactly.
    const uint64_t hi = (low >> 32) * h->table_size;
    const uint64_t lo = (low & 0xFFFFFFFFu) * h->table_size;
    return static_cast<uint32_t>((hi + (lo >> 32)) >> 32);
#endif
}

// The first entry of bucket b, or null when the bucket is empty.
inline const MapEntry *bucket_first(const hashmap *h, uint32_t b) {
    return h->table[b].key != nullptr ? &h->table[b] : nullptr;
}
inline MapEntry *bucket_first(hashmap *h, uint32_t b) {
    return h->table[b].key != nullptr ? &h->table[b] : nullptr;
}

// The entry after e in its bucket, or null when e is the last.
inline MapEntry *entry_after(const hashmap *h, const MapEntry *e) {
    return e->next != 0 ? &h->extra[e->next] : nullptr;
}

// The number of entries in bucket b.
inline uint32_t bucket_length(const hashmap *h, uint32_t b) {
    uint32_t n = 0;
    for (const MapEntry *e = bucket_first(h, b); e != nullptr; e = entry_after(h, e)) {
        ++n;
    }
    return n;
}

} // namespace kb

#endif
