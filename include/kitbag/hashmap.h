/* kitbag hashmap: a chained hash map from opaque key pointers to opaque
 * data pointers.
 *
 * hashmap_new makes a map whose bucket count is fixed at creation: each
 * bucket is a chain of entries that holds at most table_size entries, and
 * the table never grows. hashmap_new_opts makes one from an options record:
 * fixed as well, or growing (HASHMAP_GROW), with callbacks that receive a
 * context pointer of the caller's. Two keys are the same key when their
 * hashes are equal and, for a map with a comparison, the comparison calls
 * them equal. A map of string keys (hashmap_new with hash_string, or
 * HASHMAP_STRING_KEYS) compares its keys as NUL-terminated strings; with
 * any other hash function and no comparison, keys are told apart by their
 * hash alone, and without a hash function by pointer identity. The map
 * dereferences keys only through the hash function and the comparison, and
 * data never; it disposes of them only through the dispose functions given
 * at creation. Failures set errno and are reported through msgno_hdlr (see
 * kitbag/msgno.h).
 *
 * Memory: the first entry of each bucket lies in the table, so that a get
 * of it reads one place; an empty map costs 24 bytes a bucket with 64-bit
 * pointers (3 times a table of pointers), 16 with 32-bit ones. The entries
 * behind a bucket's first lie in one block that the map doubles as it
 * fills (so up to half of it may be unused), the room of a removed entry
 * serves the next put, and hashmap_del returns it all. With as many
 * buckets as keys and 64-bit pointers, entries take 24 bytes each when the
 * hash spreads them one to a bucket (pointer keys in a run), about 37 when
 * they fall at random (37% of them behind a first).
 *
 * Pointer keys (no hash function) hash to their address modulo the
 * smallest prime P at least table_size: objects allocated in a run, at any
 * power-of-two stride, fill the buckets one each, so a get walks one entry
 * and its branches predict. The cost: keys that lie a multiple of P bytes
 * apart share a hash and a bucket (they stay two keys: the map compares the
 * pointers), and each put and get takes one 64-bit division. */
#ifndef KITBAG_HASHMAP_H
#define KITBAG_HASHMAP_H

#include <kitbag/types.h>

KB_BEGIN_DECLS

/* Hashes one key. */
typedef uint32_t (*hash_fn)(const void *key);

typedef struct hashmap hashmap;

/* A new empty map of table_size buckets. Without hash (null), keys are
 * compared as pointers. With hash_string, keys are strings: two keys are
 * the same key when strcmp calls them equal, so strings whose hashes
 * collide ("Aa" and "BB") stay two keys. With another hash, equal hashes
 * are the same key (hashmap_new_cmp adds a comparison). key_dispose and
 * data_dispose (may be null) are called on a stored key and datum when its
 * entry is replaced or the map deleted, and key_dispose also when the entry
 * is removed. Release with hashmap_del. Returns the map, or null with
 * errno (reported):
 *   EINVAL for a table_size of 0;
 *   the heap's errno when the record or the table cannot be allocated. */
KB_API hashmap *hashmap_new(uint32_t table_size, hash_fn hash, dispose_fn key_dispose,
                            dispose_fn data_dispose);

/* As hashmap_new, with the caller's comparison of keys: a key is the key of
 * a stored entry when their hashes are equal and compar(stored_key, key)
 * returns 0 (strcmp fits, through a cast). A null compar tells keys apart
 * by hash alone, or by pointer identity when hash is null too; so
 * hashmap_new_cmp(n, hash_string, NULL, ...) is a map in which strings of
 * equal hashes are one key. compar is called only on keys of equal hash,
 * inside hashmap_put, hashmap_get and hashmap_remove. Fails as
 * hashmap_new does. */
KB_API hashmap *hashmap_new_cmp(uint32_t table_size, hash_fn hash, compar_fn compar,
                                dispose_fn key_dispose, dispose_fn data_dispose);

/* The callbacks of a map made by hashmap_new_opts: each receives the ctx of
 * the options record as its last argument. compar(stored_key, key, ctx)
 * returns 0 when the two are the same key. */
typedef uint32_t (*hashmap_hash_fn)(const void *key, void *ctx);
typedef int (*hashmap_compar_fn)(const void *stored_key, const void *key, void *ctx);
typedef void (*hashmap_dispose_fn)(void *p, void *ctx);

/* The flags of hashmap_options. */
enum {
    /* The map doubles its buckets whenever a put leaves more entries than
     * buckets (up to 2^31 buckets), and a bucket has no limit on its
     * entries. */
    HASHMAP_GROW = 1,
    /* Keys are NUL-terminated strings, one key when strcmp calls them
     * equal; hashed by hash_string unless the record gives a hash. */
    HASHMAP_STRING_KEYS = 2
};

/* What hashmap_new_opts makes. Zero-fill it, then set what you need:
 *
 *   hashmap_options o = {0};
 *   o.flags = HASHMAP_GROW | HASHMAP_STRING_KEYS;
 *   o.key_dispose = my_free;   (void my_free(void *p, void *ctx))
 *   hashmap *h = hashmap_new_opts(&o);
 */
typedef struct hashmap_options {
    uint32_t buckets;                /* buckets at creation; 0 with HASHMAP_GROW: 8 */
    uint32_t flags;                  /* HASHMAP_GROW, HASHMAP_STRING_KEYS, or 0 */
    hashmap_hash_fn hash;            /* null: pointer identity (or hash_string's sum) */
    hashmap_compar_fn compar;        /* null: equal hashes are one key (with a hash) */
    hashmap_dispose_fn key_dispose;  /* may be null */
    hashmap_dispose_fn data_dispose; /* may be null */
    void *ctx;                       /* handed to every callback, never read */
} hashmap_options;

