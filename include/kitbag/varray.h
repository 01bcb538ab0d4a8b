/* kitbag varray: a sparse, zero-filled array of fixed-size elements in 16
 * bins whose sizes double (32, 32, 64, ... 524288 elements).
 *
 * Every index from 0 to 1048575 may be asked for at any time; the bin that
 * holds it is allocated, zero-filled, on first use and is never moved, so an
 * element's address stays valid until its bin is released. The array owns
 * the element memory. No call reports through msgno_hdlr: failures only
 * set errno and return null. */
#ifndef KITBAG_VARRAY_H
#define KITBAG_VARRAY_H

#include <kitbag/types.h>

KB_BEGIN_DECLS

typedef struct varray varray;

/* A new array of elements of elem_size bytes, with no bin allocated yet.
 * Null with errno EINVAL for an elem_size of 0, ENOMEM for an elem_size so
 * large that the biggest bin could not be allocated at all, or the heap's
 * errno. Release with varray_del. */
KB_API varray *varray_new(uint32_t elem_size);

/* Frees every bin and the array. Does nothing for a null va. */
KB_API void varray_del(varray *va);

/* Frees every bin whose indexes all lie at from or above, and keeps every
 * bin that holds an index below from, contents and all (0 frees all bins,
 * 1 to 32 keep bin 0, 33 to 64 bins 0 and 1, ...). A freed bin comes back
 * zero-filled on the next varray_get into it. Does nothing for a null va. */
KB_API void varray_release(varray *va, uint32_t from);

/* The address of element idx (elem_size bytes, zero until written),
 * allocating its bin on first use. Null with errno EINVAL for a null va,
 * ERANGE for idx above 1048575 (nothing allocated), or ENOMEM when the bin
 * cannot be allocated. */
KB_API void *varray_get(varray *va, uint32_t idx);

/* Starts a walk over the elements of every allocated bin, in index order.
 * va is not used. */
KB_API void varray_iterate(varray *va, iter_state *iter);

/* The address of the next element of the walk, or null at the end. The
 * zero-filled elements of an allocated bin come too, written or not;
 * unallocated bins are skipped. Null with EINVAL for a null va or iter. */
KB_API void *varray_next(varray *va, iter_state *iter);

KB_END_DECLS

#endif /* KITBAG_VARRAY_H */
