/* kitbag eval: an evaluator of unsigned 32-bit integer expressions over
 * wide characters, with named symbols resolved by a caller's callback.
 *
 * An expression is made of numbers (decimal, hexadecimal after 0x or 0X,
 * octal after a leading 0), names, the infix operators | & ^ (lowest,
 * sharing one level), + -, then * / (highest), and parentheses. Every level
 * is left-associative; there are no unary operators. Values are unsigned
 * 32-bit: +, - and * wrap modulo 2^32 and / is the unsigned quotient. A
 * number written beyond 32 bits fails the evaluation with ERANGE.
 *
 * Failures set errno and are reported through msgno_hdlr; a failure that a
 * lower call reported is passed up with one more, empty, report line. */
#ifndef KITBAG_EVAL_H
#define KITBAG_EVAL_H

#include <kitbag/types.h>

KB_BEGIN_DECLS

typedef struct eval eval;

/* Resolves a name: writes its value to *value and returns anything but -1,
 * or returns -1 when it does not know the name. name is a NUL-terminated
 * string of 1 to 254 units, valid only during the call. The callback runs
 * inside eval_expression and may evaluate again, with this evaluator too
 * (a name that stands for an expression), up to 256 evaluations deep. */
typedef int (*symbol_lookup_fn)(const char16_t *name, uint32_t *value);

/* The same with a context: ctx is the pointer given to eval_new_ctx, so
 * that the names can live in the caller's own record instead of globals. */
typedef int (*symbol_lookup_ctx_fn)(void *ctx, const char16_t *name, uint32_t *value);

/* A new evaluator that resolves names through symbol_lookup (which may be
 * null: every name is then unknown). Release with eval_del. Returns null,
 * reported, with errno:
 *   ENOMEM, memory ran out; nothing is left behind. */
KB_API eval *eval_new(symbol_lookup_fn symbol_lookup);

/* A new evaluator that resolves names through lookup(ctx, name, value)
 * (lookup may be null: every name is then unknown). The evaluator hands ctx
 * to every call as it was given and never looks at it; it must stay valid
 * while the evaluator is used. Release with eval_del, which leaves ctx
 * alone. Returns null, reported, with errno:
 *   ENOMEM, memory ran out; nothing is left behind. */
KB_API eval *eval_new_ctx(symbol_lookup_ctx_fn lookup, void *ctx);

/* Releases the evaluator and everything it holds. Does nothing for null. */
KB_API void eval_del(eval *ev);

/* Evaluates the expression from expr up to end (exclusive) or up to the
 * first NUL, whichever comes first. White space (tab, LF, VT, FF, CR,
 * space) between tokens is skipped; a token other than an operator or a
 * parenthesis runs to the next white space, operator or end, and one longer
 * than 254 units is cut there and its rest read as the next token.
 *
 * Each call starts afresh: nothing of an earlier call, failed or not, is
 * seen. Returns 0 with the value in *result; an empty or blank expression,
 * and "()" alone, give 0. Returns -1, *result untouched, with errno:
 *   EINVAL  null ev, expr or result, or expr behind end;
 *   ELOOP   256 evaluations of this evaluator under way already, each
 *           interrupted by a lookup that evaluates (": evaluations nested
 *           256 deep"): a name that stands for itself, say;
 *   ENOENT  a name that symbol_lookup does not know;
 *   EILSEQ  a parenthesis not matched, an operator without two operands,
 *           values without an operator between them (as in "1 2", "x y"
 *           or "(1)(2)": ": operands without an operator between them"),
 *           or an empty pair of parentheses that is not the whole
 *           expression (as in "2*()3", "1()" or "(())": ": empty
 *           parentheses");
 *   EDOM    a division by zero;
 *   ERANGE  a number beyond 32 bits (as "4294967296" or "0x100000000":
 *           ": <the number>"; it is not read as the largest value), or
 *           more than 4095 pending operators and parentheses or more than
 *           4096 pending values (": more than 4095 pending operators and
 *           parentheses", ": more than 4096 pending values"); the length of
 *           the expression is not limited;
 *   ENOMEM  memory ran out. */
KB_API int eval_expression(eval *ev, const char16_t *expr, const char16_t *end,
                           uint32_t *result);

KB_END_DECLS

#endif /* KITBAG_EVAL_H */
