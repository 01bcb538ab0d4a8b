/* kitbag linked list: a singly linked list of opaque data pointers with a
 * capacity limit and a two-entry position cache.
 *
 * Appending and reading either end cost one step. Lookups by position walk
 * the links, but the cache remembers where the last two lookups ended, so
 * a scan by rising position (which is what linkedlist_next does) costs one
 * link per step, for up to two interleaved scans. Lookups write the cache:
 * a list is for one thread at a time.
 *
 * Memory: a list keeps its first two elements in its own record, with no
 * allocation. A longer list takes its nodes from blocks it allocates as it
 * grows (the first for four nodes, then each about as large as the list, up
 * to 4096 nodes), reuses the nodes of removed elements, and gives all of it
 * back in linkedlist_clear and linkedlist_del; a call that needs a new
 * block fails cleanly when the heap refuses it. So an insertion right after
 * a removal (a replacement in place) needs no memory.
 *
 * Where the record lives: linkedlist_new allocates it, and linkedlist_del
 * frees it. linkedlist_init makes a list in room of the caller's (a
 * linkedlist_space inside a record of yours, or on the stack); such a list
 * takes memory only for its elements, and linkedlist_release gives that
 * back and leaves the room to its owner. linkedlist_del of such a list does
 * the same: it empties the list and never frees the record, which stays a
 * usable empty list (as after linkedlist_clear). So deleting a list is safe
 * whoever made it, but only a list from linkedlist_new stops existing.
 *
 * The list stores the caller's pointers unchanged and never dereferences
 * them; it disposes of them only through the dispose function handed to
 * linkedlist_clear, linkedlist_del or linkedlist_release. Failures set
 * errno and are reported through msgno_hdlr (see kitbag/msgno.h); a failed
 * call changes nothing. */
#ifndef KITBAG_LINKEDLIST_H
#define KITBAG_LINKEDLIST_H

#include <kitbag/types.h>

KB_BEGIN_DECLS

typedef struct linkedlist linkedlist;

/* Room for one list record, of the size and alignment the library needs;
 * what it holds is the list's own, never to be read, copied or moved (the
 * record may hold its first nodes, which a copy would not). 64 bytes: a part of the ABI, so the record will not outgrow
 * it within this major version. */
typedef struct linkedlist_space {
    uint64_t opaque[8];
} linkedlist_space;

/* A new empty list holding at most max_size elements (0: 0x7FFFFFFF).
 * Release with linkedlist_del. Returns the list, or null with errno
 * (reported):
 *   the heap's errno when the record cannot be allocated. */
KB_API linkedlist *linkedlist_new(uint32_t max_size);

/* Calls dispose (if not null) on every element, first to last, then frees
 * the list. A list made by linkedlist_init is only emptied, as by
 * linkedlist_release: the record, in the caller's memory, stays a usable
 * empty list. Does nothing for a null l. */
KB_API void linkedlist_del(linkedlist *l, dispose_fn dispose);

/* Makes space an empty list holding at most max_size elements (0:
 * 0x7FFFFFFF), as linkedlist_new does, and returns it as a list; use that
 * pointer for every other call. Allocates nothing and cannot fail but for
 * a null space: null with errno (reported)
 *   EINVAL, space is null (": space=NULL").
 * The list lives as long as space does: release it with linkedlist_release
 * before space goes (a list of elements has memory of its own). */
KB_API linkedlist *linkedlist_init(linkedlist_space *space, uint32_t max_size);

/* Calls dispose (if not null) on every element, first to last, and gives
 * back all the memory the list took for them; the record itself is left
 * where it is, an empty list, and space is the caller's again. Given a list
 * made by linkedlist_new, it frees it, as linkedlist_del does. Does nothing
 * for a null l. */
KB_API void linkedlist_release(linkedlist *l, dispose_fn dispose);

/* As linkedlist_del, but keeps the emptied list (and its max_size); all
 * the memory the list took for its elements goes back to the heap. */
KB_API void linkedlist_clear(linkedlist *l, dispose_fn dispose);

/* Appends data (which may be null). Returns 0, or -1 with errno
 * (reported):
 *   EINVAL for a null l (": l=NULL");
 *   ERANGE when the list is full (": size=..,max_size=..");
 *   the heap's errno when memory for the node cannot be allocated. */
KB_API int linkedlist_add(linkedlist *l, void *data);

/* Inserts data (not null) at position idx, 0 to size (size appends).
 * Returns 0, or -1 with errno (reported):
 *   EINVAL for a null l or data (": l=<l>,data=<data>");
 *   ERANGE for idx above size or a full list
 *     (": idx=..,size=..,max_size=..");
 *   the heap's errno when the node cannot be allocated. */
KB_API int linkedlist_insert(linkedlist *l, uint32_t idx, void *data);

/* Inserts data (not null) into a list kept in compar order: in front of
 * the first element that compar(data, element) puts after it. An equal
 * element is passed over, unless replaced is given: then the first equal
 * element is taken out, its pointer stored through replaced (the caller
 * owns it again), and data takes its place. Returns the new element's
 * position, or -1 with errno (reported):
 *   EINVAL for a null l, compar or data;
 *   ERANGE for a full list, even when an element would be replaced;
 *   the heap's errno when the node cannot be allocated. */
