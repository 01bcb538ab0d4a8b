/* kitbag linked list: a singly linked list of opaque data pointers with a
 * capacity limit and a two-entry position cache.
 *
 * Appending and reading either end cost one step. Lookups by position walk
 * the links, but the cache remembers where the last two lookups ended, so
 * a scan by rising position (which is what linkedlist_next does) costs one
 * link per step, for up to two interleaved scans. Lookups write the cache:
 * a list is for one thread at a time.
 *
 * The list stores the caller's pointers unchanged and never dereferences
 * them; it disposes of them only through the dispose function handed to
 * linkedlist_clear or linkedlist_del. Failures set errno and are reported
 * through msgno_hdlr (see kitbag/msgno.h); a failed call changes nothing. */
#ifndef KITBAG_LINKEDLIST_H
#define KITBAG_LINKEDLIST_H

#include <kitbag/types.h>

KB_BEGIN_DECLS

typedef struct linkedlist linkedlist;

/* A new empty list holding at most max_size elements (0: 0x7FFFFFFF).
 * Null on allocation failure (reported). Release with linkedlist_del. */
KB_API linkedlist *linkedlist_new(uint32_t max_size);

/* Calls dispose (if not null) on every element, first to last, then frees
 * the list. Does nothing for a null l. */
KB_API void linkedlist_del(linkedlist *l, dispose_fn dispose);

/* As linkedlist_del, but keeps the emptied list (and its max_size). */
KB_API void linkedlist_clear(linkedlist *l, dispose_fn dispose);

/* Appends data (which may be null). 0, or -1: EINVAL for a null l, ERANGE
 * when the list is full, or the allocation's errno. */
KB_API int linkedlist_add(linkedlist *l, void *data);

/* Inserts data (not null) at position idx, 0 to size (size appends).
 * 0, or -1: EINVAL for a null l or data, ERANGE for idx above size or a
 * full list, or the allocation's errno. */
KB_API int linkedlist_insert(linkedlist *l, uint32_t idx, void *data);

/* Inserts data (not null) into a list kept in compar order: in front of
 * the first element that compar(data, element) puts after it. An equal
 * element is passed over, unless replaced is given: then the first equal
 * element is taken out, its pointer stored through replaced (the caller
 * owns it again), and data takes its place. Returns the new element's
 * position, or -1: EINVAL for a null l, compar or data, ERANGE for a full
 * list (even when an element would be replaced), or the allocation's
 * errno. */
KB_API int linkedlist_insert_sorted(linkedlist *l, compar_fn compar, void **replaced, void *data);

/* 1 when l is null or empty, else 0. */
KB_API int linkedlist_is_empty(const linkedlist *l);

/* The number of elements; 0 for a null l. */
KB_API uint32_t linkedlist_size(const linkedlist *l);

/* Starts a walk from the first element: sets iter->w0 to 0 and leaves w1
 * and w2 alone. Reports EINVAL for a null l or iter. */
KB_API void linkedlist_iterate(linkedlist *l, iter_state *iter);

/* The next element of a walk, or null at the end (quiet). A null element
 * also comes back as null. Null with EINVAL for a null l or iter. */
KB_API void *linkedlist_next(linkedlist *l, iter_state *iter);

/* The element at position idx, or null: EINVAL for a null l, ERANGE for
 * idx not below the size. */
KB_API void *linkedlist_get(linkedlist *l, uint32_t idx);

/* The last element; null for an empty list (quiet) or with EINVAL for a
 * null l. */
KB_API void *linkedlist_get_last(const linkedlist *l);

/* Removes the element at idx and returns it; null (quiet) when idx is not
 * below the size, or with EINVAL for a null l. */
KB_API void *linkedlist_remove(linkedlist *l, uint32_t idx);

/* Removes the last element and returns it; null when the list is empty
 * (quiet) or with EINVAL for a null l. Walks the whole list. */
KB_API void *linkedlist_remove_last(linkedlist *l);

/* Removes the first element whose pointer is data (pointer identity) and
 * returns data; null (quiet) when there is none or data is null, or with
 * EINVAL for a null l. */
KB_API void *linkedlist_remove_data(linkedlist *l, const void *data);

/* Writes the elements, first to last, to array[0] .. array[size - 1]; the
 * caller provides the room. 0, or -1 with EINVAL for a null l or array. */
KB_API int linkedlist_toarray(linkedlist *l, void **array);

KB_END_DECLS

#endif /* KITBAG_LINKEDLIST_H */
