/* kitbag hexdump: the library's hex dump of a file, a range of it, and the
 * way back from a dump to the bytes. */
#define _FILE_OFFSET_BITS 64 /* offsets past 2 GiB on 32-bit systems too */
#include "tool.h"

#include <ctype.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char help[] =
    "Usage: kitbag hexdump [-w BYTES_PER_LINE] [-s OFFSET] [-n LENGTH] [FILE]...\n"
    "   or: kitbag hexdump -r [-s OFFSET] [FILE]\n"
    "Write a hex dump of each FILE: on each line the offset, the bytes in\n"
    "hexadecimal and the bytes as text (a '.' for a byte outside 0x20 to\n"
    "0x7E). With -r, turn a dump back into the bytes.\n"
    "\n"
    "  -w, --width BYTES_PER_LINE  bytes a line, 1 to 4096 (default 16)\n"
    "  -s, --skip OFFSET           start at byte OFFSET of each FILE, and count\n"
    "                              the offsets shown from there; -OFFSET starts\n"
    "                              that many bytes before the end of a file (at\n"
    "                              its start when it is shorter)\n"
    "  -n, --length LENGTH         dump at most LENGTH bytes of each FILE\n"
    "  -r, --reverse               read a dump and write its bytes, each line's\n"
    "                              at its offset (plus OFFSET with -s, which may\n"
    "                              be negative); a gap is filled with zero bytes\n"
    "  -h, --help                  show this help and exit\n"
    "\n"
    "OFFSET and LENGTH are decimal, or hexadecimal after 0x, or octal after 0.\n"
    "With no FILE, or '-', read standard input. The input is dumped as it\n"
    "comes, so a pipe that never ends can be dumped too. Each FILE has a dump\n"
    "of its own, its offsets counted from 0 (or OFFSET); with two or more, each\n"
    "dump is headed by a line '==> FILE <==' and the dumps are parted by an\n"
    "empty line. A FILE that cannot be opened is reported and the others are\n"
    "dumped; the exit status is then 1. -r reads a dump of any width, one line\n"
    "after another, their offsets rising; any other line is an error.\n";

/* A wider line is no use to a person, and a huge one would only fill the
 * output with blanks. */
enum { MAX_PER_LINE = 4096 };

static long parse_width(const char *text) {
    long n = 0;
    if (text[0] == '\0') {
        return -1;
    }
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return -1;
        }
        n = n * 10 + (*p - '0');
        if (n > MAX_PER_LINE) {
            return -1;
        }
    }
    return n >= 1 ? n : -1;
}

/* Whole lines are dumped a block at a time, as they come. */
enum { BLOCK = 65536 };

/* Dumps the lines of one block, whose offsets the library counts from 0,
 * each under its offset in the whole input. */
static void put_block(const char *text, size_t len, uintmax_t offset, size_t per_line) {
    const char *end = text + len;
    while (text < end) {
        const char *colon = memchr(text, ':', (size_t)(end - text));
        const char *eol = memchr(text, '\n', (size_t)(end - text));
        if (colon == NULL || eol == NULL) {
            return;
        }
        printf("%05jx", offset);
        fwrite(colon, 1, (size_t)(eol + 1 - colon), stdout);
        offset += per_line;
        text = eol + 1;
    }
}

/* A count of -s or -n: decimal, hexadecimal after 0x, octal after 0; with
 * a leading '-' (when minus is not null) a count back, told in *minus.
 * Returns 0, or -1 for anything else or a count beyond 64 bits. */
static int parse_count(const char *text, int *minus, uintmax_t *value) {
    const char *p = text;
    if (minus != NULL) {
        *minus = *p == '-';
        p += *minus;
    }
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0' && p[1] != '\0') {
        base = 8;
        ++p;
    }
    if (*p == '\0') {
        return -1;
    }
    uintmax_t n = 0;
    for (; *p != '\0'; ++p) {
        unsigned d = isdigit((unsigned char)*p)    ? (unsigned)(*p - '0')
                     : isxdigit((unsigned char)*p) ? (unsigned)(tolower((unsigned char)*p) - 'a' + 10)
                                                   : 16;
        if (d >= base || n > (UINTMAX_MAX - d) / base) {
            return -1;
        }
        n = n * base + d;
    }
    *value = n;
    return 0;
}

/* Where a dump of one input begins and how much of it is wanted. */
typedef struct dump_range {
    uintmax_t skip;   /* bytes passed over, or counted back from the end */
    int from_end;     /* skip counts back from the end of the input */
    uintmax_t length; /* the most bytes dumped: UINTMAX_MAX for all */
} dump_range;

/* Moves the window to where the dump begins, and gives that offset: by a
 * seek in a regular file, by reading and dropping the bytes of any other
 * input. Returns 0, or -1 with errno. */
