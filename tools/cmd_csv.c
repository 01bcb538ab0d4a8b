/* kitbag csv: CSV rows parsed by the library, printed as JSON arrays. */
#include "tool.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

static const char help[] =
    "Usage: kitbag csv [-s SEP] [-t] [-n] [--header] [-k] [--to FORMAT] [FILE]...\n"
    "Parse the rows of each CSV FILE in turn and print each row as a JSON\n"
    "array of strings, one row a line, or write them back as CSV.\n"
    "\n"
    "  -s, --separator SEP  the separator: one character, or '\\t' (default ',')\n"
    "  -t, --trim           drop white space around unquoted elements and\n"
    "                       before quoted ones\n"
    "  -n, --no-quote       the input has no quoting: '\"' is an ordinary\n"
    "                       character (tab-separated files of text, say)\n"
    "      --skip-bom       skip a UTF-8 byte-order mark at the start of a FILE\n"
    "      --header         the first row of each FILE names the elements:\n"
    "                       print each later row as a JSON object keyed by\n"
    "                       those names\n"
    "  -k, --keep-going     tell a bad row and read on after the line it is\n"
    "                       bad in; the exit status is then 1\n"
    "      --to FORMAT      json (the default), or csv: the rows written as\n"
    "                       CSV with ',' and '\"', quoted where needed, LF ends\n"
    "  -h, --help           show this help and exit\n"
    "\n"
    "A quoted element may hold separators, line feeds and \"\" for one quote.\n"
    "An empty line is one empty element. The JSON is UTF-8, as JSON must be:\n"
    "UTF-8 input is copied as it is, and each run of bytes that is not UTF-8 is\n"
    "written as U+FFFD, which is told once per FILE on standard error (the\n"
    "exit status stays 0); CSV output keeps the bytes as they are. With no\n"
    "FILE, or '-', read standard input.\n"
    "Each row is printed as soon as the input holds the whole of it, so a pipe\n"
    "that never ends can be read too.\n"
    "A malformed row, or one holding a NUL byte, is reported with the line it\n"
    "starts on and its number (both counted in its FILE), and the rows before\n"
    "it are printed; the rest of that FILE is not read, unless -k is given.\n"
    "With --header, a row of more or fewer elements than the header is such\n"
    "a row, and a header that holds a name twice ends its FILE. The next FILE\n"
    "is read all the same, and the exit status is then 1.\n";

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
                size_t n = tool_utf8_char(s, &bad);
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

/* How the rows of a command are read and printed. */
typedef struct csv_style {
    csv_options opt;  /* the input's dialect */
    int skip_bom;     /* CSV_SKIP_BOM for the first row of each input */
    int header;       /* JSON objects keyed by the first row */
    int keep_going;   /* read on after a bad row */
    int to_csv;       /* write CSV instead of JSON */
} csv_style;

/* The names of the header row: copies, in one block. */
typedef struct header_names {
    char *text;
    char **names;
    size_t count;
} header_names;

static void header_free(header_names *h) {
    free(h->text);
    free(h->names);
    h->text = NULL;
    h->names = NULL;
    h->count = 0;
}

static size_t row_size(char **row, size_t slots) {
    size_t n = 0;
    while (n < slots && row[n] != NULL) {
        ++n;
    }
    return n;
}

/* Keeps the n elements of row as the header. Returns 0, or -1 with errno
 * ENOMEM. */
static int header_take(header_names *h, char **row, size_t n) {
    size_t total = 0;
    for (size_t i = 0; i < n; ++i) {
        total += strlen(row[i]) + 1;
    }
    h->text = malloc(total);
    h->names = malloc(n * sizeof *h->names);
    if (h->text == NULL || h->names == NULL) {
        header_free(h);
        errno = ENOMEM;
        return -1;
    }
    char *at = h->text;
    for (size_t i = 0; i < n; ++i) {
        size_t len = strlen(row[i]) + 1;
        memcpy(at, row[i], len);
        h->names[i] = at;
        at += len;
    }
    h->count = n;
    return 0;
}

/* The first name of the header that an earlier one repeats, or null. A
 * JSON object with a name twice is one that readers disagree on (most
 * keep the last value): such a header can key no object. */
static const char *header_repeat(const header_names *h) {
    for (size_t i = 1; i < h->count; ++i) {
        for (size_t k = 0; k < i; ++k) {
            if (strcmp(h->names[i], h->names[k]) == 0) {
                return h->names[i];
            }
        }
    }
    return NULL;
}

/* Prints a row as a JSON array, or as an object keyed by the header's
 * names when there is one (the row has as many elements). Returns whether
 * an element was not valid UTF-8. */
static int put_json_row(char **row, size_t n, const header_names *h) {
    int replaced = 0;
    putchar(h != NULL ? '{' : '[');
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            putchar(',');
        }
        if (h != NULL) {
            replaced |= put_json_string(h->names[i]);
            putchar(':');
        }
        replaced |= put_json_string(row[i]);
    }
    fputs(h != NULL ? "}\n" : "]\n", stdout);
    return replaced;
}

