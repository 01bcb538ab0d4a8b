// A chained hash map with a number of buckets fixed at creation or doubling
// as it fills: each bucket a chain of entries that the map owns.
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

uint32_t prime_at_least(uint32_t n) {
    constexpr uint32_t kLargestPrime = 4294967291u; // the largest below 2^32
    if (n <= 2) {
        return 2;
    }
    if (n > kLargestPrime) {
        return kLargestPrime;
    }
    for (uint32_t c = n | 1;; c += 2) {
        bool prime = true;
        for (uint32_t d = 3; d <= c / d; d += 2) {
            if (c % d == 0) {
                prime = false;
                break;
            }
        }
        if (prime) {
            return c;
        }
    }
}

void set_table_size(hashmap *h, uint32_t size) {
    h->table_size = size;
    h->bucket_magic = UINT64_MAX / size + 1;
    h->prime = prime_at_least(size);
}

} // namespace kb

namespace {

using kb::MapEntry;

// The block of further entries doubles from kFirstBlock elements, so that
// a small map stays small and a large one makes few allocations.
static_assert(sizeof(MapEntry) == 2 * sizeof(void *) + 8, "two pointers and two words");
constexpr uint32_t kFirstBlock = 8;

// Where a key's entry lies in its bucket: the entry and the one before it
// (null for the bucket's first), or a null entry when the bucket has no
// such key; then `length` is the number of entries walked, the whole
// bucket.
struct Place {
    MapEntry *e;
    MapEntry *prev;
    uint32_t length;
};

using kb::MapKind;

template <MapKind K> using Kind = std::integral_constant<MapKind, K>;

// Runs op with the kind of h as a compile-time constant.
template <class Op> [[gnu::always_inline]] inline auto by_kind(const hashmap *h, Op op) {
    switch (h->kind) {
    case MapKind::pointer:
        return op(Kind<MapKind::pointer>{});
    case MapKind::string:
        return op(Kind<MapKind::string>{});
    case MapKind::compared:
        return op(Kind<MapKind::compared>{});
    case MapKind::hashed:
        break;
    }
    return op(Kind<MapKind::hashed>{});
}

template <MapKind K> void *get_as(const hashmap *h, const void *key);

// The key's hash; the library's own hashes are called directly, so that
// they are inlined rather than reached through the pointer.
template <MapKind K> inline uint32_t hash_as(const hashmap *h, const void *key) {
    if constexpr (K == MapKind::pointer) {
        return kb::pointer_hash(h, key);
    } else if constexpr (K == MapKind::string) {
        return kb::string_hash(key);
    } else {
        return h->hash(key, h->ctx);
    }
}

// hash % table_size. A pointer hash lies below the prime, which is less
// than twice table_size, so one subtraction takes its remainder.
template <MapKind K> inline uint32_t bucket_as(const hashmap *h, uint32_t hash) {
    if constexpr (K == MapKind::pointer) {
        return hash >= h->table_size ? hash - h->table_size : hash;
    } else {
        return kb::bucket_of(h, hash);
    }
}

// Whether e holds the key. With a comparison, the key of an entry of equal
// hash that the comparison calls equal; without one, a map without hash_fn
// tells keys apart by pointer, and otherwise equal hashes mean the same
// key.
template <MapKind K>
inline bool holds(const hashmap *h, const MapEntry *e, const void *key, uint32_t hash) {
    if constexpr (K == MapKind::pointer) {
        return e->key == key;
    } else if constexpr (K == MapKind::string) {
        return e->hash == hash &&
               strcmp(static_cast<const char *>(e->key), static_cast<const char *>(key)) == 0;
    } else if constexpr (K == MapKind::compared) {
        return e->hash == hash && h->compar(e->key, key, h->ctx) == 0;
    } else {
        return e->hash == hash;
    }
}

// Walks the key's bucket from its first entry and stops at the first entry
// that holds the key.
template <MapKind K> inline Place locate(const hashmap *h, const void *key, uint32_t hash) {
    MapEntry *e = &h->table[bucket_as<K>(h, hash)];
    if (e->key == nullptr) {
        return {nullptr, nullptr, 0};
    }
    uint32_t length = 0;
    for (MapEntry *prev = nullptr; e != nullptr; prev = e, e = kb::entry_after(h, e), ++length) {
        if (holds<K>(h, e, key, hash)) {
            return {e, prev, length};
        }
    }
    return {nullptr, nullptr, length};
}

// The index in the block of a free entry: one that left the map, else the
// next never used, else one of the block doubled. 0 (errno from the heap,
// nothing changed) when the block must grow and cannot. Moves the block.
uint32_t take_entry(hashmap *h) {
    if (const uint32_t i = h->extra_free) {
        h->extra_free = h->extra[i].next;
        return i;
    }
    if (h->extra_used == h->extra_size) {
        // Index 0 ends a chain, so the block holds at most UINT32_MAX
        // elements; the entries of a map never need more.
        if (h->extra_size == UINT32_MAX) {
            errno = ENOMEM;
            return 0;
        }
        const uint32_t size = h->extra_size == 0              ? kFirstBlock
                              : h->extra_size > UINT32_MAX / 2 ? UINT32_MAX
                                                               : h->extra_size * 2;
        auto *block = kb::realloc_array(h->extra, size);
        if (block == nullptr) {
            return 0;
        }
        h->extra = block;
        h->extra_size = size;
        h->extra_used = h->extra_used == 0 ? 1 : h->extra_used;
    }
    return h->extra_used++;
}

void give_back(hashmap *h, uint32_t i) {
    h->extra[i].next = h->extra_free;
    h->extra_free = i;
}

// Takes e, whose predecessor in its bucket is prev (null: e is the
// bucket's slot), out of the chain. A slot takes over the entry after it,
// whose place in the block goes back; a slot with none after it empties.
void unlink(hashmap *h, MapEntry *e, MapEntry *prev) {
    if (prev != nullptr) {
        const uint32_t i = prev->next;
        prev->next = e->next;
        give_back(h, i);
    } else if (const uint32_t after = e->next) {
        *e = h->extra[after];
        give_back(h, after);
    } else {
        *e = MapEntry{};
    }
}

// A zero-filled table of size slots; null (errno from the heap) when it
// cannot be had.
MapEntry *new_table(uint32_t size) {
    return static_cast<MapEntry *>(calloc(size, sizeof(MapEntry)));
}

} // namespace