static int skip_to(tool_window *w, const dump_range *range, uintmax_t *offset) {
    struct stat st;
    int regular = fstat(w->fd, &st) == 0 && S_ISREG(st.st_mode);
    if (range->from_end) {
        /* Only a file knows where it ends. */
        if (!regular) {
            errno = ESPIPE;
            return -1;
        }
        off_t here = lseek(w->fd, 0, SEEK_CUR);
        if (here < 0) {
            return -1;
        }
        uintmax_t left = st.st_size > here ? (uintmax_t)(st.st_size - here) : 0;
        uintmax_t back = range->skip < left ? range->skip : left;
        *offset = left - back;
    } else {
        *offset = range->skip;
    }
    if (*offset == 0) {
        return 0;
    }
    if (regular) {
        if (*offset > (uintmax_t)INTMAX_MAX) {
            errno = EOVERFLOW;
            return -1;
        }
        return lseek(w->fd, (off_t)*offset, SEEK_CUR) < 0 ? -1 : 0;
    }
    for (uintmax_t left = *offset; left > 0;) {
        size_t have = w->end - w->start;
        if (have == 0) {
            if (w->eof) {
                break;
            }
            if (window_more(w) != 0) {
                return -1;
            }
            continue;
        }
        size_t drop = have < left ? have : (size_t)left;
        w->start += drop;
        left -= drop;
    }
    return 0;
}

/* Dumps the range of the input f; on failure tells why (the input's or the
 * output's failure) and returns EXIT_DATA. */
static int dump(FILE *f, const char *name, size_t per_line, const dump_range *range) {
    /* A block of whole lines, and room for its dump: a line of n bytes
     * takes 4n + 12 characters while its offset within the block has five
     * digits or fewer. */
    size_t block = per_line * (BLOCK / per_line > 0 ? BLOCK / per_line : 1);
    size_t text_size = block / per_line * (4 * per_line + 12) + 1;
    char *text = malloc(text_size);
    tool_window w;
    if (text == NULL || window_init(&w, f, block) != 0) {
        free(text);
        return fail_data("hexdump", ENOMEM, name, 0, NULL);
    }
    uintmax_t offset = 0;
    uintmax_t left = range->length;
    int status = EXIT_OK;
    if (skip_to(&w, range, &offset) != 0) {
        status = errno == ESPIPE && range->from_end
                     ? fail_data("hexdump", 0, name, 0,
                                 "-s -OFFSET counts back from the end of a file, and this is none")
                     : fail_data("hexdump", errno, name, 0, "cannot start at the offset given: %s",
                                 strerror(errno));
    }
    while (status == EXIT_OK) {
        size_t have = w.end - w.start;
        if (have > left) {
            have = (size_t)left;
        }
        /* The last bytes wanted: at the end of the input or of the range. */
        int last = w.eof || have == left;
        if (have < per_line && !last) {
            if (flush_output("hexdump") != 0) {
                status = EXIT_DATA;
                break;
            }
            if (window_more(&w) != 0) {
                status = fail_data("hexdump", errno, name, 0, NULL);
                break;
            }
            continue;
        }
        if (have == 0) {
            break;
        }
        /* Whole lines only, but for the last one; never more than a block. */
        size_t take = have < block ? have : block;
        if (!last || take < have) {
            take -= take % per_line;
        }
        int n = shexdump(w.data + w.start, take, per_line, text, text + text_size);
        if (n <= 0) {
            status = fail_data("hexdump", errno, name, 0, NULL);
            break;
        }
        put_block(text, (size_t)n, offset, per_line);
        offset += take;
        w.start += take;
        left -= take;
    }
    window_free(&w);
    free(text);
    return status;
}

/* ---- From a dump back to bytes ----------------------------------------------- */

static int hex_value(int c) {
    return isdigit(c) ? c - '0' : isxdigit(c) ? tolower(c) - 'a' + 10 : -1;
}

/* Reads one line of a dump of any width, "OFFSET: hh hh ...  |text|", into
 * its offset and bytes (room for len / 3 of them). Returns the number of
 * bytes, or -1 for a line of another shape. */
static long parse_dump_line(const char *line, size_t len, uintmax_t *offset, unsigned char *bytes) {
    const char *p = line;
    const char *end = line + len;
    uintmax_t at = 0;
    int digits = 0;
    for (; p < end && hex_value((unsigned char)*p) >= 0; ++p, ++digits) {
        if (digits == 16) {
            return -1;
        }
        at = at << 4 | (uintmax_t)hex_value((unsigned char)*p);
    }
    if (digits == 0 || end - p < 2 || p[0] != ':' || p[1] != ' ') {
        return -1;
    }
    p += 2;
    long n = 0;
    while (end - p >= 3 && p[0] == ' ' && hex_value((unsigned char)p[1]) >= 0 &&
           hex_value((unsigned char)p[2]) >= 0) {
        bytes[n++] = (unsigned char)(hex_value((unsigned char)p[1]) << 4 |
                                     hex_value((unsigned char)p[2]));
        p += 3;
    }
    /* The blanks of a short line, then the text column between bars. */
    while (p < end && *p == ' ') {
        ++p;
    }
    if (end - p < 2 || p[0] != '|' || end[-1] != '|') {
        return -1;
    }
    *offset = at;
    return n;
}

