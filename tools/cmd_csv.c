/* kitbag csv: CSV rows parsed by the library, printed as JSON arrays. */
#include "tool.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

static const char help[] =
    "Usage: kitbag csv [-s SEP] [-t] [FILE]...\n"
    "Parse the rows of each CSV FILE in turn and print each row as a JSON\n"
    "array of strings, one row a line.\n"
    "\n"
    "  -s, --separator SEP  the separator: one character, or '\\t' (default ',')\n"
    "  -t, --trim           drop white space around unquoted elements and\n"
    "                       before quoted ones\n"
    "  -h, --help           show this help and exit\n"
    "\n"
    "A quoted element may hold separators, line feeds and \"\" for one quote.\n"
    "An empty line is one empty element. The output is UTF-8, as JSON is: UTF-8\n"
    "input is copied as it is, and each run of bytes that is not UTF-8 is\n"
    "written as U+FFFD, which is told once per FILE on standard error (the\n"
    "exit status stays 0). With no FILE, or '-', read standard input.\n"
    "Each row is printed as soon as the input holds the whole of it, so a pipe\n"
    "that never ends can be read too.\n"
    "A malformed row, or one holding a NUL byte, is reported with the line it\n"
    "starts on and its number (both counted in its FILE), and the rows before\n"
    "it are printed; the next FILE is read all the same, and the exit status\n"
    "is then 1.\n";

/* The length of the UTF-8 character at s, or 0 when s does not begin one.
 * Then *bad is the length of the longest start of a character it does
 * begin (at least 1), the run that one U+FFFD stands for, as decoders that
 * replace commonly count it. Overlong forms, surrogates and code points
 * above U+10FFFF are no characters. s ends with a NUL, which no
 * continuation byte matches. */
static size_t utf8_char(const unsigned char *s, size_t *bad) {
    unsigned char lo = 0x80, hi = 0xBF; /* the range of the second byte */
    size_t n;                           /* the bytes of the character */
    if (s[0] < 0x80) {
        return 1;
    } else if (s[0] >= 0xC2 && s[0] <= 0xDF) {
        n = 2;
    } else if (s[0] >= 0xE0 && s[0] <= 0xEF) {
        n = 3;
        lo = s[0] == 0xE0 ? 0xA0 : 0x80;
        hi = s[0] == 0xED ? 0x9F : 0xBF;
    } else if (s[0] >= 0xF0 && s[0] <= 0xF4) {
        n = 4;
        lo = s[0] == 0xF0 ? 0x90 : 0x80;
        hi = s[0] == 0xF4 ? 0x8F : 0xBF;
    } else {
        *bad = 1;
        return 0;
    }
    for (size_t i = 1; i < n; ++i) {
        if (s[i] < lo || s[i] > hi) {
            *bad = i;
            return 0;
        }
        lo = 0x80;
        hi = 0xBF;
    }
    return n;
}

/* Writes s as a JSON string. JSON text is UTF-8, so each run of bytes that
 * is not becomes U+FFFD. Returns whether one did. */
static int put_json_string(const char *s) {
    int replaced = 0;
    putchar('"');
    while (*s != '\0') {
        unsigned char c = (unsigned char)*s;
        switch (c) {
        case '"': fputs("\\\"", stdout); break;
        case '\\': fputs("\\\\", stdout); break;
        case '\b': fputs("\\b", stdout); break;
        case '\f': fputs("\\f", stdout); break;
        case '\n': fputs("\\n", stdout); break;
        case '\r': fputs("\\r", stdout); break;
        case '\t': fputs("\\t", stdout); break;
        default:
            if (c < 0x20) {
                printf("\\u%04x", c);
            } else if (c >= 0x80) {
                size_t bad = 0;
                size_t n = utf8_char((const unsigned char *)s, &bad);
                if (n == 0) {
                    fputs("\xEF\xBF\xBD", stdout);
                    replaced = 1;
                    s += bad;
                } else {
                    fwrite(s, 1, n, stdout);
                    s += n;
                }
                continue;
            } else {
                putchar(c);
            }
        }
        ++s;
    }
    putchar('"');
    return replaced;
}

/* Returns whether an element was not valid UTF-8. */
static int put_row(char **row, size_t slots) {
    int replaced = 0;
    putchar('[');
    for (size_t i = 0; i < slots && row[i] != NULL; ++i) {
        if (i > 0) {
            putchar(',');
        }
        replaced |= put_json_string(row[i]);
    }
    fputs("]\n", stdout);
    return replaced;
}

/* Tells why row number row_no, which starts on the given line, cannot be
 * parsed. The parser names what it found wrong, but for a quoted element
 * that the input ends in. */
static int fail_row(const char *name, unsigned long line, unsigned long row_no, int err) {
    if (err != EILSEQ) {
        return fail_data("csv", err, name, line, "row %lu: %s", row_no, strerror(err));
    }
    if (reports_detail()[0] == '\0') {
        return fail_data("csv", err, name, line,
                         "row %lu is not valid CSV: a quoted element is not closed", row_no);
    }
    return fail_data("csv", err, name, line, "row %lu is not valid CSV", row_no);
}

/* Rows are read as they come, through a buffer that holds at least the row
 * being parsed. */
enum { FIRST_BUFFER = 65536 };

/* The buffers the parser writes into, grown as rows need. */
typedef struct parse_room {
    char *buf;   /* element texts */
    size_t size;
    char **row;  /* element starts */
    size_t slots;
} parse_room;

