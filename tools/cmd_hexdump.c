/* kitbag hexdump: the library's hex dump of a file. */
#include "tool.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static const char help[] =
    "Usage: kitbag hexdump [-w BYTES_PER_LINE] [FILE]...\n"
    "Write a hex dump of each FILE: on each line the offset, the bytes in\n"
    "hexadecimal and the bytes as text (a '.' for a byte outside 0x20 to\n"
    "0x7E).\n"
    "\n"
    "  -w, --width BYTES_PER_LINE  bytes a line, 1 to 4096 (default 16)\n"
    "  -h, --help                  show this help and exit\n"
    "\n"
    "With no FILE, or '-', read standard input. The input is dumped as it\n"
    "comes, so a pipe that never ends can be dumped too. Each FILE has a dump\n"
    "of its own, its offsets counted from 0; with two or more, each dump is\n"
    "headed by a line '==> FILE <==' and the dumps are parted by an empty\n"
    "line. A FILE that cannot be opened is reported and the others are\n"
    "dumped; the exit status is then 1.\n";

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

/* Dumps the input f; on failure tells why (the input's or the output's
 * failure) and returns EXIT_DATA. */
static int dump(FILE *f, const char *name, size_t per_line) {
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
    int status = EXIT_OK;
    for (;;) {
        size_t have = w.end - w.start;
        if (have < per_line && !w.eof) {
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
        if (!w.eof || take < have) {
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
    }
    window_free(&w);
    free(text);
    return status;
}

typedef struct dump_style {
    size_t per_line;
    int headers; /* several inputs: each dump under its name */
    int dumps;   /* the dumps begun so far */
} dump_style;

static int each_file(FILE *f, const char *name, void *ctx) {
    dump_style *style = ctx;
    if (style->headers) {
        printf("%s==> %s <==\n", style->dumps++ > 0 ? "\n" : "", name);
    }
    return dump(f, name, style->per_line);
}

int cmd_hexdump(int argc, char **argv) {
    static const tool_opt opts[] = {
        {'w', "width", 1},
        {0, NULL, 0},
    };
    tool_args a;
    const char *arg;
    long per_line = 16;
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
        default: return common_option("hexdump", key, help);
        }
    }
    dump_style style = {(size_t)per_line, a.operands > 1, 0};
    int status = each_input("hexdump", &a, each_file, &style);
    return finish_output("hexdump", status);
}
