/* Expressions: evaluate unsigned 32-bit arithmetic with named values.
 * Usage: eval [EXPRESSION] */
#include <kitbag/kitbag.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>

/* The evaluator asks the application for the value of each name. */
static int lookup(const char16_t *name, uint32_t *value) {
    static const struct {
        const char16_t *name;
        uint32_t value;
    } names[] = {{u"width", 640}, {u"height", 480}, {u"depth", 3}};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        const char16_t *a = name;
        const char16_t *b = names[i].name;
        while (*a != 0 && *a == *b) {
            ++a;
            ++b;
        }
        if (*a == *b) {
            *value = names[i].value;
            return 0;
        }
    }
    return -1; /* unknown: the evaluation fails with ENOENT */
}

int main(int argc, char **argv) {
    eval *ev = eval_new(lookup);
    if (ev == NULL) {
        return 1;
    }
    const char16_t *exprs[] = {u"width * height * depth", u"(0x100 + 010) / 3", u"7 - 9"};
    for (size_t i = 0; i < sizeof exprs / sizeof exprs[0]; ++i) {
        uint32_t result;
        const char16_t *e = exprs[i];
        const char16_t *end = e;
        while (*end != 0) {
            ++end;
        }
        if (eval_expression(ev, e, end, &result) == 0) {
            printf("%u\n", (unsigned)result); /* 7 - 9 wraps to 4294967294 */
        }
    }

    if (argc > 1) {
        /* Bytes widen one for one into the library's 16-bit units. */
        char16_t text[256];
        size_t n = strlen(argv[1]);
        if (n >= 256) {
            n = 255;
        }
        for (size_t i = 0; i < n; ++i) {
            text[i] = (unsigned char)argv[1][i];
        }
        uint32_t result;
        if (eval_expression(ev, text, text + n, &result) != 0) {
            fprintf(stderr, "%s: %s\n", argv[1], strerror(errno));
            eval_del(ev);
            return 1;
        }
        printf("%s = %u\n", argv[1], (unsigned)result);
    }
    eval_del(ev);
    return 0;
}