/* A new empty map as opts says (the record is read, not kept). Keys are one
 * key when: with HASHMAP_STRING_KEYS, strcmp calls them equal; with compar,
 * their hashes are equal and compar returns 0; with hash alone, their
 * hashes are equal; with neither, they are the same pointer. Without
 * HASHMAP_GROW the map is as hashmap_new's: fixed buckets, each holding at
 * most that many entries. With it, a put that leaves more entries than
 * buckets doubles the table: an entry of bucket b goes to bucket
 * hash % (2 * buckets), so with a hash each bucket keeps its newest-first
 * order (pointer keys hash again for the new size, and the keys that meet
 * in a bucket come in no promised order); when the larger
 * table, or the entries a pointer map's rehash needs, cannot be allocated
 * the put still succeeds and the map keeps its size, trying again at a
 * later put. The callbacks run inside the
 * calls that use them, with opts->ctx. Release with hashmap_del. Returns
 * the map, or null with errno (reported):
 *   EINVAL for a null opts, 0 buckets without HASHMAP_GROW, an unknown
 *     flag, a compar with HASHMAP_STRING_KEYS, or a compar without a hash
 *     (": buckets=..,flags=..");
 *   the heap's errno when the record or the table cannot be allocated. */
KB_API hashmap *hashmap_new_opts(const hashmap_options *opts);

/* Calls key_dispose and data_dispose (when set) on every entry, bucket by
 * bucket and newest first, key before data; then frees the map. Does
 * nothing for a null h. */
KB_API void hashmap_del(hashmap *h);

/* Stores data under key, in front of its bucket. An entry with the same key
 * is replaced: the new pair takes its place in front of the bucket, then
 * the old key and data are disposed of (key first), except a pointer that
 * the new entry stores again. A replacement needs no memory, and only a new
 * key makes a growing map grow. Returns 0, or
 * -1 with errno (reported), the map unchanged:
 *   EINVAL for a null h, key or data (": h=<h>,key=<key>,data=<data>");
 *   ERANGE when the bucket of a new key already holds table_size entries,
 *     in a map that does not grow (the list-shaped
 *     ": idx=0,size=..,max_size=.." line, then "key=<key>,data=<data>"),
 *     or when a growing map already holds UINT32_MAX entries (": count=..");
 *   the heap's errno when the map needs a new block of entries. */
KB_API int hashmap_put(hashmap *h, void *key, void *data);

/* The data stored under key, or null when there is none. Quiet: a null h or
 * key gives null, errno untouched. */
KB_API void *hashmap_get(hashmap *h, const void *key);

/* Takes the entry of key out of the map, disposes of its stored key (when
 * key_dispose is set; the data is not disposed of) and returns its data,
 * which the caller owns from then on. Returns null when there is no such
 * entry (quiet), or null with errno (reported):
 *   EINVAL for a null h or key. */
KB_API void *hashmap_remove(hashmap *h, const void *key);

/* Calls key_dispose and data_dispose (when set) on every entry, as
 * hashmap_del does, and empties the map, which keeps its buckets and stays
 * ready for use. Does nothing for a null h. */
KB_API void hashmap_clear(hashmap *h);

/* The number of entries; 0 for a null h. */
KB_API uint32_t hashmap_size(const hashmap *h);

/* 1 when h is null or holds no entry, else 0. */
KB_API int hashmap_is_empty(const hashmap *h);

/* Starts a walk over the keys: ascending bucket order, newest first within
 * a bucket. Uses all three words of iter: w1 the bucket, w2 whether its walk
 * has begun, w0 the position in it. Does nothing for a null h (quiet);
 * fails with errno (reported):
 *   EINVAL for a null iter (": h=<h>"). */
KB_API void hashmap_iterate(hashmap *h, iter_state *iter);

/* The next key of the walk, or null at the end or for a null h (quiet). The
 * walk is undefined across changes to the map, but for the removal of the
 * entry it has just returned through hashmap_remove_current. Null with
 * errno (reported):
 *   EINVAL for a null iter (": h=<h>"). */
KB_API void *hashmap_next(hashmap *h, iter_state *iter);

/* As hashmap_next, and stores the entry's data in *data: the next key of
 * the walk, or null (and *data null) at the end or for a null h (quiet).
 * A walk that hands out both never looks a key up again, so it gives every
 * entry even when a key is not equal to itself (a NaN) under the map's
 * comparison. Null with errno (reported):
 *   EINVAL for a null iter or data (": h=<h>,iter=<iter>,data=<data>"). */
KB_API void *hashmap_next_entry(hashmap *h, iter_state *iter, void **data);

/* Takes out the entry that the last hashmap_next (or hashmap_next_entry)
 * of the walk iter returned, as hashmap_remove would: disposes of its key
 * (when key_dispose is set) and returns its data, which the caller owns
 * from then on. The walk goes on with the entry after it, as if the removed
 * one had not been there; any other change to the map still ends what a
 * walk may rely on. Null with errno (reported):
 *   EINVAL for a null h or iter, or when the walk has returned no entry
 *     since it began or since the last removal (": h=<h>,iter=<iter>"). */
KB_API void *hashmap_remove_current(hashmap *h, iter_state *iter);

/* A hash of the NUL-terminated byte string s, fit for hashmap_new:
 * hash = hash * 31 + byte for every byte, the byte taken as signed, modulo
 * 2^32. "" (and a null s) hashes to 0, "abc" to 96354. */
KB_API uint32_t hash_string(const void *s);

KB_END_DECLS

#endif /* KITBAG_HASHMAP_H */