KB_API int linkedlist_insert_sorted(linkedlist *l, compar_fn compar, void **replaced, void *data);

/* 1 when l is null or empty, else 0. */
KB_API int linkedlist_is_empty(const linkedlist *l);

/* The number of elements; 0 for a null l. */
KB_API uint32_t linkedlist_size(const linkedlist *l);

/* Starts a walk from the first element: sets iter->w0 to 0 and leaves w1
 * and w2 alone. Fails with errno (reported):
 *   EINVAL for a null l or iter (": l=<l>"). */
KB_API void linkedlist_iterate(linkedlist *l, iter_state *iter);

/* The next element of a walk, or null at the end (quiet; a null element
 * also comes back as null). Null with errno (reported):
 *   EINVAL for a null l or iter (": l=<l>"). */
KB_API void *linkedlist_next(linkedlist *l, iter_state *iter);

/* The next elements of a walk, in a batch: writes up to max of them, from
 * position iter->w0 on, to out[0] .. out[n - 1], advances iter->w0 by n and
 * returns n; 0 at the end (quiet). Null elements are written as they are:
 * the count tells the end apart. The position cache is left at the batch's
 * last element, so a following batch, linkedlist_next or linkedlist_get of
 * the next position costs one link. A walk of long lists in batches costs
 * about what a walk of bare links does. -1 with errno (reported):
 *   EINVAL for a null l or iter, or a null out with max above 0
 *     (": l=<l>"). */
KB_API int linkedlist_next_n(linkedlist *l, iter_state *iter, void **out, uint32_t max);

/* A walk of a list through a small buffer, all of it inline but the batch
 * call that fills the buffer. The record is the caller's (on the stack, as
 * a rule) and its fields are its own:
 *
 *   linkedlist_cursor c;
 *   void *p;
 *   linkedlist_cursor_start(&c, l);
 *   while (linkedlist_cursor_next(&c, &p))
 *       use(p);                           // p may be null: elements can be
 *
 * The walk is undefined across changes to the list, as any walk is. */
#define LINKEDLIST_CURSOR_BATCH 32

typedef struct linkedlist_cursor {
    linkedlist *list;
    iter_state iter;                      /* the walk's position in list */
    int at;                               /* next slot of buf to hand out */
    int count;                            /* slots of buf filled */
    void *buf[LINKEDLIST_CURSOR_BATCH];
} linkedlist_cursor;

/* Starts a walk of l from its first element. Cannot fail; a null l makes
 * the first step fail. */
static inline void linkedlist_cursor_start(linkedlist_cursor *c, linkedlist *l) {
    c->list = l;
    c->iter.w0 = 0;
    c->iter.w1 = 0;
    c->iter.w2 = 0;
    c->at = 0;
    c->count = 0;
}

/* One step: stores the next element through out and returns 1, or returns
 * 0 at the end (quiet; out untouched). 0 also when the batch call fails,
 * with its errno and report (a null list: EINVAL). */
static inline int linkedlist_cursor_next(linkedlist_cursor *c, void **out) {
    if (c->at == c->count) {
        const int n = linkedlist_next_n(c->list, &c->iter, c->buf, LINKEDLIST_CURSOR_BATCH);
        if (n <= 0) {
            return 0;
        }
        c->at = 0;
        c->count = n;
    }
    *out = c->buf[c->at++];
    return 1;
}

/* The element at position idx, or null with errno (reported):
 *   EINVAL for a null l;
 *   ERANGE for idx not below the size (": idx=..,size=.."). */
KB_API void *linkedlist_get(linkedlist *l, uint32_t idx);

/* The last element; null for an empty list (quiet), or null with errno
 * (reported):
 *   EINVAL for a null l. */
KB_API void *linkedlist_get_last(const linkedlist *l);

/* Removes the element at idx and returns it; null when idx is not below
 * the size (quiet), or null with errno (reported):
 *   EINVAL for a null l. */
KB_API void *linkedlist_remove(linkedlist *l, uint32_t idx);

/* Removes the last element and returns it; walks the whole list. Null when
 * the list is empty (quiet), or null with errno (reported):
 *   EINVAL for a null l. */
KB_API void *linkedlist_remove_last(linkedlist *l);

/* Removes the first element whose pointer is data (pointer identity) and
 * returns data; null when there is none or data is null (quiet), or null
 * with errno (reported):
 *   EINVAL for a null l. */
KB_API void *linkedlist_remove_data(linkedlist *l, const void *data);

/* Writes the elements, first to last, to array[0] .. array[size - 1]; the
 * caller provides the room. Returns 0, or -1 with errno (reported):
 *   EINVAL for a null l or array (": l=<l>"). */
KB_API int linkedlist_toarray(linkedlist *l, void **array);

KB_END_DECLS

#endif /* KITBAG_LINKEDLIST_H */
