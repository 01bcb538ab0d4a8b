/* kitbag width: display width and length of strings, as the library's
 * multibyte string functions measure them. */
#include "tool.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

static const char help[] =
    "Usage: kitbag width [STRING]...\n"
    "Print the display width and the length of each STRING, one line each:\n"
    "the width, a tab, the length, a tab and the string.\n"
    "\n"
    "The width is the number of terminal columns the string takes, or -1 when\n"
    "it holds a control character, which has no width. The length counts\n"
    "columns too, a control character as one. The library measures text as\n"
    "the C locale does: each byte is one character, so a UTF-8 character of\n"
    "two bytes counts two.\n"
    "\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "With no STRING, measure each line of standard input.\n";

static int measure(const char *s) {
    errno = 0;
    int width = mbswidth(s, (uint32_t)-1, -1);
    int length = mbslen(s);
    if (length < 0 || (width < 0 && errno == EILSEQ)) {
        return fail_data("width", errno, NULL, 0, "'%s': %s", s, strerror(errno));
    }
    printf("%d\t%d\t%s\n", width, length, s);
    return EXIT_OK;
}

int cmd_width(int argc, char **argv) {
    static const tool_opt opts[] = {{0, NULL, 0}};
    tool_args a;
    const char *arg;
    int key;
    args_init(&a, "width", argc, argv);
    if ((key = args_next(&a, opts, &arg)) != OPT_END) {
        return common_option("width", key, help); /* width has no options of its own */
    }
    int status = EXIT_OK;
    if (a.operands > 0) {
        for (int i = 0; i < a.operands && status == EXIT_OK; ++i) {
            status = measure(a.argv[i]);
        }
        return finish_output("width", status);
    }
    tool_lines lines;
    int got;
    lines_init(&lines, stdin, input_name(NULL));
    while (status == EXIT_OK && (got = lines_next(&lines, "width")) != 0) {
        status = got < 0 ? EXIT_DATA : measure(lines.line);
    }
    lines_free(&lines);
    return finish_output("width", status);
}
