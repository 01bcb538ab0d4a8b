// A chained hash map with a fixed number of linked-list buckets.
#include <kitbag/hashmap.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hashmap_internal.h"
#include "linkedlist_internal.h"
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

// The entry a bucket node holds, reached from the node's own address (the
// two share an allocation) rather than by loading its data pointer.
hashmap_entry &entry_of(const node *n) {
    return reinterpret_cast<hashmap_node *>(const_cast<node *>(n))->entry;
}

// Where a key's entry lies in its bucket.
struct Found {
    hashmap_entry *entry; // null when the bucket has no such key
    uint32_t pos;         // its position in the bucket list
};

// Walks one bucket from its first node and stops at the first entry of the
// key. A key matches an entry of equal hash that compar (when the map has
// one) calls equal; without compar, a map without hash_fn tells keys apart
// by pointer, and otherwise equal hashes mean the same key. The walk
// follows the links itself rather than going through linkedlist_next: it
// is the whole cost of a get, and the list's position cache has nothing to
// offer a walk from the front.
template <class Same>
Found find_if(const linkedlist *bucket, uint32_t hash, Same same) {
    uint32_t pos = 0;
    for (const node *n = bucket->first; n != nullptr; n = n->next, ++pos) {
        auto *e = &entry_of(n);
        if (e->hash == hash && same(e->key)) {
            return {e, pos};
        }
    }
    return {nullptr, 0};
}

Found find(const hashmap *h, const linkedlist *bucket, const void *key, uint32_t hash) {
    if (h->compar == kb::string_compar) { // called directly, so that strcmp is inlined
        return find_if(bucket, hash, [key](const void *stored) {
            return strcmp(static_cast<const char *>(stored), static_cast<const char *>(key)) == 0;
        });
    }
    if (h->compar != nullptr) {
        return find_if(bucket, hash,
                       [h, key](const void *stored) { return h->compar(stored, key) == 0; });
    }
    if (h->hash_fn == kb::identity_hash) {
        return find_if(bucket, hash, [key](const void *stored) { return stored == key; });
    }
    return find_if(bucket, hash, [](const void *) { return true; });
}

// The key's hash; the map's own pointer hash is called directly, so that
// it is inlined rather than reached through the pointer.
uint32_t hash_of(const hashmap *h, const void *key) {
    return h->hash_fn == kb::identity_hash ? kb::identity_hash(key) : h->hash_fn(key);
}

// Calls the handler with a plain format after a lower call's report,
// keeping the errno that call left.
template <class... Args> int pass_up(const char *fmt, Args... args) {
    const int err = errno;
    msgno_hdlr(fmt, args...);
    errno = err;
    return -1;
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
    auto *h = static_cast<hashmap *>(malloc(sizeof(hashmap)));
    if (h == nullptr) {
        return kb::fail(errno), nullptr;
    }
    h->table = static_cast<linkedlist **>(calloc(table_size, sizeof(linkedlist *)));
    if (h->table == nullptr) {
        const int err = errno;
        free(h);
        return kb::fail(err), nullptr;
    }
    h->hash_fn = hash != nullptr ? hash : kb::identity_hash;
    h->compar = compar;
    h->key_dispose = key_dispose;
    h->data_dispose = data_dispose;
    h->count = 0;
    h->table_size = table_size;
    h->bucket_magic = UINT64_MAX / table_size + 1;
    return h;
}

void hashmap_del(hashmap *h) {
    if (h == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < h->table_size; ++i) {
        linkedlist *bucket = h->table[i];
        if (bucket == nullptr) {
            continue;
        }
        for (const node *n = bucket->first; n != nullptr; n = n->next) {
            const hashmap_entry &e = entry_of(n);
            if (h->key_dispose != nullptr) {
                h->key_dispose(e.key);
            }
            if (h->data_dispose != nullptr) {
                h->data_dispose(e.data);
            }
        }
        linkedlist_del(bucket, nullptr); // frees each node with its entry
    }
    free(h->table);
    free(h);
}

