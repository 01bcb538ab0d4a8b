/* The expression evaluator from C. */
#include <kitbag/kitbag.h>

#include <errno.h>

#include "check.h"

/* Evaluates 16-bit expressions whose names are resolved by a callback, first a plain one and then
   one that receives a context pointer. A callback stores the value and returns 0, or returns -1
   for a name it does not know, which makes the evaluation fail with ENOENT. Failures are provoked
   with the message handler silenced, and must leave the result variable alone. */
static int lookup(const char16_t *name, uint32_t *value) {
    if (name[0] == u'w' && name[1] == 0) {
        *value = 10;
        return 0;
    }
    return -1;
}

/* Names from the caller's record: a table of values. */
struct vars {
    const char16_t *names[2];
    uint32_t values[2];
};

static int lookup_ctx(void *ctx, const char16_t *name, uint32_t *value) {
    const struct vars *v = ctx;
    for (int i = 0; i < 2; ++i) {
        if (name[0] == v->names[i][0] && name[1] == 0) {
            *value = v->values[i];
            return 0;
        }
    }
    return -1;
}

static int quiet(const char *fmt, ...) {
    (void)fmt;
    return 0;
}

int main(void) {
    static const char16_t text[] = u"(w + 0x10) * 2 - 010";
    uint32_t r = 0;
    eval *ev = eval_new(lookup);
    CHECK(ev != NULL);
    CHECK(eval_expression(ev, text, text + sizeof text / sizeof text[0] - 1, &r) == 0);
    /* With w = 10: (10 + 16) * 2 - 8 = 44, since 0x10 is hexadecimal and 010 octal. */
    CHECK(r == 44);

    msgno_hdlr = quiet;
    static const char16_t unknown[] = u"w+v";
    /* A marker value: the two failing calls below must not overwrite it. */
    r = 7;
    CHECK(eval_expression(ev, unknown, unknown + 3, &r) == -1);
    CHECK(errno == ENOENT && r == 7);
    static const char16_t adjacent[] = u"1 2";
    CHECK(eval_expression(ev, adjacent, adjacent + 3, &r) == -1);
    CHECK(errno == EILSEQ && r == 7);
    msgno_hdlr = msgno_hdlr_stderr;

    eval_del(ev);

    struct vars v = {{u"a", u"b"}, {6, 7}};
    static const char16_t product[] = u"a*b";
    ev = eval_new_ctx(lookup_ctx, &v);
    CHECK(ev != NULL);
    CHECK(eval_expression(ev, product, product + 3, &r) == 0 && r == 42);
    /* Names are looked up at each evaluation, so the changed record gives 2 * 7 = 14 from the same
       evaluator. */
    v.values[0] = 2;
    CHECK(eval_expression(ev, product, product + 3, &r) == 0 && r == 14);
    eval_del(ev);
    return CHECK_DONE("eval");
}