/* Parses the row at src, whose len bytes hold it whole. The element buffer
 * then holds it: a row's texts and terminators take at most one unit more
 * than the characters it consumes, and the parser wants one unit to spare.
 * A row that fills the row array ends at a separator, and is parsed again
 * with room for twice as many elements, so that no row is ever split.
 * Returns what csv_row_parse_str returns, or -1 with errno ENOMEM. */
static int parse(parse_room *r, const char *src, size_t len, int sep, int trim) {
    if (r->size < len + 2) {
        char *bigger = realloc(r->buf, len + 2);
        if (bigger == NULL) {
            errno = ENOMEM;
            return -1;
        }
        r->buf = bigger;
        r->size = len + 2;
    }
    for (;;) {
        int n = csv_row_parse_str(src, len, r->buf, r->size, r->row, r->slots, sep, trim);
        if (n <= 0 || r->row[r->slots - 1] == NULL || src[n - 1] != (char)sep) {
            return n;
        }
        char **more = r->slots <= (size_t)-1 / 2 / sizeof *more
                          ? realloc(r->row, 2 * r->slots * sizeof *more)
                          : NULL;
        if (more == NULL) {
            errno = ENOMEM;
            return -1;
        }
        r->row = more;
        r->slots *= 2;
    }
}

static unsigned long count_lines(const char *p, size_t n) {
    unsigned long lines = 0;
    for (const char *end = p + n; (p = memchr(p, '\n', (size_t)(end - p))) != NULL; ++p) {
        ++lines;
    }
    return lines;
}

/* Parses and prints every row of the input f, a row as soon as the input
 * holds the whole of it. A row ends at the first line feed outside quotes:
 * the quotes that a valid row holds pair up before it, and the parser
 * stops there or sooner, so the bytes up to that line feed are all it
 * needs. A row holding a NUL byte, which no element text can hold, is
 * refused. */
static int print_rows(FILE *f, const char *name, int sep, int trim) {
    parse_room r = {NULL, 0, malloc(64 * sizeof(char *)), 64};
    tool_window w;
    if (r.row == NULL || window_init(&w, f, FIRST_BUFFER) != 0) {
        free(r.row);
        return fail_data("csv", ENOMEM, name, 0, NULL);
    }
    unsigned long row_no = 0;
    unsigned long line = 1;
    size_t scanned = 0; /* the bytes of the row looked at so far */
    int quoted = 0;     /* whether they leave a quote open */
    int status = EXIT_OK;
    int replaced = 0; /* whether a row was not valid UTF-8 */
    while (status == EXIT_OK) {
        const char *row = w.data + w.start;
        size_t have = w.end - w.start;
        size_t len = 0; /* the row's length, once it is known */
        for (; scanned < have && len == 0 && status == EXIT_OK; ++scanned) {
            char c = row[scanned];
            if (c == '"') {
                quoted = !quoted;
            } else if (c == '\n' && !quoted) {
                len = scanned + 1;
            } else if (c == '\0') {
                status = fail_data("csv", 0, name, line + count_lines(row, scanned),
                                   "row %lu holds a NUL byte", row_no + 1);
            }
        }
        if (status != EXIT_OK) {
            break;
        }
        if (len == 0 && !w.eof) {
            if (flush_output("csv") != 0) {
                status = EXIT_DATA;
            } else if (window_more(&w) != 0) {
                status = fail_data("csv", errno, name, 0, NULL);
            }
            continue;
        }
        if (len == 0) {
            if (have == 0) {
                break;
            }
            len = have; /* the last row, ended by the end of the input */
        }
        int n = parse(&r, row, len, sep, trim);
        if (n <= 0) {
            status = n < 0 ? fail_row(name, line, row_no + 1, errno) : EXIT_OK;
            break;
        }
        ++row_no;
        if (put_row(r.row, r.slots) && !replaced) {
            replaced = 1;
            fprintf(stderr,
                    "kitbag csv: %s:%lu: row %lu is not valid UTF-8: bytes written as U+FFFD"
                    " (told once per input)\n",
                    name, line, row_no);
        }
        line += count_lines(row, (size_t)n);
        w.start += (size_t)n;
        scanned = 0;
        quoted = 0;
    }
    window_free(&w);
    free(r.buf);
    free(r.row);
    return status;
}

typedef struct csv_style {
    int sep;
    int trim;
} csv_style;

static int each_file(FILE *f, const char *name, void *ctx) {
    const csv_style *style = ctx;
    return print_rows(f, name, style->sep, style->trim);
}

int cmd_csv(int argc, char **argv) {
    static const tool_opt opts[] = {
        {'s', "separator", 1},
        {'t', "trim", 0},
        {0, NULL, 0},
    };
    tool_args a;
    const char *arg;
    int sep = ',';
    int trim = 0;
    int key;
    args_init(&a, "csv", argc, argv);
    while ((key = args_next(&a, opts, &arg)) != OPT_END) {
        switch (key) {
        case 's':
            sep = parse_separator(arg);
            if (sep < 0) {
                return usage_error("csv", "the separator must be one character, not '%s'", arg);
            }
            if (sep == '"' || sep == '\n') {
                return usage_error("csv", "the separator cannot be the quote or a line feed");
            }
            break;
        case 't': trim = 1; break;
        default: return common_option("csv", key, help);
        }
    }
    csv_style style = {sep, trim};
    int status = each_input("csv", &a, each_file, &style);
    return finish_output("csv", status);
}
