/* kitbag hexdump: the library's hex dump of a file. */
#include "tool.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

static const char help[] =
    "Usage: kitbag hexdump [-w BYTES_PER_LINE] [FILE]\n"
    "Write a hex dump of FILE: on each line the offset, the bytes in\n"
    "hexadecimal and the bytes as text (a '.' for a byte outside 0x20 to\n"
    "0x7E).\n"
    "\n"
    "  -w, --width BYTES_PER_LINE  bytes a line, 1 to 4096 (default 16)\n"
    "  -h, --help                  show this help and exit\n"
    "\n"
    "With no FILE, or '-', read standard input.\n";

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
    if (a.operands > 1) {
        return usage_error("hexdump", "one FILE at most");
    }
    const char *path = a.operands == 1 ? a.argv[0] : NULL;
    char *data;
    size_t len;
    if (read_all(path, &data, &len) != 0) {
        return fail_data("hexdump", errno, input_name(path), 0, NULL);
    }
    int status = EXIT_OK;
    if (len > 0 && hexdump(stdout, data, len, (size_t)per_line) != 0) {
        status = fail_data("hexdump", errno, "standard output", 0, NULL);
    }
    free(data);
    return finish_output("hexdump", status);
}
