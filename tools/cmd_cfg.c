/* kitbag cfg: property files read and changed through the library's
 * property store. */
#define _XOPEN_SOURCE 700 /* realpath */
#include "tool.h"
#include "compat.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char help[] =
    "Usage: kitbag cfg get FILE NAME [DEFAULT]\n"
    "   or: kitbag cfg names [FILE]\n"
    "   or: kitbag cfg check [FILE]\n"
    "   or: kitbag cfg set FILE NAME VALUE\n"
    "   or: kitbag cfg unset FILE NAME\n"
    "Read or change a property file: lines of 'name = value', comment lines\n"
    "that begin with '#' or '!', and blank lines.\n"
    "\n"
    "  get    print the value of the first property called NAME, without the\n"
    "         white space around it; DEFAULT when there is none (with no\n"
    "         DEFAULT that is a failure)\n"
    "  names  print the name of every property, in file order, once per line\n"
    "  check  check every line of the file; print nothing when all are sound,\n"
    "         else report the first bad line\n"
    "  set    give the first property called NAME the value VALUE, keeping\n"
    "         the line's spacing, or add the line NAME=VALUE at the end (a\n"
    "         FILE that does not exist is made)\n"
    "  unset  remove the first property called NAME (none is a failure)\n"
    "\n"
    "set and unset keep every other line, comments and blank lines as they\n"
    "are, and replace FILE whole: the new text goes to a temporary file\n"
    "beside it, which then takes FILE's place with FILE's mode, so that a\n"
    "failure leaves FILE as it was. A FILE that is a symbolic link stays one:\n"
    "the file it points to is replaced. NAME may not hold white space or an\n"
    "'=' after its first byte, nor begin with '#' or '!'; VALUE may not hold\n"
    "a line feed, nor begin or end with white space (get would drop it).\n"
    "\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "A FILE of '-', or none, is standard input (not for set and unset).\n"
    "Bytes are taken as they are:\n"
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
    /* The walk ends early, with ENOMEM, when a name cannot be held. */
    errno = 0;
    while ((name = cfg_next(in.store, &it)) != NULL) {
        _fputws(name, stdout);
        putchar('\n');
        errno = 0;
    }
    int status = errno == ENOMEM ? fail_data("cfg", ENOMEM, input_name(path), 0, NULL) : EXIT_OK;
    cfg_del(in.store);
    return status;
}

static int check(const char *path) {
    loaded in;
    if (load(&in, path) != EXIT_OK) {
        return EXIT_DATA;
    }
    cfg_del(in.store);
    return EXIT_OK;
}

/* Writes the store to a new file beside target, with mode (and, where it
 * may, owner and group of the file it replaces), and renames it over
 * target: the old file stays whole until the new one is complete on disk.
 * Returns EXIT_OK, or EXIT_DATA with the failure told and no file left. */
