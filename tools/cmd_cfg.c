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
    "names compare byte for byte and values come out unchanged. A line holds\n"
    "at most 511 bytes.\n";

/* The store reads files by name; standard input has one. */
static const char *load_path(const char *path) {
    return path == NULL || strcmp(path, "-") == 0 ? "/dev/stdin" : path;
}

static cfg *load(const char *path) {
    cfg *store = cfg_new();
    if (store == NULL) {
        fail_data("cfg", errno, NULL);
        return NULL;
    }
    if (cfg_load(store, load_path(path)) != 0) {
        fail_data("cfg", errno, NULL);
        cfg_del(store);
        return NULL;
    }
    return store;
}

static int get(const char *path, const char *name, const char *def) {
    if (name[0] == '\0') {
        return usage_error("cfg get", "NAME must not be empty");
    }
    char16_t *wname = widen(name, NULL);
    size_t def_len = 0;
    char16_t *wdef = def != NULL ? widen(def, &def_len) : NULL;
    /* Room for any value a file line can hold, and for the default. */
    size_t units = def_len + 1 > 512 ? def_len + 1 : 512;
    char16_t *value = units <= INT_MAX ? malloc(units * sizeof *value) : NULL;
    int status = EXIT_OK;
    if (wname == NULL || (def != NULL && wdef == NULL) || value == NULL) {
        status = fail_data("cfg", ENOMEM, NULL);
    } else {
        cfg *store = load(path);
        if (store == NULL) {
            status = EXIT_DATA;
        } else if (cfg_get_str(store, value, (int)units, wdef, wname) == 0) {
            _fputws(value, stdout);
            putchar('\n');
        } else if (errno == EFAULT) {
            reports_clear();
            status = fail_data("cfg", 0, "%s: no property '%s'", input_name(path), name);
        } else {
            status = fail_data("cfg", errno, "%s: '%s'", input_name(path), name);
        }
        cfg_del(store);
    }
    free(value);
    free(wdef);
    free(wname);
    return status;
}

static int names(const char *path) {
    cfg *store = load(path);
    if (store == NULL) {
        return EXIT_DATA;
    }
    iter_state it;
    const char16_t *name;
    cfg_iterate(store, &it);
    while ((name = cfg_next(store, &it)) != NULL) {
        _fputws(name, stdout);
        putchar('\n');
    }
    cfg_del(store);
    return EXIT_OK;
}

static int check(const char *path) {
    cfg *store = load(path);
    if (store == NULL) {
        return EXIT_DATA;
    }
    cfg_del(store);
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
