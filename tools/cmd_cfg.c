/* kitbag cfg: property files read through the library's property store. */
#include "tool.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

static const char help[] =
    "Usage: kitbag cfg get FILE NAME [DEFAULT]\n"
    "   or: kitbag cfg names [FILE]\n"
    "   or: kitbag cfg check [FILE]\n"
    "Read a property file: lines of 'name = value', comment lines that begin\n"
    "with '#' or '!', and blank lines.\n"
    "\n"
    "  get    print the value of the first property called NAME, without the\n"
    "         white space around it; DEFAULT when there is none (with no\n"
    "         DEFAULT that is a failure)\n"
    "  names  print the name of every property, in file order, once per line\n"
    "  check  check every line of the file; print nothing when all are sound,\n"
    "         else report the first bad line\n"
    "\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "A FILE of '-', or none, is standard input. Bytes are taken as they are:\n"
    "names compare byte for byte and values come out unchanged. A line may be\n"
    "of any length; a line holding a NUL byte is a bad line.\n";

/* The store and what the tool learnt while loading it. */
typedef struct loaded {
    cfg *store;
    size_t longest; /* the length of the longest line, in units */
} loaded;

/* Loads the input at path a line at a time, so that a bad line is told
 * with the input's own name and its line number. Each line goes in as the
 * store reads a file: each byte one unit. Returns EXIT_OK, or EXIT_DATA
 * with the failure told and the store released. */
static int load(loaded *to, const char *path) {
    const char *name = input_name(path);
    to->store = cfg_new();
    to->longest = 0;
    if (to->store == NULL) {
        return fail_data("cfg", errno, NULL, 0, NULL);
    }
    FILE *f = input_open(path);
    if (f == NULL) {
        cfg_del(to->store);
        return fail_data("cfg", errno, name, 0, NULL);
    }
    tool_lines lines;
    lines_init(&lines, f, name);
    int status = EXIT_OK;
    int got;
    while (status == EXIT_OK && (got = lines_next(&lines, "cfg")) > 0) {
        size_t len;
        char16_t *w = widen(lines.line, &len);
        if (w == NULL) {
            status = fail_data("cfg", ENOMEM, name, lines.number, NULL);
        } else if (cfg_load_str(to->store, w, w + len + 1) != 0) {
            int err = errno;
            /* The store numbers the lines of its own text: one, here. */
            reports_clear();
            if (err == EINVAL) {
                status = fail_data("cfg", err, name, lines.number,
                                   "not a property, a comment or a blank line");
            } else {
                status = fail_data("cfg", err, name, lines.number, NULL);
            }
        }
        if (len > to->longest) {
            to->longest = len;
        }
        free(w);
    }
    if (got < 0) {
        status = EXIT_DATA;
    }
    lines_free(&lines);
    input_close(f);
    if (status != EXIT_OK) {
        cfg_del(to->store);
        to->store = NULL;
    }
    return status;
}

static int get(const char *path, const char *name, const char *def) {
    if (name[0] == '\0') {
        return usage_error("cfg get", "NAME must not be empty");
    }
    loaded in;
    int status = load(&in, path);
    if (status != EXIT_OK) {
        return status;
    }
    char16_t *wname = widen(name, NULL);
    size_t def_len = 0;
    char16_t *wdef = def != NULL ? widen(def, &def_len) : NULL;
    /* Room for any value a line holds, and for the default. */
    size_t units = (def_len > in.longest ? def_len : in.longest) + 1;
    char16_t *value = units <= INT_MAX ? malloc(units * sizeof *value) : NULL;
    if (wname == NULL || (def != NULL && wdef == NULL) || value == NULL) {
        status = fail_data("cfg", ENOMEM, NULL, 0, NULL);
    } else if (cfg_get_str(in.store, value, (int)units, wdef, wname) == 0) {
        _fputws(value, stdout);
        putchar('\n');
    } else if (errno == EFAULT) {
        reports_clear();
        status = fail_data("cfg", 0, input_name(path), 0, "no property '%s'", name);
    } else {
        status = fail_data("cfg", errno, input_name(path), 0, "'%s': %s", name, strerror(errno));
    }
    cfg_del(in.store);
    free(value);
    free(wdef);
    free(wname);
    return status;
}

static int names(const char *path) {
    loaded in;
    if (load(&in, path) != EXIT_OK) {
        return EXIT_DATA;
    }
    iter_state it;
    const char16_t *name;
    cfg_iterate(in.store, &it);
    while ((name = cfg_next(in.store, &it)) != NULL) {
        _fputws(name, stdout);
        putchar('\n');
    }
    cfg_del(in.store);
    return EXIT_OK;
}

static int check(const char *path) {
    loaded in;
    if (load(&in, path) != EXIT_OK) {
        return EXIT_DATA;
    }
    cfg_del(in.store);
    return EXIT_OK;
}

int cmd_cfg(int argc, char **argv) {
    static const tool_opt opts[] = {{0, NULL, 0}};
    tool_args a;
    const char *arg;
    int key;
    args_init(&a, "cfg", argc, argv);
    if ((key = args_next(&a, opts, &arg)) != OPT_END) {
        return common_option("cfg", key, help); /* cfg has no options of its own */
    }
    if (a.operands == 0) {
        return usage_error("cfg", "say get, names or check");
    }
    const char *action = a.argv[0];
    char **rest = a.argv + 1;
    int n = a.operands - 1;
    int status;
    if (strcmp(action, "get") == 0) {
        if (n < 2 || n > 3) {
            return usage_error("cfg get", "give FILE, NAME and at most a DEFAULT");
        }
        status = get(rest[0], rest[1], n == 3 ? rest[2] : NULL);
    } else if (strcmp(action, "names") == 0 || strcmp(action, "check") == 0) {
        if (n > 1) {
            return usage_error("cfg", "one FILE at most");
        }
        const char *path = n == 1 ? rest[0] : NULL;
        status = action[0] == 'n' ? names(path) : check(path);
    } else {
        return usage_error("cfg", "unknown command '%s': say get, names or check", action);
    }
    return finish_output("cfg", status);
}
