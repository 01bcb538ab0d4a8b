/* kitbag width: display width and length of strings, as the library's
 * utf8_width_opts measures them. */
#include "tool.h"

#include <errno.h>
#include <stdlib.h>

static const char help[] =
    "Usage: kitbag width [OPTION]... [STRING]...\n"
    "Print the display width and the length of each STRING, one line each:\n"
    "the width, a tab, the length, a tab and the string.\n"
    "\n"
    "The width is the number of terminal columns the string takes, or -1 when\n"
    "it holds a control character, which has no width. The length counts\n"
    "columns too, a control character as one. A STRING is UTF-8 text: each\n"
    "character counts its own columns ('café' takes 4, an East Asian\n"
    "ideograph 2, a combining accent 0, the common emoji 2; other characters\n"
    "above U+FFFF take 1). A STRING that is not valid UTF-8 is an error: it\n"
    "is reported with the offset of its first bad byte and the exit status\n"
    "is 1.\n"
    "\n"
    "  -a, --ambiguous-wide  count East Asian ambiguous-width characters (Greek,\n"
    "                        Cyrillic, accented letters, box drawing...) as two\n"
    "                        columns, as terminals set up for CJK text show them\n"
    "  -h, --help            show this help and exit\n"
    "\n"
    "With no STRING, measure each line of standard input.\n";

/* The bytes of the control character at s, 0 when there is none there: a
 * byte below 0x20 or 0x7F, or U+0080 to U+009F (0xC2 0x80 to 0xC2 0x9F).
 * s is valid UTF-8 and NUL-terminated. */
static size_t control_size(const char *s) {
    unsigned char b = (unsigned char)s[0];
    if (b < 0x20 || b == 0x7F) {
        return 1;
    }
    if (b == 0xC2 && (unsigned char)s[1] >= 0x80 && (unsigned char)s[1] <= 0x9F) {
        return 2;
    }
    return 0;
}

/* Tells a failed measure of s, the word of the command line or the line of
 * standard input (line above 0) it came in. */
static int measure_failed(const char *s, unsigned long line) {
    fail_text("width", errno, s, line, errno == EILSEQ ? "not valid UTF-8" : NULL);
    return EXIT_DATA;
}

/* Measures the UTF-8 text s of n bytes with the width options opts, as
 * measure_failed names it. */
static int measure(const char *s, size_t n, unsigned long line, unsigned opts) {
    errno = 0;
    int width = utf8_width_opts(s, n, opts);
    if (width < 0 && errno != 0) {
        return measure_failed(s, line);
    }
    long long length = width;
    if (width < 0) {
        /* The text holds control characters, which have no width: the
         * length counts each as one column, and the runs between them as
         * they measure. */
        length = 0;
        size_t start = 0;
        for (size_t i = 0;; ) {
            size_t c = i < n ? control_size(s + i) : 0;
            if (c == 0 && i < n) {
                ++i;
                continue;
            }
            int run = utf8_width_opts(s + start, i - start, opts);
            if (run < 0) {
                return measure_failed(s, line);
            }
            length += run + (c > 0);
            if (i == n) {
                break;
            }
            i += c;
            start = i;
        }
    }
    printf("%d\t%lld\t%s\n", width, length, s);
    return check_output("width") == 0 ? EXIT_OK : EXIT_DATA;
}

static int each_string(const char *text, size_t len, unsigned long line, void *ctx) {
    return measure(text, len, line, *(const unsigned *)ctx);
}

int cmd_width(int argc, char **argv) {
    static const tool_opt opts[] = {{'a', "ambiguous-wide", 0}, {0, NULL, 0}};
    tool_args a;
    const char *arg;
    unsigned width_opts = 0;
    int key;
    args_init(&a, "width", argc, argv);
    while ((key = args_next(&a, opts, &arg)) != OPT_END) {
        if (key != 'a') {
            return common_option("width", key, help);
        }
        width_opts = WIDTH_AMBIGUOUS_WIDE;
    }
    return finish_output("width", each_text("width", &a, each_string, &width_opts));
}
