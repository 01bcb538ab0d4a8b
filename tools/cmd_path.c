/* kitbag path: paths made canonical by the library, on their text alone. */
#include "tool.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

static const char help[] =
    "Usage: kitbag path [-s SEP] [PATH]...\n"
    "Print each PATH in canonical form, one a line: repeated separators\n"
    "collapse, '.' components go, and each '..' goes with the component\n"
    "before it. A '..' with nothing before it stays at the top of a relative\n"
    "path ('../x') and goes at the root ('/../x' is '/x'); a path that reduces\n"
    "to nothing is '.' ('a/..'). A trailing separator stays ('a/b/..' is\n"
    "'a/'). Only the text is looked at, never a file system.\n"
    "\n"
    "  -s, --separator SEP  the separator: one character (default '/')\n"
    "  -h, --help           show this help and exit\n"
    "\n"
    "With no PATH, read paths from standard input, one a line.\n";

static int print_canonical(const char *path, size_t len, int sep) {
    /* The result, and every text held on the way to it, is no longer than
     * the path itself, or is "." when it reduces to nothing. */
    char *dst = malloc(len + 2);
    if (dst == NULL) {
        return fail_data("path", ENOMEM, NULL, 0, NULL);
    }
    int n = tool_canonical_path(path, path + len + 1, dst, dst + len + 2, sep);
    int status = EXIT_OK;
    if (n < 0) {
        status = fail_text("path", errno, path, 0, NULL);
    } else {
        printf("%s\n", dst); /* a path holds no NUL */
        if (check_output("path") != 0) {
            status = EXIT_DATA;
        }
    }
    free(dst);
    return status;
}

static int each_path(const char *text, size_t len, unsigned long line, void *ctx) {
    (void)line; /* a failure names the path itself */
    return print_canonical(text, len, *(const int *)ctx);
}

int cmd_path(int argc, char **argv) {
    static const tool_opt opts[] = {
        {'s', "separator", 1},
        {0, NULL, 0},
    };
    tool_args a;
    const char *arg;
    int sep = '/';
    int key;
    args_init(&a, "path", argc, argv);
    while ((key = args_next(&a, opts, &arg)) != OPT_END) {
        switch (key) {
        case 's':
            /* Testing arg[0] first keeps arg[1] from being read past an empty argument. One
               character means one byte here, so a UTF-8 'é' is refused. */
            if (arg[0] == '\0' || arg[1] != '\0') {
                return usage_error("path", "the separator must be one character, not '%s'", arg);
            }
            sep = (unsigned char)arg[0];
            break;
        default: return common_option("path", key, help);
        }
    }
    return finish_output("path", each_text("path", &a, each_path, &sep));
}
