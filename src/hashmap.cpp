// A chained hash map with a fixed number of buckets: each bucket a chain of
// entries that the map owns.
#include <kitbag/hashmap.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "alloc.h"
#include "hashmap_internal.h"
#include "report.h"

namespace kb {

uint32_t identity_hash(const void *key) {
    // The 64-bit finaliser of MurmurHash3: every input bit reaches every
    // output bit, so the 32 bits kept serve any table size.
    uint64_t x = reinterpret_cast<uintptr_t>(key);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return static_cast<uint32_t>(x);
}

int string_compar(const void *stored, const void *key) {
    return strcmp(static_cast<const char *>(stored), static_cast<const char *>(key));
}

} // namespace kb

namespace {

using kb::map_entry;

// Slabs double from kFirstSlab elements to kLargestSlab (64 KiB), so that a
// small map stays small and a large one makes few allocations.
static_assert(sizeof(map_entry) == 4 * sizeof(void *), "whole entries to a cache line");
constexpr uint32_t kFirstSlab = 8;
constexpr uint32_t kLargestSlab = 2048;

// Where a key's entry lies in its bucket: the link that points at it (the
// table's slot or the next of the entry before it), or null when the
// bucket has no such key; then `length` is the number of entries walked,
// the whole bucket.
struct Place {
    map_entry **link;
    uint32_t length;
};

using kb::map_kind;

template <map_kind K> using Kind = std::integral_constant<map_kind, K>;

// Runs op with the kind of h as a compile-time constant.
template <class Op> [[gnu::always_inline]] inline auto by_kind(const hashmap *h, Op op) {
    switch (h->kind) {
    case map_kind::pointer:
        return op(Kind<map_kind::pointer>{});
    case map_kind::string:
        return op(Kind<map_kind::string>{});
    case map_kind::compared:
        return op(Kind<map_kind::compared>{});
    case map_kind::hashed:
        break;
    }
    return op(Kind<map_kind::hashed>{});
}

// The key's hash; the library's own hashes are called directly, so that
// they are inlined rather than reached through the pointer.
template <map_kind K> inline uint32_t hash_as(const hashmap *h, const void *key) {
    if constexpr (K == map_kind::pointer) {
        return kb::identity_hash(key);
    } else if constexpr (K == map_kind::string) {
        return kb::string_hash(key);
    } else {
        return h->hash_fn(key);
    }
}

// Whether e holds the key. With a comparison, the key of an entry of equal
// hash that the comparison calls equal; without one, a map without hash_fn
// tells keys apart by pointer, and otherwise equal hashes mean the same
// key.
template <map_kind K>
inline bool holds(const hashmap *h, const map_entry *e, const void *key, uint32_t hash) {
    if constexpr (K == map_kind::pointer) {
        return e->key == key;
    } else if constexpr (K == map_kind::string) {
        return e->hash == hash &&
               strcmp(static_cast<const char *>(e->key), static_cast<const char *>(key)) == 0;
    } else if constexpr (K == map_kind::compared) {
        return e->hash == hash && h->compar(e->key, key) == 0;
    } else {
        return e->hash == hash;
    }
}

// Walks the key's bucket from its first entry and stops at the first entry
// that holds the key.
template <map_kind K> inline Place locate(const hashmap *h, const void *key, uint32_t hash) {
    uint32_t length = 0;
    map_entry **link = &h->table[kb::bucket_of(h, hash)];
    for (; *link != nullptr; link = &(*link)->next, ++length) {
        if (holds<K>(h, *link, key, hash)) {
            return {link, length};
        }
    }
    return {nullptr, length};
}

// A free entry: one that left the map, else the next of the newest slab,
// else one of a new slab. Null (errno from the heap, nothing changed) when
// a slab is needed and cannot be had.
//
// A slab's elements lie on 32-byte boundaries, so that no entry straddles
// two cache lines (malloc aligns to 16 only): the block has one element
// more than the slab, and the slab begins at the first boundary in it.
// Element 0 is the header: next links the older slab, key holds the block
// for free.
map_entry *take_entry(hashmap *h) {
    if (map_entry *e = h->free_entries) {
        h->free_entries = e->next;
        return e;
    }
    if (h->slab_left == 0) {
        const uint32_t size = h->slab_next == 0 ? kFirstSlab : h->slab_next;
        auto *block = kb::alloc_array<map_entry>(size_t{size} + 1);
        if (block == nullptr) {
            return nullptr;
        }
        constexpr uintptr_t align = sizeof(map_entry);
        auto *slab = reinterpret_cast<map_entry *>(
            (reinterpret_cast<uintptr_t>(block) + align - 1) & ~(align - 1));
        slab[0].next = h->slabs;
        slab[0].key = block;
        h->slabs = slab;
        h->slab_left = size - 1;
        h->slab_next = size < kLargestSlab ? size * 2 : size;
    }
    return &h->slabs[h->slab_left--];
}

void give_back(hashmap *h, map_entry *e) {
    e->next = h->free_entries;
    h->free_entries = e;
}

} // namespace