/* Writes count zero bytes. */
static void put_zeros(uintmax_t count) {
    static const char zeros[4096];
    while (count > 0 && !ferror(stdout)) {
        size_t n = count < sizeof zeros ? (size_t)count : sizeof zeros;
        fwrite(zeros, 1, n, stdout);
        count -= n;
    }
}

/* Writes the bytes of the dump f, each line's at its offset plus shift
 * (back by shift when minus), a gap in between filled with zeros. */
static int reverse(FILE *f, const char *name, uintmax_t shift, int minus) {
    tool_lines lines;
    lines_init(&lines, f, name);
    unsigned char *bytes = NULL;
    size_t room = 0;
    uintmax_t pos = 0; /* where the next byte written lands */
    int status = EXIT_OK;
    int got;
    while (status == EXIT_OK && !ferror(stdout) && (got = lines_next(&lines, "hexdump")) > 0) {
        if (lines.len == 0) {
            continue; /* as between the dumps of several files */
        }
        if (lines.len / 3 > room) {
            unsigned char *more = realloc(bytes, lines.len / 3);
            if (more == NULL) {
                status = fail_data("hexdump", ENOMEM, name, lines.number, NULL);
                break;
            }
            bytes = more;
            room = lines.len / 3;
        }
        uintmax_t at;
        long n = parse_dump_line(lines.line, lines.len, &at, bytes);
        if (n < 0) {
            status = fail_data("hexdump", 0, name, lines.number, "not a line of a hex dump");
        } else if (minus ? at < shift : at > UINTMAX_MAX - shift) {
            status = fail_data("hexdump", 0, name, lines.number,
                               "the offset %jx moved by the one given is out of range", at);
        } else if ((at = minus ? at - shift : at + shift) < pos) {
            status = fail_data("hexdump", 0, name, lines.number,
                               "the offset %jx comes before bytes already written", at);
        } else {
            put_zeros(at - pos);
            if (n > 0) {
                fwrite(bytes, 1, (size_t)n, stdout);
            }
            pos = at + (uintmax_t)n;
        }
    }
    if (got < 0) {
        status = EXIT_DATA;
    }
    free(bytes);
    lines_free(&lines);
    return status;
}

typedef struct dump_style {
    size_t per_line;
    dump_range range;
    int headers; /* several inputs: each dump under its name */
    int dumps;   /* the dumps begun so far */
} dump_style;

static int each_file(FILE *f, const char *name, void *ctx) {
    dump_style *style = ctx;
    if (style->headers) {
        printf("%s==> %s <==\n", style->dumps++ > 0 ? "\n" : "", name);
    }
    return dump(f, name, style->per_line, &style->range);
}

static int each_dump(FILE *f, const char *name, void *ctx) {
    const dump_range *r = ctx;
    return reverse(f, name, r->skip, r->from_end);
}

int cmd_hexdump(int argc, char **argv) {
    static const tool_opt opts[] = {
        {'w', "width", 1},
        {'s', "skip", 1},
        {'n', "length", 1},
        {'r', "reverse", 0},
        {0, NULL, 0},
    };
    tool_args a;
    const char *arg;
    long per_line = 16;
    dump_range range = {0, 0, UINTMAX_MAX};
    int reversed = 0, limited = 0;
    int key;
    args_init(&a, "hexdump", argc, argv);
    while ((key = args_next(&a, opts, &arg)) != OPT_END) {
        switch (key) {
        case 'w':
            per_line = parse_width(arg);
            if (per_line < 0) {
                return usage_error("hexdump", "bytes a line must be 1 to %d, not '%s'",
                                   MAX_PER_LINE, arg);
            }
            break;
        case 's':
            if (parse_count(arg, &range.from_end, &range.skip) != 0) {
                return usage_error("hexdump", "OFFSET must be a number of bytes, not '%s'", arg);
            }
            break;
        case 'n':
            if (parse_count(arg, NULL, &range.length) != 0) {
                return usage_error("hexdump", "LENGTH must be a number of bytes, not '%s'", arg);
            }
            limited = 1;
            break;
        case 'r': reversed = 1; break;
        default: return common_option("hexdump", key, help);
        }
    }
    int status;
    if (reversed) {
        if (limited) {
            return usage_error("hexdump", "-n does not go with -r");
        }
        if (a.operands > 1) {
            return usage_error("hexdump", "-r reads one dump: one FILE at most");
        }
        status = each_input("hexdump", &a, each_dump, &range);
    } else {
        dump_style style = {(size_t)per_line, range, a.operands > 1, 0};
        status = each_input("hexdump", &a, each_file, &style);
    }
    return finish_output("hexdump", status);
}
