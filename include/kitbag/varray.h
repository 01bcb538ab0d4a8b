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
 * Release with varray_del. Null with errno:
 *   EINVAL, elem_size is 0;
 *   ENOMEM, elem_size is so large that the biggest bin (524288 elements)
 *     could never be allocated, or the array itself cannot be. */
KB_API varray *varray_new(uint32_t elem_size);

/* Frees every bin and the array. Does nothing for a null va. */
KB_API void varray_del(varray *va);

/* Frees every bin whose indexes all lie at from or above, and keeps every
 * bin that holds an index below from, contents and all (0 frees all bins,
 * 1 to 32 keep bin 0, 33 to 64 bins 0 and 1, ...). A freed bin comes back
 * zero-filled on the next varray_get into it. Does nothing for a null va. */
KB_API void varray_release(varray *va, uint32_t from);

/* The address of element idx (elem_size bytes, zero until written),
 * allocating its bin on first use. Null with errno:
 *   EINVAL, va is null;
 *   ERANGE, idx is above 1048575; nothing is allocated;
 *   ENOMEM, the bin cannot be allocated; a later call tries again. */
KB_API void *varray_get(varray *va, uint32_t idx);

/* Starts a walk over the elements of every allocated bin, in index order,
 * by resetting *iter; va is not used and may be null. With errno:
 *   EINVAL, iter is null; nothing else is done. */
KB_API void varray_iterate(varray *va, iter_state *iter);

/* The address of the next element of the walk, or null at the end (errno
 * unchanged); a finished walk stays finished. The zero-filled elements of
 * an allocated bin come too, written or not; unallocated bins are skipped.
 * Null with errno:
 *   EINVAL, va or iter is null; *iter is unchanged. */
KB_API void *varray_next(varray *va, iter_state *iter);

KB_END_DECLS

#endif /* KITBAG_VARRAY_H */