namespace {

// The callbacks of hashmap_new's maps, reached through the map as context.
const kb::PlainCallbacks &plain(void *ctx) { return static_cast<hashmap *>(ctx)->plain; }
uint32_t plain_hash(const void *key, void *ctx) { return plain(ctx).hash(key); }
int plain_compar(const void *a, const void *b, void *ctx) { return plain(ctx).compar(a, b); }
void plain_key_dispose(void *p, void *ctx) { plain(ctx).key_dispose(p); }
void plain_data_dispose(void *p, void *ctx) { plain(ctx).data_dispose(p); }

// A map of hashmap_new_cmp's made without a hash, whose context is the map.
uint32_t identity_hash_ctx(const void *key, void *ctx) {
    return kb::pointer_hash(static_cast<hashmap *>(ctx), key);
}
uint32_t string_hash_ctx(const void *key, void *) { return kb::string_hash(key); }
int string_compar_ctx(const void *a, const void *b, void *) {
    return strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
}

constexpr uint32_t kGrowingBuckets = 8;   // a growing map made with 0 buckets
constexpr uint32_t kLargestTable = 1u << 31; // a growing map doubles up to it

// Which kind of map a hash, a comparison and string keys make, and the
// hash and comparison its operations call (no hash for a pointer map,
// which hashes inline).
struct Shape {
    MapKind kind;
    hashmap_hash_fn hash;
    hashmap_compar_fn compar;
};

Shape shape_of(hashmap_hash_fn hash, hashmap_compar_fn compar, bool strings) {
    if (strings) {
        return hash == nullptr ? Shape{MapKind::string, string_hash_ctx, string_compar_ctx}
                               : Shape{MapKind::compared, hash, string_compar_ctx};
    }
    if (hash == nullptr) {
        return compar == nullptr ? Shape{MapKind::pointer, nullptr, nullptr}
                                 : Shape{MapKind::compared, identity_hash_ctx, compar};
    }
    return {compar != nullptr ? MapKind::compared : MapKind::hashed, hash, compar};
}

// An empty map of table_size buckets; null (reported) when it cannot be
// allocated.
hashmap *make_map(uint32_t table_size, const Shape &shape) {
    // Every bucket choice divides by table_size.
    if (table_size == 0) {
        return kb::fail(EINVAL, ": table_size=%u", table_size), nullptr;
    }
    auto *h = static_cast<hashmap *>(calloc(1, sizeof(hashmap)));
    if (h == nullptr) {
        return kb::fail(errno), nullptr;
    }
    // All empty: an empty map of table_size buckets costs this table alone.
    h->table = new_table(table_size);
    if (h->table == nullptr) {
        kb::fail(errno);
        hashmap_del(h);
        return nullptr;
    }
    h->kind = shape.kind;
    h->get = by_kind(h, [](auto kind) { return &get_as<kind.value>; });
    h->hash = shape.hash;
    h->compar = shape.compar;
    kb::set_table_size(h, table_size);
    return h;
}

// A map of hashmap_new's callbacks, which its own callbacks reach through
// the map.
hashmap *make_plain_map(uint32_t table_size, hash_fn hash, compar_fn compar, bool strings,
                        dispose_fn key_dispose, dispose_fn data_dispose) {
    hashmap *h = make_map(table_size, shape_of(hash == nullptr || strings ? nullptr : plain_hash,
                                               compar == nullptr ? nullptr : plain_compar, strings));
    if (h == nullptr) {
        return nullptr;
    }
    h->plain = {hash, compar, key_dispose, data_dispose};
    h->ctx = h;
    h->key_dispose = key_dispose != nullptr ? plain_key_dispose : nullptr;
    h->data_dispose = data_dispose != nullptr ? plain_data_dispose : nullptr;
    return h;
}

} // namespace

