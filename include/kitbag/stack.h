/* kitbag stack: a last-in, first-out stack of opaque data pointers in one
 * contiguous array that doubles when full (from 32, up to a maximum fixed
 * at creation) and halves when it has become mostly empty.
 *
 * The stack stores the caller's pointers unchanged (null included) and
 * disposes of them only through the dispose function handed to stack_clear
 * or stack_del. Failures set errno and are reported through msgno_hdlr. */
#ifndef KITBAG_STACK_H
#define KITBAG_STACK_H

#include <kitbag/types.h>

KB_BEGIN_DECLS

typedef struct stack stack;

/* A new empty stack of at most max elements (0: 0x7FFFFFFF). Release with
 * stack_del. Returns the stack, or null with errno (reported):
 *   the heap's errno when the record or the array cannot be allocated. */
KB_API stack *stack_new(uint32_t max);

/* Pops every element, calling dispose (if not null) on each, top first;
 * then frees the stack. Does nothing for a null s. */
KB_API void stack_del(stack *s, dispose_fn dispose);

/* Pops every element, calling dispose (if not null) on each, top first.
 * The capacity is kept. Does nothing for a null s. */
KB_API void stack_clear(stack *s, dispose_fn dispose);

/* Pushes data (which may be null). Returns 0, or -1 with errno (reported),
 * the stack unchanged:
 *   EINVAL for a null s (": s=NULL");
 *   ERANGE when max elements are held;
 *   the heap's errno when the array cannot grow. */
KB_API int stack_push(stack *s, void *data);

/* Removes and returns the top element. Null for a null or empty stack
 * (quiet; a pushed null also comes back as null), or null with errno
 * (reported), nothing taken:
 *   the heap's errno when shrinking the array fails. */
KB_API void *stack_pop(stack *s);

/* The top element, left in place; null for a null or empty stack (quiet). */
KB_API void *stack_peek(const stack *s);

/* The element at idx counted from the bottom (0 is the oldest held), or
 * null with errno (reported):
 *   ERANGE for a null s or idx not below the size. */
KB_API void *stack_get(const stack *s, uint32_t idx);

/* 1 when s is null or empty, else 0. */
KB_API int stack_is_empty(const stack *s);

/* The number of elements; 0 for a null s. */
KB_API uint32_t stack_size(const stack *s);

/* Starts a walk from the bottom: sets iter->w0 to 0 and leaves w1 and w2
 * alone. Does nothing for a null s (quiet); fails with errno (reported):
 *   EINVAL for a null iter (": s=<s>"). */
KB_API void stack_iterate(const stack *s, iter_state *iter);

/* The next element from the bottom up, or null at the end or for a null s
 * (quiet; a null element also comes back as null). Null with errno
 * (reported):
 *   EINVAL for a null iter (": s=<s>"). */
KB_API void *stack_next(const stack *s, iter_state *iter);

/* The next elements of a walk from the bottom up, in a batch: writes up to
 * max of them, from position iter->w0 on, to out[0] .. out[n - 1], advances
 * iter->w0 by n and returns n; 0 at the end or for a null s (quiet). Null
 * elements are written as they are. -1 with errno (reported):
 *   EINVAL for a null iter, or a null out with max above 0 (": s=<s>"). */
KB_API int stack_next_n(const stack *s, iter_state *iter, void **out, uint32_t max);

KB_END_DECLS

#endif /* KITBAG_STACK_H */