hashmap *hashmap_new(uint32_t table_size, hash_fn hash, dispose_fn key_dispose,
                     dispose_fn data_dispose) {
    // The library's string hash says what the keys are: strings, which a
    // collision of hashes must not merge.
    return hashmap_new_cmp(table_size, hash, hash == hash_string ? kb::string_compar : nullptr,
                           key_dispose, data_dispose);
}

hashmap *hashmap_new_cmp(uint32_t table_size, hash_fn hash, compar_fn compar,
                         dispose_fn key_dispose, dispose_fn data_dispose) {
    // Every bucket choice divides by table_size.
    if (table_size == 0) {
        return kb::fail(EINVAL, ": table_size=%u", table_size), nullptr;
    }
    auto *h = static_cast<hashmap *>(calloc(1, sizeof(hashmap)));
    if (h == nullptr) {
        return kb::fail(errno), nullptr;
    }
    // All null: an empty map of table_size buckets costs this table alone.
    h->table = static_cast<map_entry **>(calloc(table_size, sizeof(map_entry *)));
    if (h->table == nullptr) {
        kb::fail(errno);
        hashmap_del(h);
        return nullptr;
    }
    h->hash_fn = hash != nullptr ? hash : kb::identity_hash;
    h->compar = compar;
    h->kind = compar == kb::string_compar ? map_kind::string
              : compar != nullptr         ? map_kind::compared
              : hash == nullptr           ? map_kind::pointer
                                          : map_kind::hashed;
    h->key_dispose = key_dispose;
    h->data_dispose = data_dispose;
    h->table_size = table_size;
    h->bucket_magic = UINT64_MAX / table_size + 1;
    return h;
}

void hashmap_del(hashmap *h) {
    if (h == nullptr) {
        return;
    }
    if (h->key_dispose != nullptr || h->data_dispose != nullptr) {
        // Bucket by bucket, newest first; the walk ends at the last entry
        // rather than at the end of a large, mostly empty table.
        uint32_t left = h->count;
        for (uint32_t i = 0; left > 0 && i < h->table_size; ++i) {
            for (const map_entry *e = h->table[i]; e != nullptr; e = e->next, --left) {
                if (h->key_dispose != nullptr) {
                    h->key_dispose(e->key);
                }
                if (h->data_dispose != nullptr) {
                    h->data_dispose(e->data);
                }
            }
        }
    }
    for (map_entry *slab = h->slabs; slab != nullptr;) {
        map_entry *older = slab[0].next;
        free(slab[0].key);
        slab = older;
    }
    free(h->table);
    free(h);
}

