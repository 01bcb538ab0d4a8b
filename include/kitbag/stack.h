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

/* A new empty stack of at most max elements (0: 0x7FFFFFFF). Null on
 * allocation failure (reported). Release with stack_del. */
KB_API stack *stack_new(uint32_t max);

/* Pops every element, calling dispose (if not null) on each, top first;
 * then frees the stack. Does nothing for a null s. */
KB_API void stack_del(stack *s, dispose_fn dispose);

/* Pops every element, calling dispose (if not null) on each, top first.
 * The capacity is kept. Does nothing for a null s. */
KB_API void stack_clear(stack *s, dispose_fn dispose);

/* Pushes data. 0, or -1: EINVAL for a null s, ERANGE when max elements are
 * held, or the reallocation's errno (the stack is then unchanged). */
KB_API int stack_push(stack *s, void *data);

/* Removes and returns the top element. Null for a null or empty stack
 * (quiet), or when shrinking the array fails (reported; nothing taken). */
KB_API void *stack_pop(stack *s);

/* The top element, left in place; null for a null or empty stack. */
KB_API void *stack_peek(const stack *s);

/* The element at idx counted from the bottom (0 is the oldest held). Null
 * with ERANGE for a null s or idx not below the size. */
KB_API void *stack_get(const stack *s, uint32_t idx);

/* 1 when s is null or empty, else 0. */
KB_API int stack_is_empty(const stack *s);

/* The number of elements; 0 for a null s. */
KB_API uint32_t stack_size(const stack *s);

/* Starts a walk from the bottom: sets iter->w0 to 0. Does nothing for a
 * null s; reports EINVAL (": s=<s>") for a null iter. */
KB_API void stack_iterate(const stack *s, iter_state *iter);

/* The next element from the bottom up, or null at the end (quiet) or for a
 * null s (quiet). A null element also comes back as null. Null with EINVAL
 * (reported) for a null iter. */
KB_API void *stack_next(const stack *s, iter_state *iter);

KB_END_DECLS

#endif /* KITBAG_STACK_H */