hashmap *hashmap_new(uint32_t table_size, hash_fn hash, dispose_fn key_dispose,
                     dispose_fn data_dispose) {
    // The one place where a hash function says what the keys are: the
    // library's string hash makes them strings, which a collision of hashes
    // must not merge. Such a map hashes by hash_string's own sum.
    const bool strings = hash == hash_string;
    return make_plain_map(table_size, hash, nullptr, strings, key_dispose, data_dispose);
}

hashmap *hashmap_new_cmp(uint32_t table_size, hash_fn hash, compar_fn compar,
                         dispose_fn key_dispose, dispose_fn data_dispose) {
    return make_plain_map(table_size, hash, compar, false, key_dispose, data_dispose);
}

hashmap *hashmap_new_opts(const hashmap_options *opts) {
    if (opts == nullptr) {
        return kb::fail(EINVAL, ": opts=%p", static_cast<const void *>(opts)), nullptr;
    }
    const bool grow = (opts->flags & HASHMAP_GROW) != 0;
    const bool strings = (opts->flags & HASHMAP_STRING_KEYS) != 0;
    const uint32_t buckets = opts->buckets == 0 && grow ? kGrowingBuckets : opts->buckets;
    // A comparison beside string keys would be a second rule for one map;
    // one without a hash would compare keys that pointer hashes have
    // already set apart.
    if (buckets == 0 || (opts->flags & ~uint32_t{HASHMAP_GROW | HASHMAP_STRING_KEYS}) != 0 ||
        (opts->compar != nullptr && (strings || opts->hash == nullptr))) {
        return kb::fail(EINVAL, ": buckets=%u,flags=%u", opts->buckets, opts->flags), nullptr;
    }
    hashmap *h = make_map(buckets, shape_of(opts->hash, opts->compar, strings));
    if (h == nullptr) {
        return nullptr;
    }
    h->ctx = opts->ctx;
    h->key_dispose = opts->key_dispose;
    h->data_dispose = opts->data_dispose;
    h->grow = grow;
    return h;
}

namespace {

// Calls the dispose functions on every entry, bucket by bucket and newest
// first, key before data; the walk ends at the last entry rather than at
// the end of a large, mostly empty table.
void dispose_all(const hashmap *h) {
    if (h->key_dispose == nullptr && h->data_dispose == nullptr) {
        return;
    }
    uint32_t left = h->count;
    for (uint32_t i = 0; left > 0 && i < h->table_size; ++i) {
        for (const MapEntry *e = kb::bucket_first(h, i); e != nullptr;
             e = kb::entry_after(h, e), --left) {
            if (h->key_dispose != nullptr) {
                h->key_dispose(e->key, h->ctx);
            }
            if (h->data_dispose != nullptr) {
                h->data_dispose(e->data, h->ctx);
            }
        }
    }
}

void free_extra(hashmap *h) {
    free(h->extra);
    h->extra = nullptr;
    h->extra_size = 0;
    h->extra_used = 0;
    h->extra_free = 0;
}

} // namespace