namespace {

// The operations for one kind of map, each a function of its own, so that
// the pointer map's get is a leaf with nothing to save.

template <map_kind K> [[gnu::noinline]] int put_as(hashmap *h, void *key, void *data) {
    const uint32_t hash = hash_as<K>(h, key);
    const Place old = locate<K>(h, key, hash);
    map_entry *e = nullptr;
    void *old_key = nullptr;
    void *old_data = nullptr;
    if (old.link != nullptr) {
        // A replacement takes over the old entry, so that it needs no
        // memory and cannot fail; the entry moves to the front.
        e = *old.link;
        old_key = e->key;
        old_data = e->data;
        *old.link = e->next;
    } else {
        // Nothing changes before both refusals are past.
        if (old.length >= h->table_size) {
            kb::fail(ERANGE, ": idx=0,size=%u,max_size=%u", old.length, h->table_size);
            return kb::fail_up("key=%p,data=%p", key, data);
        }
        e = take_entry(h);
        if (e == nullptr) {
            return kb::fail(errno);
        }
        ++h->count;
    }
    map_entry **const head = &h->table[kb::bucket_of(h, hash)];
    e->key = key;
    e->data = data;
    e->hash = hash;
    e->next = *head;
    *head = e;
    h->cursor = nullptr;
    // The map is whole again before the caller's code runs. A pointer that
    // the new entry stores again stays alive: putting the same key (or
    // data) twice must not leave a freed one behind.
    if (old.link != nullptr) {
        if (h->key_dispose != nullptr && old_key != key && old_key != data) {
            h->key_dispose(old_key);
        }
        if (h->data_dispose != nullptr && old_data != data && old_data != key) {
            h->data_dispose(old_data);
        }
    }
    return 0;
}

template <map_kind K> [[gnu::noinline]] void *get_as(const hashmap *h, const void *key) {
    const Place found = locate<K>(h, key, hash_as<K>(h, key));
    return found.link == nullptr ? nullptr : (*found.link)->data;
}

template <map_kind K> [[gnu::noinline]] void *remove_as(hashmap *h, const void *key) {
    const Place found = locate<K>(h, key, hash_as<K>(h, key));
    if (found.link == nullptr) {
        return nullptr;
    }
    map_entry *e = *found.link;
    void *const stored_key = e->key;
    void *const data = e->data;
    *found.link = e->next;
    give_back(h, e);
    --h->count;
    h->cursor = nullptr;
    if (h->key_dispose != nullptr) {
        h->key_dispose(stored_key);
    }
    return data;
}

} // namespace

int hashmap_put(hashmap *h, void *key, void *data) {
    if (h == nullptr || key == nullptr || data == nullptr) {
        return kb::fail(EINVAL, ": h=%p,key=%p,data=%p", static_cast<void *>(h), key, data);
    }
    return by_kind(h, [=](auto kind) { return put_as<kind.value>(h, key, data); });
}

void *hashmap_get(hashmap *h, const void *key) {
    if (h == nullptr || key == nullptr) {
        return nullptr;
    }
    return by_kind(h, [=](auto kind) { return get_as<kind.value>(h, key); });
}

void *hashmap_remove(hashmap *h, const void *key) {
    if (h == nullptr || key == nullptr) {
        return kb::fail(EINVAL), nullptr;
    }
    return by_kind(h, [=](auto kind) { return remove_as<kind.value>(h, key); });
}

uint32_t hashmap_size(const hashmap *h) {
    return h == nullptr ? 0 : h->count;
}

int hashmap_is_empty(const hashmap *h) {
    return h == nullptr || h->count == 0 ? 1 : 0;
}

void hashmap_iterate(hashmap *h, iter_state *iter) {
    if (iter == nullptr) {
        kb::fail(EINVAL, ": h=%p", static_cast<void *>(h));
        return;
    }
    if (h == nullptr) {
        return;
    }
    // w1: bucket, w2: whether that bucket's walk has begun, w0: the
    // position in the bucket of the next entry.
    iter->w1 = 0;
    iter->w2 = 0;
}

void *hashmap_next(hashmap *h, iter_state *iter) {
    if (iter == nullptr) {
        return kb::fail(EINVAL, ": h=%p", static_cast<void *>(h)), nullptr;
    }
    if (h == nullptr) {
        return nullptr;
    }
    for (; iter->w1 < h->table_size; ++iter->w1) {
        const map_entry *e = h->table[iter->w1];
        if (e == nullptr) {
            continue;
        }
        if (iter->w2 == 0) {
            iter->w0 = 0;
            iter->w2 = 1;
        }
        // The walk goes by position; the cursor makes a step of it one link
        // (any walk, or none, that a change did not interrupt).
        const uint32_t pos = iter->w0;
        if (h->cursor != nullptr && h->cursor_bucket == iter->w1 && h->cursor_pos + 1 == pos) {
            e = h->cursor->next;
        } else {
            for (uint32_t i = 0; e != nullptr && i < pos; ++i) {
                e = e->next;
            }
        }
        if (e != nullptr) {
            iter->w0 = pos + 1;
            h->cursor = e;
            h->cursor_bucket = iter->w1;
            h->cursor_pos = pos;
            return e->key;
        }
        iter->w2 = 0;
    }
    return nullptr;
}

uint32_t hash_string(const void *s) {
    return kb::string_hash(s);
}