/* Room for the CSV text of a row. */
typedef struct text_room {
    char *text;
    size_t size;
} text_room;

/* Writes a row of n elements, parsed from `taken` bytes of input, as CSV in
 * the default dialect. Its text takes at most 5 bytes a byte taken and 4
 * more: an element's bytes are among those taken, each written at most
 * twice, and each of the at most taken + 1 elements adds at most two quotes
 * and a separator. Returns 0, or -1 with errno ENOMEM, or EOVERFLOW for a
 * row whose text an int cannot count. */
static int put_csv_row(text_room *t, char **row, size_t n, size_t taken) {
    if (taken > ((size_t)-1 - 8) / 5) {
        errno = ENOMEM;
        return -1;
    }
    const size_t most = 5 * taken + 8;
    if (t->size < most) {
        char *bigger = realloc(t->text, most);
        if (bigger == NULL) {
            errno = ENOMEM;
            return -1;
        }
        t->text = bigger;
        t->size = most;
    }
    int len = csv_row_write_str(t->text, t->size, row, n, NULL);
    if (len < 0) {
        return -1;
    }
    fwrite(t->text, 1, (size_t)len, stdout);
    return 0;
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
 * Returns what csv_row_parse_str_opt returns, or -1 with errno ENOMEM. */
static int parse(parse_room *r, const char *src, size_t len, const csv_options *opt) {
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
        int n = csv_row_parse_str_opt(src, len, r->buf, r->size, r->row, r->slots, opt);
        if (n <= 0 || r->row[r->slots - 1] == NULL || src[n - 1] != (char)opt->sep) {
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

/* What the rows of one input have come to, and how to go on. */
typedef struct input_state {
    const char *name;
    const csv_style *style;
    tool_window w;
    parse_room r;
    text_room out;
    header_names h;
    unsigned long row_no;
    unsigned long line;  /* the line the next row starts on */
    int replaced;        /* a row was not valid UTF-8 (told once) */
    int failed;          /* a row was bad (with keep_going) */
} input_state;

/* Prints the row parsed into s->r from `taken` bytes. Returns EXIT_OK,
 * or EXIT_DATA once a failure that ends the input is told; a bad row that
 * keep_going reads on after sets s->failed. */
static int print_row(input_state *s, size_t taken) {
    const csv_style *st = s->style;
    const size_t count = row_size(s->r.row, s->r.slots);
    const int first = s->row_no == 1;
    if (st->to_csv) {
        if (put_csv_row(&s->out, s->r.row, count, taken) != 0) {
            return fail_data("csv", errno, s->name, s->line, "row %lu: %s", s->row_no,
                             strerror(errno));
        }
        return EXIT_OK;
    }
    if (st->header && first) {
        if (header_take(&s->h, s->r.row, count) != 0) {
            return fail_data("csv", ENOMEM, s->name, 0, NULL);
        }
        const char *twice = header_repeat(&s->h);
        if (twice != NULL) {
            return fail_data("csv", 0, s->name, s->line, "the header names '%s' twice", twice);
        }
        return EXIT_OK;
    }
    if (st->header && count != s->h.count) {
        fail_data("csv", 0, s->name, s->line, "row %lu has %zu element%s, the header %zu",
                  s->row_no, count, count == 1 ? "" : "s", s->h.count);
        s->failed = 1;
        return st->keep_going ? EXIT_OK : EXIT_DATA;
    }
    if (put_json_row(s->r.row, count, st->header ? &s->h : NULL) && !s->replaced) {
        s->replaced = 1;
        fprintf(stderr,
                "kitbag csv: %s:%lu: row %lu is not valid UTF-8: bytes written as U+FFFD"
                " (told once per input)\n",
                s->name, s->line, s->row_no);
    }
    return EXIT_OK;
}

/* Parses and prints every row of the input f, a row as soon as the input
 * holds the whole of it. A row ends at the first line feed outside quotes:
 * the quotes that a valid row holds pair up before it, and the parser
 * stops there or sooner, so the bytes up to that line feed are all it
 * needs. A row holding a NUL byte, which no element text can hold, is
 * refused. With keep_going, reading goes on after the line that a bad row
 * is found bad in: the line of its NUL, or its first (the parser does not
 * tell where in the row it failed, and a stray quote, the common fault,
 * spoils its line alone). */
static int print_rows(FILE *f, const char *name, const csv_style *style) {
    input_state s = {name, style, {0}, {NULL, 0, malloc(64 * sizeof(char *)), 64},
                     {NULL, 0}, {NULL, NULL, 0}, 0, 1, 0, 0};
    if (s.r.row == NULL || window_init(&s.w, f, FIRST_BUFFER) != 0) {
        free(s.r.row);
        return fail_data("csv", ENOMEM, name, 0, NULL);
    }
    tool_window *w = &s.w;
    const int quoting = (style->opt.flags & CSV_NO_QUOTE) == 0;
    size_t scanned = 0; /* the bytes of the row looked at so far */
    int quoted = 0;     /* whether they leave a quote open */
    int skipping = 0;   /* a bad row is passed over to the end of a line */
    int status = EXIT_OK;
    while (status == EXIT_OK) {
        const char *row = w->data + w->start;
        size_t have = w->end - w->start;
        if (skipping) {
            const char *lf = memchr(row, '\n', have);
            if (lf != NULL || w->eof) {
                size_t skip = lf != NULL ? (size_t)(lf - row) + 1 : have;
                s.line += count_lines(row, skip);
                w->start += skip;
                skipping = 0;
                continue;
            }
            w->start = w->end; /* the line goes on past what is read */
            if (window_more(w) != 0) {
                status = fail_data("csv", errno, name, 0, NULL);
            }
            continue;
        }
        size_t len = 0; /* the row's length, once it is known */
        int nul = 0;
        for (; scanned < have && len == 0; ++scanned) {
            char c = row[scanned];
            if (c == '"' && quoting) {
                quoted = !quoted;
            } else if (c == '\n' && !quoted) {
                len = scanned + 1;
            } else if (c == '\0') {
                nul = 1;
                break;
            }
        }
        if (nul) {
            ++s.row_no;
            fail_data("csv", 0, name, s.line + count_lines(row, scanned),
                      "row %lu holds a NUL byte", s.row_no);
            s.failed = 1;
            if (!style->keep_going) {
                break;
            }
            s.line += count_lines(row, scanned);
            w->start += scanned;
            scanned = 0;
            quoted = 0;
            skipping = 1;
            continue;
        }
        if (len == 0 && !w->eof) {
            if (flush_output("csv") != 0) {
                status = EXIT_DATA;
            } else if (window_more(w) != 0) {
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
        csv_options opt = style->opt;
        if (s.row_no == 0) {
            opt.flags |= (unsigned)style->skip_bom;
        }
        int n = parse(&s.r, row, len, &opt);
        if (n == 0) {
            break;
        }
        ++s.row_no;
        if (n < 0) {
            const int err = errno;
            fail_row(name, s.line, s.row_no, err);
            s.failed = 1;
            if (err != EILSEQ || !style->keep_going) {
                break;
            }
            skipping = 1;
        } else {
            status = print_row(&s, (size_t)n);
            s.line += count_lines(row, (size_t)n);
            w->start += (size_t)n;
        }
        scanned = 0;
        quoted = 0;
    }
    window_free(w);
    free(s.r.buf);
    free(s.r.row);
    free(s.out.text);
    header_free(&s.h);
    return s.failed ? EXIT_DATA : status;
}

static int each_file(FILE *f, const char *name, void *ctx) {
    return print_rows(f, name, ctx);
}

enum { OPT_SKIP_BOM = 256, OPT_HEADER, OPT_TO };

int cmd_csv(int argc, char **argv) {
    static const tool_opt opts[] = {
        {'s', "separator", 1},
        {'t', "trim", 0},
        {'n', "no-quote", 0},
        {'k', "keep-going", 0},
        {OPT_SKIP_BOM, "skip-bom", 0},
        {OPT_HEADER, "header", 0},
        {OPT_TO, "to", 1},
        {0, NULL, 0},
    };
    tool_args a;
    const char *arg;
    csv_style style = {{',', 0, 0}, 0, 0, 0, 0};
    int key;
    args_init(&a, "csv", argc, argv);
    while ((key = args_next(&a, opts, &arg)) != OPT_END) {
        switch (key) {
        case 's':
            style.opt.sep = parse_separator(arg);
            if (style.opt.sep < 0) {
                return usage_error("csv", "the separator must be one character, not '%s'", arg);
            }
            break;
        case 't': style.opt.flags |= CSV_TRIM; break;
        case 'n': style.opt.flags |= CSV_NO_QUOTE; break;
        case 'k': style.keep_going = 1; break;
        case OPT_SKIP_BOM: style.skip_bom = CSV_SKIP_BOM; break;
        case OPT_HEADER: style.header = 1; break;
        case OPT_TO:
            if (strcmp(arg, "json") == 0) {
                style.to_csv = 0;
            } else if (strcmp(arg, "csv") == 0) {
                style.to_csv = 1;
            } else {
                return usage_error("csv", "the output format is json or csv, not '%s'", arg);
            }
            break;
        default: return common_option("csv", key, help);
        }
    }
    if (style.opt.sep == '\n' || (style.opt.sep == '"' && (style.opt.flags & CSV_NO_QUOTE) == 0)) {
        return usage_error("csv", "the separator cannot be the quote or a line feed");
    }
    if (style.header && style.to_csv) {
        return usage_error("csv", "--header names the keys of JSON objects: not with --to csv");
    }
    int status = each_input("csv", &a, each_file, &style);
    return finish_output("csv", status);
}