static int replace_file(cfg *store, const char *target, const char *shown,
                        const struct stat *old) {
    const char *slash = strrchr(target, '/');
    size_t dir_len = slash != NULL ? (size_t)(slash - target) + 1 : 0;
    const char *base = target + dir_len;
    size_t need = dir_len + 1 + strlen(base) + sizeof ".XXXXXX";
    char *tmp = malloc(need);
    if (tmp == NULL) {
        return fail_data("cfg", ENOMEM, shown, 0, NULL);
    }
    memcpy(tmp, target, dir_len);
    snprintf(tmp + dir_len, need - dir_len, ".%s.XXXXXX", base);
    int fd = mkstemp(tmp);
    if (fd < 0) {
        int err = errno;
        free(tmp);
        return fail_data("cfg", err, shown, 0, "cannot make a temporary file beside it: %s",
                         strerror(err));
    }
    mode_t mode;
    if (old != NULL) {
        mode = old->st_mode & 07777;
        /* Only root may give a file away: for anyone else the new file
         * stays theirs, as a file they write anew would. */
        if (fchown(fd, old->st_uid, old->st_gid) != 0) {
            /* not a failure */
        }
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    FILE *f = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : NULL;
    int err = 0;
    if (f == NULL) {
        err = errno;
        close(fd);
    } else {
        /* cfg_write flushes; fsync sees the bytes onto the disk before the
         * rename makes them the file's. */
        if (cfg_write(store, f) != 0 || fsync(fileno(f)) != 0) {
            err = errno;
        }
        if (fclose(f) != 0 && err == 0) {
            err = errno;
        }
    }
    if (err == 0 && compat_rename(tmp, target) != 0) {
        err = errno;
    }
    int status = EXIT_OK;
    if (err != 0) {
        unlink(tmp);
        status = fail_data("cfg", err, shown, 0, NULL);
    }
    free(tmp);
    return status;
}

/* Refuses a NAME (and a VALUE, for set) that the store would refuse, before
 * the file is read: a usage error rather than a failure of the data. */
static int check_words(const char *cmd, const char16_t *name, const char16_t *value,
                       const char *shown_name) {
    cfg *probe = cfg_new();
    if (probe == NULL) {
        return fail_data("cfg", errno, NULL, 0, NULL);
    }
    int status = EXIT_OK;
    if (cfg_remove(probe, name) < 0) {
        status = usage_error(cmd, "NAME '%s' is not a property name: no white space, no '='"
                                  " after its first byte, no '#' or '!' first", shown_name);
    } else if (value != NULL && cfg_set(probe, name, value) < 0) {
        status = usage_error(cmd, "VALUE must not hold a line feed nor begin or end with"
                                  " white space");
    }
    reports_clear();
    cfg_del(probe);
    return status;
}

/* cfg set (value not null) and cfg unset. */
static int edit(const char *cmd, const char *path, const char *name, const char *value) {
    if (strcmp(path, "-") == 0) {
        return usage_error(cmd, "FILE must be a file: standard input cannot be replaced");
    }
    char16_t *wname = widen(name, NULL);
    char16_t *wvalue = value != NULL ? widen(value, NULL) : NULL;
    if (wname == NULL || (value != NULL && wvalue == NULL)) {
        free(wname);
        free(wvalue);
        return fail_data("cfg", ENOMEM, NULL, 0, NULL);
    }
    int status = check_words(cmd, wname, wvalue, name);
    /* A symbolic link stays a link: the file it leads to is the one that
     * is replaced. A file that set is to make has no old self. */
    struct stat st;
    int exists = status == EXIT_OK && stat(path, &st) == 0;
    char *target = NULL;
    if (status == EXIT_OK && !exists && (errno != ENOENT || value == NULL)) {
        status = fail_data("cfg", errno, path, 0, NULL);
    } else if (status == EXIT_OK) {
        target = exists ? realpath(path, NULL) : strdup(path);
        if (target == NULL) {
            status = fail_data("cfg", errno, path, 0, NULL);
        }
    }
    loaded in = {NULL, 0};
    if (status == EXIT_OK) {
        if (exists) {
            status = load(&in, path);
        } else if ((in.store = cfg_new()) == NULL) {
            status = fail_data("cfg", errno, path, 0, NULL);
        }
    }
    if (status == EXIT_OK) {
        int rc = value != NULL ? cfg_set(in.store, wname, wvalue) : cfg_remove(in.store, wname);
        if (rc < 0) {
            status = fail_data("cfg", errno, path, 0, NULL);
        } else if (value == NULL && rc == 0) {
            status = fail_data("cfg", 0, path, 0, "no property '%s'", name);
        } else {
            status = replace_file(in.store, target, path, exists ? &st : NULL);
        }
    }
    cfg_del(in.store);
    free(target);
    free(wvalue);
    free(wname);
    return status;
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
        return usage_error("cfg", "say get, names, check, set or unset");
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
    } else if (strcmp(action, "set") == 0) {
        if (n != 3) {
            return usage_error("cfg set", "give FILE, NAME and VALUE");
        }
        status = edit("cfg set", rest[0], rest[1], rest[2]);
    } else if (strcmp(action, "unset") == 0) {
        if (n != 2) {
            return usage_error("cfg unset", "give FILE and NAME");
        }
        status = edit("cfg unset", rest[0], rest[1], NULL);
    } else {
        return usage_error("cfg", "unknown command '%s': say get, names, check, set or unset",
                           action);
    }
    return finish_output("cfg", status);
}
