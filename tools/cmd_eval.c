/* kitbag eval: unsigned 32-bit expressions evaluated by the library, with
 * names bound on the command line or taken from the environment. */
#include "tool.h"
#include "compat.h"

#include <errno.h>
#include <inttypes.h>
#include <stdlib.h>
#include <string.h>

static const char help[] =
    "Usage: kitbag eval [-x] [NAME=VALUE]... [EXPR]...\n"
    "Evaluate each EXPR and print its value in decimal, one a line.\n"
    "\n"
    "An expression holds numbers (decimal, 0x... hexadecimal, 0... octal),\n"
    "names, the operators | & ^ (lowest), + -, * / (highest), all left to\n"
    "right, and parentheses. Values are unsigned 32-bit: + - * wrap around and\n"
    "/ is the unsigned quotient; there is no unary minus.\n"
    "\n"
    "A word that begins with a digit must be wholly a number: '12ab' is an\n"
    "error, not 12. Expressions are UTF-8 text, so a name may be any word of\n"
    "letters ('größe'); one that is not valid UTF-8 is an error.\n"
    "\n"
    "NAME=VALUE binds NAME to the value of the expression VALUE, for the words\n"
    "that follow it. A name not bound so is taken from the environment, whose\n"
    "value must then be wholly a number, else it is an error. A NAME begins\n"
    "with a character other than a digit and holds no white space, operator or\n"
    "parenthesis.\n"
    "\n"
    "  -x, --hex   print the value in hexadecimal too (\"255 0xff\")\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "With no EXPR, evaluate each line of standard input; a line holding a NUL\n"
    "byte is an error.\n"
    "An expression that begins with '-' follows '--'.\n";

typedef struct binding {
    char16_t *name;
    uint32_t value;
} binding;

/* The run of the command: its evaluator and what the evaluator's lookup
 * (whose context this is) knows. */
typedef struct session {
    eval *ev;
    binding *bindings; /* from the command line, the latest last */
    size_t binding_count;
    eval *numbers;     /* evaluates environment values: it knows no names */
    /* The environment entry met in the evaluation under way whose value is
     * not a number, if any; its name is the one the evaluation failed on. */
    const char *bad_env_value;
    int bad_env_too_big; /* bad_env_value is a number beyond 32 bits */
} session;

