/* kitbag pool: a bounded pool of caller-made objects for reuse.
 *
 * Objects are made on demand by the caller's constructor, at most max_size
 * of them, and live until pool_del: an object handed back is marked free
 * and handed out again by a later pool_get, the lowest-numbered free one
 * first. Every object has a fixed number, its place in the order of making.
 * The pool never dereferences its objects. Failures set errno and are
 * reported through msgno_hdlr (see kitbag/msgno.h). */
#ifndef KITBAG_POOL_H
#define KITBAG_POOL_H

#include <kitbag/types.h>

KB_BEGIN_DECLS

/* Makes one object for the pool from context; null when it cannot. */
typedef void *(*pool_construct_fn)(void *context);

typedef struct pool pool;

/* A new empty pool of at most max_size objects (0, or more than 2040,
 * means 2040). construct(context) makes each object; destroy (may be null)
 * is called on every object by pool_del. No object is made yet. Release
 * with pool_del. Returns the pool, or null with errno (reported):
 *   EINVAL for a null construct;
 *   the heap's errno when the record, its bitmap or its stack cannot be
 *     allocated (a failed stack reports first). */
KB_API pool *pool_new(uint32_t max_size, pool_construct_fn construct, void *context,
                      dispose_fn destroy);

/* Calls destroy (when set) on every object made, handed out or not, from
 * the most recently made to the first, then frees the pool. Does nothing
 * for a null pool. */
KB_API void pool_del(pool *p);

/* Hands out the free object with the lowest number, or makes a new one when
 * none is free. Returns the object, or null with errno (reported), the pool
 * unchanged:
 *   EINVAL for a null pool;
 *   ERANGE when max_size objects exist and all are handed out;
 *   ENOMEM when construct returns null;
 *   the errno of storing the new object, which then goes to destroy. */
KB_API void *pool_get(pool *p);

/* Hands obj back; it stays in the pool and is free for pool_get again.
 * Returns 0, or -1 with errno (reported), nothing changed:
 *   EINVAL for a null pool or obj, an object the pool did not make, or one
 *     that is not handed out. */
KB_API int pool_release(pool *p, void *obj);

/* The number of objects made; 0 for a null pool. */
KB_API uint32_t pool_size(const pool *p);

/* The number of objects made and not handed out; 0 for a null pool. */
KB_API uint32_t pool_unused(const pool *p);

/* Starts a walk over every object made, in the order of making, handed out
 * or not. Does nothing for a null pool (quiet); fails with errno
 * (reported):
 *   EINVAL for a null iter (": p=<p>"). */
KB_API void pool_iterate(const pool *p, iter_state *iter);

/* The next object of the walk, or null (quiet) at its end. Null with errno
 * (reported):
 *   EINVAL for a null pool or a null iter (": p=<p>"). */
KB_API void *pool_next(const pool *p, iter_state *iter);

KB_END_DECLS

#endif /* KITBAG_POOL_H */