int hashmap_put(hashmap *h, void *key, void *data) {
    if (h == nullptr || key == nullptr || data == nullptr) {
        return kb::fail(EINVAL, ": h=%p,key=%p,data=%p", static_cast<void *>(h), key, data);
    }
    // The only allocation comes first: a put that fails for want of memory
    // leaves the map as it was, an old entry of the key included.
    auto *made = static_cast<hashmap_node *>(malloc(sizeof(hashmap_node)));
    if (made == nullptr) {
        return kb::fail(errno);
    }
    hashmap_entry *e = &made->entry;
    e->hash = hash_of(h, key);
    e->key = key;
    e->data = data;
    made->link.data = e;
    linkedlist *&bucket = h->table[kb::bucket_of(h, e->hash)];
    if (bucket == nullptr) {
        bucket = linkedlist_new(h->table_size);
        if (bucket == nullptr) {
            free(made);
            return pass_up("max_size=%u", h->table_size);
        }
    } else if (const Found old = find(h, bucket, key, e->hash); old.entry != nullptr) {
        // A pointer that the new entry stores again stays alive: putting
        // the same key (or data) twice must not leave a freed one behind.
        void *const old_key = old.entry->key;
        void *const old_data = old.entry->data;
        linkedlist_remove(bucket, old.pos); // frees the old entry with its node
        --h->count;
        if (h->key_dispose != nullptr && old_key != key && old_key != data) {
            h->key_dispose(old_key);
        }
        if (h->data_dispose != nullptr && old_data != data && old_data != key) {
            h->data_dispose(old_data);
        }
    }
    if (kb::linkedlist_push_node(bucket, &made->link) != 0) {
        free(made);
        return pass_up("key=%p,data=%p", key, data);
    }
    ++h->count;
    return 0;
}

void *hashmap_get(hashmap *h, const void *key) {
    if (h == nullptr || key == nullptr) {
        return nullptr;
    }
    const uint32_t hash = hash_of(h, key);
    const linkedlist *bucket = h->table[kb::bucket_of(h, hash)];
    if (bucket == nullptr) {
        return nullptr;
    }
    const hashmap_entry *e = find(h, bucket, key, hash).entry;
    return e == nullptr ? nullptr : e->data;
}

void *hashmap_remove(hashmap *h, const void *key) {
    if (h == nullptr || key == nullptr) {
        return kb::fail(EINVAL), nullptr;
    }
    const uint32_t hash = hash_of(h, key);
    linkedlist *bucket = h->table[kb::bucket_of(h, hash)];
    if (bucket == nullptr) {
        return nullptr;
    }
    const Found found = find(h, bucket, key, hash);
    if (found.entry == nullptr) {
        return nullptr;
    }
    void *const stored_key = found.entry->key;
    void *const data = found.entry->data;
    if (linkedlist_remove(bucket, found.pos) == nullptr) { // frees the entry
        return kb::fail_up(), nullptr;
    }
    --h->count;
    if (h->key_dispose != nullptr) {
        h->key_dispose(stored_key);
    }
    return data;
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
    // w1: bucket, w2: whether that bucket's walk has begun; the list keeps
    // its position in w0.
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
        linkedlist *bucket = h->table[iter->w1];
        if (bucket == nullptr) {
            continue;
        }
        if (iter->w2 == 0) {
            linkedlist_iterate(bucket, iter);
            iter->w2 = 1;
        }
        if (auto *e = static_cast<hashmap_entry *>(linkedlist_next(bucket, iter))) {
            return e->key;
        }
        iter->w2 = 0;
    }
    return nullptr;
}

uint32_t hash_string(const void *s) {
    uint32_t hash = 0;
    if (s == nullptr) {
        return hash; // as for "": a hash function has no error to give
    }
    for (auto *p = static_cast<const signed char *>(s); *p != 0; ++p) {
        // A byte above 0x7F adds a negative amount; the sum wraps.
        hash = hash * 31 + static_cast<uint32_t>(static_cast<int32_t>(*p));
    }
    return hash;
}
