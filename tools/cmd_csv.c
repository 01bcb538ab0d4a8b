/* kitbag csv: CSV rows parsed by the library, printed as JSON arrays. */
#include "tool.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

static const char help[] =
    "Usage: kitbag csv [-s SEP] [-t] [FILE]\n"
    "Parse the rows of a CSV file and print each as a JSON array of strings,\n"
    "one row a line.\n"
    "\n"
    "  -s, --separator SEP  the separator: one character, or '\\t' (default ',')\n"
    "  -t, --trim           drop white space around unquoted elements and\n"
    "                       before quoted ones\n"
    "  -h, --help           show this help and exit\n"
    "\n"
    "A quoted element may hold separators, line feeds and \"\" for one quote.\n"
    "An empty line is one empty element. Bytes are copied as they are, so UTF-8\n"
    "input gives UTF-8 output. With no FILE, or '-', read standard input.\n"
    "A malformed row is reported with the line it starts on and its number,\n"
    "and the rows before it are printed; the exit status is then 1.\n";

static void put_json_string(const char *s) {
    putchar('"');
    for (; *s != '\0'; ++s) {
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
            } else {
                putchar(c);
            }
        }
    }
    putchar('"');
}

static void put_row(char **row, size_t slots) {
    putchar('[');
    for (size_t i = 0; i < slots && row[i] != NULL; ++i) {
        if (i > 0) {
            putchar(',');
        }
        put_json_string(row[i]);
    }
    fputs("]\n", stdout);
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

/* Parses and prints every row of [src, src + len). The element buffer holds
 * any row: a row's texts and terminators take at most one unit more than
 * the characters it consumes, and the parser wants one unit to spare. The
 * row array starts small; a row that fills it ends at a separator, and is
 * then parsed again with room for twice as many elements, so that no row is
 * ever split. */
static int print_rows(const char *name, const char *src, size_t len, int sep, int trim) {
    char *buf = malloc(len + 2);
    size_t slots = 64;
    char **row = malloc(slots * sizeof *row);
    int status = EXIT_OK;
    if (buf == NULL || row == NULL) {
        free(buf);
        free(row);
        return fail_data("csv", ENOMEM, name, 0, NULL);
    }
    size_t off = 0;
    unsigned long row_no = 0;
    unsigned long line = 1;
    for (;;) {
        int n;
        for (;;) {
            n = csv_row_parse_str(src + off, len - off, buf, len + 2, row, slots, sep, trim);
            int full = n > 0 && row[slots - 1] != NULL && src[off + (size_t)n - 1] == (char)sep;
            if (!full) {
                break;
            }
            char **bigger = realloc(row, 2 * slots * sizeof *row);
            if (bigger == NULL) {
                free(buf);
                free(row);
                return fail_data("csv", ENOMEM, name, 0, NULL);
            }
            row = bigger;
            slots *= 2;
        }
        if (n < 0) {
            status = fail_row(name, line, row_no + 1, errno);
            break;
        }
        if (n == 0) {
            break;
        }
        put_row(row, slots);
        ++row_no;
        for (size_t i = 0; i < (size_t)n; ++i) {
            line += src[off + i] == '\n';
        }
        off += (size_t)n;
    }
    free(buf);
    free(row);
    return status;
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
            break;
        case 't': trim = 1; break;
        default: return common_option("csv", key, help);
        }
    }
    if (a.operands > 1) {
        return usage_error("csv", "one FILE at most");
    }
    const char *path = a.operands == 1 ? a.argv[0] : NULL;
    char *data;
    size_t len;
    if (read_all(path, &data, &len) != 0) {
        return fail_data("csv", errno, input_name(path), 0, NULL);
    }
    int status = print_rows(input_name(path), data, len, sep, trim);
    free(data);
    return finish_output("csv", status);
}