static int same_name(const char16_t *a, const char16_t *b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

/* The characters that end a word of an expression: white space, the
 * operators and the parentheses. */
static const char word_ends[] = " \t\n\v\f\r|&^+-*/()";

/* Whether the n bytes at w are wholly a number as the evaluator reads
 * numbers: decimal, 0x hexadecimal or 0 octal. (The evaluator converts the
 * digits it can and drops the rest of the word, so 12ab would be 12.) */
static int whole_number(const char *w, size_t n) {
    const char *digits = "0123456789";
    size_t i = 0;
    if (n >= 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
        digits = "0123456789abcdefABCDEF";
        i = 2;
        if (n == 2) {
            return 0;
        }
    } else if (n >= 1 && w[0] == '0') {
        digits = "01234567";
    }
    for (; i < n; ++i) {
        if (strchr(digits, w[i]) == NULL) {
            return 0;
        }
    }
    return n > 0;
}

/* The first word of text that begins with a digit but is not wholly a
 * number, with its length in *len; null when there is none. */
static const char *bad_number(const char *text, size_t *len) {
    for (const char *p = text; *p != '\0';) {
        size_t n = strcspn(p, word_ends);
        if (n > 0 && p[0] >= '0' && p[0] <= '9' && !whole_number(p, n)) {
            *len = n;
            return p;
        }
        p += n > 0 ? n : 1;
    }
    return NULL;
}

/* An environment value is read as a number by the library's own number
 * syntax; a value that is not wholly one is an error (see bad_env_value). */
static int lookup_env(session *se, const char16_t *name, uint32_t *value) {
    /* The environment's names are UTF-8 bytes like the command line's. */
    size_t seen = reports_count();
    char *bytes = wcs_to_utf8_new(name, kitbag_wcsnlen(name, UINT32_MAX), NULL);
    reports_truncate(seen);
    const char *text = bytes != NULL ? compat_getenv(bytes) : NULL;
    free(bytes);
    if (text == NULL) {
        return -1;
    }
    /* Only a plain number: no operator, so no name is ever looked up. */
    if (!whole_number(text, strlen(text))) {
        se->bad_env_value = text;
        return -1;
    }
    size_t len;
    char16_t *w = widen(text, &len); /* digits only */
    if (w == NULL) {
        return -1;
    }
    int ok = eval_expression(se->numbers, w, w + len, value) == 0;
    if (!ok && errno == ERANGE) {
        se->bad_env_value = text;
        se->bad_env_too_big = 1;
    }
    reports_truncate(seen);
    free(w);
    return ok ? 0 : -1;
}

static int lookup(void *ctx, const char16_t *name, uint32_t *value) {
    session *se = ctx;
    for (size_t i = se->binding_count; i-- > 0;) {
        if (same_name(se->bindings[i].name, name)) {
            *value = se->bindings[i].value;
            return 0;
        }
    }
    return lookup_env(se, name, value);
}

static int valid_name(const char *name, size_t len) {
    if (len == 0 || len > 254 || (name[0] >= '0' && name[0] <= '9')) {
        return 0;
    }
    for (size_t i = 0; i < len; ++i) {
        if (strchr("|&^+-*/() \t\n\v\f\r", name[i]) != NULL) {
            return 0;
        }
    }
    return 1;
}

/* Whether the parentheses of text pair up. */
static int parentheses_match(const char *text) {
    long depth = 0;
    for (; *text != '\0' && depth >= 0; ++text) {
        depth += *text == '(' ? 1 : *text == ')' ? -1 : 0;
    }
    return depth == 0;
}

/* Tells why text could not be evaluated, in the words of what went wrong:
 * its line of standard input (line above 0) or else the word it came in
 * (word, or the text itself). */
static int fail_expression(const session *se, int err, const char *text, unsigned long line,
                           const char *word) {
    char what[600];
    switch (err) {
    case ENOENT:
        /* The report names the name. */
        if (se->bad_env_value != NULL) {
            snprintf(what, sizeof what, "the environment value of %.250s %s: '%.250s'",
                     reports_detail(), se->bad_env_too_big ? "does not fit 32 bits" : "is not a number",
                     se->bad_env_value);
        } else {
            snprintf(what, sizeof what, "unknown name '%.250s'", reports_detail());
        }
        reports_clear();
        break;
    case EDOM: snprintf(what, sizeof what, "division by zero"); break;
    case EILSEQ:
        if (reports_detail()[0] == '\0' && !parentheses_match(text)) {
            snprintf(what, sizeof what, "a parenthesis is not matched");
        } else {
            snprintf(what, sizeof what, "not a valid expression");
        }
        break;
    case ERANGE:
        /* A number that does not fit is the cause's whole detail; the
         * other limits name no number. */
        if (whole_number(reports_cause(), strlen(reports_cause()))) {
            snprintf(what, sizeof what, "'%.250s' does not fit 32 bits", reports_cause());
            reports_clear();
        } else {
            snprintf(what, sizeof what, "the expression is too long or nested too deep");
        }
        break;
    default: snprintf(what, sizeof what, "%s", strerror(err));
    }
    return fail_text("eval", err, word != NULL ? word : text, line, what);
}

/* Evaluates one text into *value, which is 0 when the evaluation fails;
 * reports the failure (see fail_expression for line and word). */
static int evaluate(session *se, const char *text, unsigned long line, const char *word,
                    uint32_t *value) {
    *value = 0;
    size_t len;
    const char *bad = bad_number(text, &len);
    if (bad != NULL) {
        char what[300];
        snprintf(what, sizeof what, "'%.*s' is not a number", len < 250 ? (int)len : 250, bad);
        return fail_text("eval", 0, word != NULL ? word : text, line, what);
    }
    char16_t *w = decode_text("eval", text, line, &len);
    if (w == NULL) {
        return EXIT_DATA;
    }
    se->bad_env_value = NULL;
    se->bad_env_too_big = 0;
    int rc = eval_expression(se->ev, w, w + len, value);
    free(w);
    return rc == 0 ? EXIT_OK : fail_expression(se, errno, text, line, word);
}

/* Evaluates and prints one expression. */
static int print_value(session *se, const char *text, unsigned long line, int hex) {
    uint32_t value;
    int status = evaluate(se, text, line, NULL, &value);
    if (status != EXIT_OK) {
        return status;
    }
    if (hex) {
        printf("%" PRIu32 " 0x%" PRIx32 "\n", value, value);
    } else {
        printf("%" PRIu32 "\n", value);
    }
    return check_output("eval") == 0 ? EXIT_OK : EXIT_DATA;
}

static int bind(session *se, const char *word, const char *eq) {
    size_t len = (size_t)(eq - word);
    if (!valid_name(word, len)) {
        return usage_error("eval", "'%.*s' cannot be a name", (int)len, word);
    }
    uint32_t value;
    int status = evaluate(se, eq + 1, 0, word, &value);
    if (status != EXIT_OK) {
        return status;
    }
    binding *more = realloc(se->bindings, (se->binding_count + 1) * sizeof *more);
    char *copy = malloc(len + 1);
    if (more != NULL) {
        se->bindings = more;
    }
    if (more == NULL || copy == NULL) {
        free(copy);
        return fail_data("eval", ENOMEM, NULL, 0, NULL);
    }
    memcpy(copy, word, len);
    copy[len] = '\0';
    size_t units;
    char16_t *name = decode_text("eval", copy, 0, &units);
    free(copy);
    if (name == NULL) {
        return EXIT_DATA;
    }
    se->bindings[se->binding_count].name = name;
    se->bindings[se->binding_count].value = value;
    ++se->binding_count;
    return EXIT_OK;
}

static int run(session *se, tool_args *a, int hex) {
    int status = EXIT_OK;
    int expressions = 0;
    for (int i = 0; i < a->operands && status == EXIT_OK; ++i) {
        const char *word = a->argv[i];
        const char *eq = strchr(word, '=');
        if (eq != NULL) {
            status = bind(se, word, eq);
        } else {
            status = print_value(se, word, 0, hex);
            ++expressions;
        }
    }
    if (status != EXIT_OK || expressions > 0) {
        return status;
    }
    tool_lines lines;
    int got;
    lines_init(&lines, stdin, input_name(NULL));
    while (status == EXIT_OK && (got = lines_next(&lines, "eval")) != 0) {
        status = got < 0 ? EXIT_DATA : print_value(se, lines.line, lines.number, hex);
    }
    lines_free(&lines);
    return status;
}

int cmd_eval(int argc, char **argv) {
    static const tool_opt opts[] = {
        {'x', "hex", 0},
        {0, NULL, 0},
    };
    tool_args a;
    const char *arg;
    int hex = 0;
    int key;
    args_init(&a, "eval", argc, argv);
    while ((key = args_next(&a, opts, &arg)) != OPT_END) {
        switch (key) {
        case 'x': hex = 1; break;
        default: return common_option("eval", key, help);
        }
    }
    session se = {0};
    se.ev = eval_new_ctx(lookup, &se);
    se.numbers = eval_new(NULL);
    int status;
    if (se.ev == NULL || se.numbers == NULL) {
        status = fail_data("eval", errno, NULL, 0, NULL);
    } else {
        status = run(&se, &a, hex);
    }
    eval_del(se.ev);
    eval_del(se.numbers);
    for (size_t i = 0; i < se.binding_count; ++i) {
        free(se.bindings[i].name);
    }
    free(se.bindings);
    return finish_output("eval", status);
}
