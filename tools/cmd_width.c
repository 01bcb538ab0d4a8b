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
    "columns too, a control character as one. A STRING is UTF-8 text: each\n"
    "character counts its own columns ('café' takes 4, an East Asian\n"
    "ideograph 2, a combining accent 0). The library's widths cover the\n"
    "characters up to U+FFFF; one above (an emoji) counts two columns. A\n"
    "STRING that is not valid UTF-8 is an error: it is reported with the\n"
    "offset of its first bad byte and the exit status is 1.\n"
    "\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "With no STRING, measure each line of standard input.\n";

/* Measures the UTF-8 text s, the word of the command line or the line of
 * standard input (line above 0) it came in. */
static int measure(const char *s, unsigned long line) {
    size_t n;
    char16_t *w = decode_text("width", s, line, &n);
    if (w == NULL) {
        return EXIT_DATA;
    }
    int width = 0;
    int length = 0;
    for (size_t i = 0; i < n; ++i) {
        int c = tool_char_width(w[i]);
        width = width < 0 || c < 0 ? -1 : width + c;
        length += c < 0 ? 1 : c;
    }
    free(w);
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
            status = measure(a.argv[i], 0);
        }
        return finish_output("width", status);
    }
    tool_lines lines;
    int got;
    lines_init(&lines, stdin, input_name(NULL));
    while (status == EXIT_OK && (got = lines_next(&lines, "width")) != 0) {
        status = got < 0 ? EXIT_DATA : measure(lines.line, lines.number);
    }
    lines_free(&lines);
    return finish_output("width", status);
}