void hashmap_del(hashmap *h) {
    if (h == nullptr) {
        return;
    }
    dispose_all(h);
    free_extra(h);
    free(h->table);
    free(h);
}

void hashmap_clear(hashmap *h) {
    if (h == nullptr) {
        return;
    }
    dispose_all(h);
    free_extra(h);
    memset(static_cast<void *>(h->table), 0, sizeof(MapEntry) * h->table_size);
    h->count = 0;
    h->cursor = nullptr;
}

namespace {

// How many entries of the block the move of grow needs beyond those it
// frees as it goes, taking the entries in its order: an entry needs one
// when its new bucket already holds one, and frees its own when it is not
// a slot. Stores each entry's hash for the larger table, whose buckets it
// marks in a bitmap that stays in cache (the table itself would not).
// UINT32_MAX when the bitmap cannot be had.
uint32_t entries_short(hashmap *h, const hashmap *larger) {
    auto *taken = static_cast<uint64_t *>(calloc(larger->table_size / 64 + 1, sizeof(uint64_t)));
    if (taken == nullptr) {
        return UINT32_MAX;
    }
    int64_t balance = 0, worst = 0;
    for (uint32_t i = 0; i < h->table_size; ++i) {
        for (MapEntry *e = kb::bucket_first(h, i); e != nullptr; e = kb::entry_after(h, e)) {
            balance += e != &h->table[i] ? 1 : 0;
            e->hash = kb::pointer_hash(larger, e->key);
            const uint32_t b = kb::bucket_of(larger, e->hash);
            const uint64_t bit = uint64_t{1} << (b % 64);
            if ((taken[b / 64] & bit) != 0) {
                worst = --balance < worst ? balance : worst;
            }
            taken[b / 64] |= bit;
        }
    }
    free(taken);
    return static_cast<uint32_t>(-worst);
}

// Puts back the pointer hashes of the current size, after a doubling that
// did not happen.
void rehash_pointers(hashmap *h) {
    for (uint32_t i = 0; i < h->table_size; ++i) {
        for (MapEntry *e = kb::bucket_first(h, i); e != nullptr; e = kb::entry_after(h, e)) {
            e->hash = kb::pointer_hash(h, e->key);
        }
    }
}

// Doubles the table of a growing map. Each entry goes to the bucket of its
// hash for the new size: hash % (2 n) is hash % n or that plus n, so a map
// with a hash splits each bucket in two, each half keeping its order, newest
// first. (A pointer hash changes with the size: the entries of several old
// buckets may meet in one new bucket, each put behind its first.) The
// entries of the block are used again; a pointer map may need a few more,
// taken before anything moves, so that the block does not move under the
// move. Without memory for the larger table or those entries, the map
// keeps its size: every entry is still where it was.
void grow(hashmap *h) {
    hashmap larger = *h;
    kb::set_table_size(&larger, h->table_size * 2);
    larger.table = new_table(larger.table_size);
    if (larger.table == nullptr) {
        return;
    }
    uint32_t spare = 0; // entries of the block free for the move, through next
    auto put_spare = [h, &spare](uint32_t i) {
        h->extra[i].next = spare;
        spare = i;
    };
    auto take_spare = [h, &spare] {
        const uint32_t i = spare;
        spare = h->extra[i].next;
        return i;
    };
    if (h->kind == MapKind::pointer) {
        const uint32_t short_by = entries_short(h, &larger);
        for (uint32_t n = short_by; n > 0; --n) {
            const uint32_t i = short_by == UINT32_MAX ? 0 : take_entry(h);
            if (i == 0) {
                while (spare != 0) {
                    give_back(h, take_spare());
                }
                rehash_pointers(h);
                free(larger.table);
                return;
            }
            put_spare(i);
        }
    }
    // Where each half of the old bucket being split ends, for a map with a
    // hash; a pointer map puts each entry in front of its new bucket.
    MapEntry *tails[2] = {};
    for (uint32_t i = 0; i < h->table_size; ++i) {
        tails[0] = tails[1] = nullptr;
        MapEntry *e = &h->table[i];
        if (e->key == nullptr) {
            continue;
        }
        for (uint32_t at = 0;;) { // at: the index of e in the block, 0 for the slot
            const uint32_t next = e->next;
            const uint32_t bucket = kb::bucket_of(&larger, e->hash);
            MapEntry moved = *e;
            moved.next = 0;
            if (at != 0) {
                put_spare(at);
            }
            MapEntry *const head = &larger.table[bucket];
            if (head->key == nullptr) {
                *head = moved;
                tails[bucket == i ? 0 : 1] = head;
            } else if (h->kind != MapKind::pointer) {
                MapEntry *&tail = tails[bucket == i ? 0 : 1];
                const uint32_t r = take_spare();
                h->extra[r] = moved;
                tail->next = r;
                tail = &h->extra[r];
            } else {
                // Behind the slot: the slot's line is not written again.
                const uint32_t r = take_spare();
                moved.next = head->next;
                h->extra[r] = moved;
                head->next = r;
            }
            if (next == 0) {
                break;
            }
            at = next;
            e = &h->extra[next];
        }
    }
    while (spare != 0) {
        give_back(h, take_spare());
    }
    free(h->table);
    h->table = larger.table;
    kb::set_table_size(h, larger.table_size);
}
} // namespace

namespace {

// The operations for one kind of map, each a function of its own, so that
// the pointer map's get is a leaf with nothing to save.

template <MapKind K> [[gnu::noinline]] int put_as(hashmap *h, void *key, void *data) {
    const uint32_t hash = hash_as<K>(h, key);
    const Place old = locate<K>(h, key, hash);
    MapEntry *const slot = &h->table[bucket_as<K>(h, hash)];
    void *old_key = nullptr;
    void *old_data = nullptr;
    if (old.e != nullptr) {
        // A replacement takes over the old entry, so that it needs no
        // memory and cannot fail; the pair moves to the front: an entry
        // behind the slot takes the slot's pair instead.
        old_key = old.e->key;
        old_data = old.e->data;
        if (old.prev != nullptr) {
            const uint32_t i = old.prev->next;
            old.prev->next = old.e->next;
            *old.e = *slot;
            slot->next = i;
        }
    } else {
        // Nothing changes before the refusals are past.
        if (h->grow) {
            if (h->count == UINT32_MAX) {
                return kb::fail(ERANGE, ": count=%u", h->count);
            }
        } else if (old.length >= h->table_size) {
            kb::fail(ERANGE, ": idx=0,size=%u,max_size=%u", old.length, h->table_size);
            return kb::fail_up("key=%p,data=%p", key, data);
        }
        // The first entry of a bucket takes its slot; a later one pushes
        // the slot's pair into an entry of the block.
        if (slot->key != nullptr) {
            const uint32_t i = take_entry(h);
            if (i == 0) {
                return kb::fail(errno);
            }
            h->extra[i] = *slot;
            slot->next = i;
        }
        ++h->count;
    }
    slot->key = key;
    slot->data = data;
    slot->hash = hash;
    h->cursor = nullptr;
    if (h->grow && h->count > h->table_size && h->table_size < kLargestTable) {
        grow(h);
    }
    // The map is whole again before the caller's code runs. A pointer that
    // the new entry stores again stays alive: putting the same key (or
    // data) twice must not leave a freed one behind.
    if (old.e != nullptr) {
        if (h->key_dispose != nullptr && old_key != key && old_key != data) {
            h->key_dispose(old_key, h->ctx);
        }
        if (h->data_dispose != nullptr && old_data != data && old_data != key) {
            h->data_dispose(old_data, h->ctx);
        }
    }
    return 0;
}

// A get reads the bucket's slot, and its key before anything else: an
// empty slot's key is null, which no pointer key equals.
template <MapKind K> void *get_as(const hashmap *h, const void *key) {
    const uint32_t hash = hash_as<K>(h, key);
    const MapEntry *e = &h->table[bucket_as<K>(h, hash)];
    if constexpr (K != MapKind::pointer) {
        if (e->key == nullptr) {
            return nullptr;
        }
    }
    do {
        if (holds<K>(h, e, key, hash)) {
            return e->data;
        }
        e = kb::entry_after(h, e);
    } while (e != nullptr);
    return nullptr;
}

template <MapKind K> [[gnu::noinline]] void *remove_as(hashmap *h, const void *key) {
    const Place found = locate<K>(h, key, hash_as<K>(h, key));
    if (found.e == nullptr) {
        return nullptr;
    }
    void *const stored_key = found.e->key;
    void *const data = found.e->data;
    unlink(h, found.e, found.prev);
    --h->count;
    h->cursor = nullptr;
    if (h->key_dispose != nullptr) {
        h->key_dispose(stored_key, h->ctx);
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
    return h->get(h, key);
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

namespace {

// The entry after the one the walk of iter returned last, or null at the
// end; advances iter. w2 is 0 before a bucket's walk begins, 1 once it has
// returned an entry, 2 when hashmap_remove_current has taken that entry
// out (w0 then already counts the entries before the next one).
const MapEntry *walk_step(hashmap *h, iter_state *iter) {
    for (; iter->w1 < h->table_size; ++iter->w1) {
        MapEntry *e = &h->table[iter->w1];
        if (e->key == nullptr) {
            iter->w2 = 0;
            continue;
        }
        if (iter->w2 == 0) {
            iter->w0 = 0;
            iter->w2 = 1;
        }
        // The walk goes by position; the cursor makes a step of it one link
        // (any walk, or none, that a change did not interrupt).
        const uint32_t pos = iter->w0;
        MapEntry *prev = nullptr;
        if (h->cursor != nullptr && h->cursor_bucket == iter->w1 && h->cursor_pos + 1 == pos) {
            prev = h->cursor;
            e = kb::entry_after(h, prev);
        } else {
            for (uint32_t i = 0; e != nullptr && i < pos; ++i) {
                prev = e;
                e = kb::entry_after(h, e);
            }
        }
        if (e != nullptr) {
            iter->w0 = pos + 1;
            iter->w2 = 1;
            h->cursor = e;
            h->cursor_prev = prev;
            h->cursor_prev_known = true;
            h->cursor_bucket = iter->w1;
            h->cursor_pos = pos;
            return e;
        }
        iter->w2 = 0;
    }
    return nullptr;
}

} // namespace

void *hashmap_next(hashmap *h, iter_state *iter) {
    if (iter == nullptr) {
        return kb::fail(EINVAL, ": h=%p", static_cast<void *>(h)), nullptr;
    }
    if (h == nullptr) {
        return nullptr;
    }
    const MapEntry *e = walk_step(h, iter);
    return e == nullptr ? nullptr : e->key;
}

void *hashmap_next_entry(hashmap *h, iter_state *iter, void **data) {
    if (iter == nullptr || data == nullptr) {
        return kb::fail(EINVAL, ": h=%p,iter=%p,data=%p", static_cast<void *>(h),
                        static_cast<void *>(iter), static_cast<void *>(data)),
               nullptr;
    }
    const MapEntry *e = h == nullptr ? nullptr : walk_step(h, iter);
    if (e == nullptr) {
        *data = nullptr;
        return nullptr;
    }
    *data = e->data;
    return e->key;
}

void *hashmap_remove_current(hashmap *h, iter_state *iter) {
    if (h == nullptr || iter == nullptr || iter->w2 != 1 || iter->w1 >= h->table_size ||
        iter->w0 == 0) {
        return kb::fail(EINVAL, ": h=%p,iter=%p", static_cast<void *>(h), static_cast<void *>(iter)),
               nullptr;
    }
    const uint32_t pos = iter->w0 - 1;
    MapEntry *e = h->cursor;
    MapEntry *prev = h->cursor_prev;
    if (e == nullptr || !h->cursor_prev_known || h->cursor_bucket != iter->w1 ||
        h->cursor_pos != pos) {
        prev = nullptr;
        e = kb::bucket_first(h, iter->w1);
        for (uint32_t i = 0; e != nullptr && i < pos; ++i) {
            prev = e;
            e = kb::entry_after(h, e);
        }
    }
    if (e == nullptr) {
        // Another change moved the entries under the walk.
        return kb::fail(EINVAL, ": h=%p,iter=%p", static_cast<void *>(h), static_cast<void *>(iter)),
               nullptr;
    }
    void *const stored_key = e->key;
    void *const data = e->data;
    unlink(h, e, prev);
    --h->count;
    // The next step goes on from the entry before, one link away (or from
    // the slot, which holds the next entry now); what precedes that entry
    // is not known.
    iter->w0 = pos;
    iter->w2 = 2;
    h->cursor = prev;
    h->cursor_prev_known = false;
    h->cursor_pos = pos - 1;
    if (h->key_dispose != nullptr) {
        h->key_dispose(stored_key, h->ctx);
    }
    return data;
}

uint32_t hash_string(const void *s) {
    return kb::string_hash(s);
}
