/* The kitbag tool's shared pieces: options, reports, input, units. */
#include "tool.h"
#include "compat.h"

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* ---- Options -------------------------------------------------------------- */

static const tool_opt common_opts[] = {
    {OPT_HELP, "help", 0},
    {OPT_VERSION, "version", 0},
    {0, NULL, 0},
};

/* The read position starts at 1 and the operand count at 0. Each operand gathered takes a word
   already read, so operands stays below next and the write lands on no unread word. */
void args_init(tool_args *a, const char *cmd, int argc, char **argv) {
    a->cmd = cmd;
    a->argc = argc;
    a->argv = argv;
    a->next = 1;
    a->operands = 0;
    a->rest = NULL;
    a->only_operands = 0;
}

/* The subcommand's own table is searched first, so a key there hides the common one with the same
   letter. Both loops rely on the entry with key 0 to stop. */
static const tool_opt *find_short(const tool_opt *opts, int c) {
    for (const tool_opt *o = opts; o->key != 0; ++o) {
        if (o->key == c) {
            return o;
        }
    }
    for (const tool_opt *o = common_opts; o->key != 0; ++o) {
        if (o->key == c) {
            return o;
        }
    }
    return NULL;
}

/* The name may run on into "=value", so it is bounded by len, not by a NUL. The lengths must be
   equal too, so "--vers" does not match "version". */
static const tool_opt *find_long(const tool_opt *opts, const char *name, size_t len) {
    const tool_opt *tables[2] = {opts, common_opts};
    for (int t = 0; t < 2; ++t) {
        for (const tool_opt *o = tables[t]; o->key != 0; ++o) {
            if (o->name != NULL && strlen(o->name) == len && strncmp(o->name, name, len) == 0) {
                return o;
            }
        }
    }
    return NULL;
}

/* One call gives one option; what is left of a cluster waits in a->rest for the next call. For
   "-tx", where t takes no argument, the first call returns 't' with rest at "x", the second
   returns 'x', and the third finds rest empty and goes on to the next word. */
int args_next(tool_args *a, const tool_opt *opts, const char **arg) {
    *arg = NULL;
    if (a->rest != NULL && *a->rest != '\0') {
        /* The cast keeps bytes above 127 positive, so none of them can match a negative key. */
        int c = (unsigned char)*a->rest++;
        const tool_opt *o = c < 256 ? find_short(opts, c) : NULL;
        if (o == NULL || o->key > 255) {
            usage_error(a->cmd, "unknown option '-%c'", c);
            return OPT_ERROR;
        }
        if (o->has_arg) {
            if (*a->rest != '\0') {
                *arg = a->rest;
            } else if (a->next < a->argc) {
                *arg = a->argv[a->next++];
            } else {
                usage_error(a->cmd, "option '-%c' needs an argument", c);
                return OPT_ERROR;
            }
            /* An attached argument ends the cluster; if rest were kept, the next call would read
               the argument's own bytes as option letters. */
            a->rest = NULL;
        }
        return o->key;
    }
    while (a->next < a->argc) {
        char *w = a->argv[a->next++];
        if (a->only_operands || w[0] != '-' || w[1] == '\0') {
            /* With the words "csv -t f", where t takes no argument, f goes to argv[0], over the
               subcommand's name. Operands met between options therefore still end up side by side
               and in order. */
            a->argv[a->operands++] = w;
            continue;
        }
        if (w[1] == '-' && w[2] == '\0') {
            /* The "--" itself is not gathered, and the flag lasts for the rest of the walk, so a
               later "-x" is an operand. */
            a->only_operands = 1;
            continue;
        }
        if (w[1] == '-') {
            const char *name = w + 2;
            /* The first '=' ends the name: "--name=a=b" gives the argument "a=b", and "--name="
               gives an empty one instead of taking the next word. */
            const char *eq = strchr(name, '=');
            size_t len = eq != NULL ? (size_t)(eq - name) : strlen(name);
            const tool_opt *o = find_long(opts, name, len);
            if (o == NULL) {
                usage_error(a->cmd, "unknown option '--%.*s'", (int)len, name);
                return OPT_ERROR;
            }
            if (o->has_arg) {
                if (eq != NULL) {
                    *arg = eq + 1;
                } else if (a->next < a->argc) {
                    *arg = a->argv[a->next++];
                } else {
                    usage_error(a->cmd, "option '--%s' needs an argument", o->name);
                    return OPT_ERROR;
                }
            } else if (eq != NULL) {
                usage_error(a->cmd, "option '--%s' takes no argument", o->name);
                return OPT_ERROR;
            }
            return o->key;
        }
        /* At least one letter follows the dash here, so the nested call takes the cluster branch
           at once and goes no deeper. */
        a->rest = w + 1;
        return args_next(a, opts, arg);
    }
    return OPT_END;
}

int usage_error(const char *cmd, const char *fmt, ...) {
    va_list ap;
    fprintf(stderr, "kitbag %s: ", cmd);
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    /* "cfg get" and its kin share the help of "cfg". */
    const char *space = strchr(cmd, ' ');
    /* For "cfg get" the space is at 3, so the hint reads "Try 'kitbag cfg --help'". */
    int len = space != NULL ? (int)(space - cmd) : (int)strlen(cmd);
    fprintf(stderr, "\nTry 'kitbag %.*s --help'.\n", len, cmd);
    return EXIT_USAGE;
}

int print_version(void) {
    puts("kitbag " KITBAG_VERSION);
    return EXIT_OK;
}

int common_option(const char *cmd, int key, const char *help) {
    switch (key) {
    case OPT_HELP: fputs(help, stdout); return finish_output(cmd, EXIT_OK);
    case OPT_VERSION: return finish_output(cmd, print_version());
    default: return EXIT_USAGE;
    }
}

int parse_separator(const char *text) {
    if (text[0] != '\0' && text[1] == '\0') {
        /* Unsigned, so that a byte such as 0xFF comes back as 255 and cannot be mistaken for the
           -1 of a bad argument. */
        return (unsigned char)text[0];
    }
    if (strcmp(text, "\\t") == 0) {
        return '\t';
    }
    return -1;
}

/* ---- Reports -------------------------------------------------------------- */

/* A failure gives a handful of reports (the lower call's, then one per
 * caller passing it up); more than this many are not kept. */
enum { MAX_LINES = 16, LINE_SIZE = 4200 };

/* What each report adds to the name of the error: its detail, without the
 * ": " separators in front of it. */
static char report_details[MAX_LINES][LINE_SIZE];
/* Only the first report_count entries of report_details count; forgetting reports lowers this
   number and leaves the old text in place. */
static size_t report_count;
static unsigned long report_line;

/* A reader's report that names the line of its input ends with that place
 * (": line N"); the tool tells the place in front of the message instead. */
static void drop_place(char *detail, unsigned long line) {
    /* Large enough for ": line " (7 bytes), the 20 digits of a 64-bit number and the NUL. */
    char place[32];
    int n = snprintf(place, sizeof place, ": line %lu", line);
    size_t len = strlen(detail);
    if (n > 0 && len >= (size_t)n && strcmp(detail + len - (size_t)n, place) == 0) {
        detail[len - (size_t)n] = '\0';
    }
}

static int capture(void *ctx, const msgno_report *r) {
    (void)ctx;
    /* Once the table is full a report is dropped whole, its line number included. A report with an
       empty detail still takes an entry. */
    if (report_count < MAX_LINES) {
        const char *d = r->detail;
        while (d[0] == ':' || d[0] == ' ') {
            ++d;
        }
        char *kept = report_details[report_count++];
        snprintf(kept, LINE_SIZE, "%s", d);
        if (r->input_line > 0) {
            drop_place(kept, r->input_line);
            /* The first report that names a line wins; later ones do not replace it. */
            if (report_line == 0) {
                report_line = r->input_line;
            }
        }
    }
    return 0;
}

void reports_capture(void) {
    msgno_thread_hdlr h = {capture, NULL};
    msgno_thread_hdlr_set(h);
}

void reports_clear(void) {
    report_count = 0;
    report_line = 0;
}

size_t reports_count(void) {
    return report_count;
}

/* Takes a mark that reports_count gave earlier, to undo what came since; an n past the count
   changes nothing. The line number is forgotten only when n is 0. */
void reports_truncate(size_t n) {
    if (n < report_count) {
        report_count = n;
    }
    if (n == 0) {
        report_line = 0;
    }
}

unsigned long reports_line(void) {
    return report_line;
}

/* The pointer leads into the table itself, so its text changes once the reports are cleared and a
   new one is captured. */
const char *reports_cause(void) {
    return report_count > 0 ? report_details[0] : "";
}

const char *reports_detail(void) {
    static char detail[MAX_LINES * LINE_SIZE];
    size_t len = 0;
    detail[0] = '\0';
    for (size_t i = 0; i < report_count; ++i) {
        const char *d = report_details[i];
        /* Several callers passing one failure up may each add the same
         * detail; it is told once. */
        int seen = d[0] == '\0';
        /* Empty details count as seen, so they leave no stray ": ". The details "a", "", "a", "b"
           give "a: b". */
        for (size_t j = 0; j < i && !seen; ++j) {
            seen = strcmp(report_details[j], d) == 0;
        }
        if (!seen) {
            int n = snprintf(detail + len, sizeof detail - len, "%s%s", len > 0 ? ": " : "", d);
            len += n > 0 ? (size_t)n : 0;
        }
    }
    return detail;
}

int fail_data(const char *cmd, int err, const char *name, unsigned long line, const char *fmt,
              ...) {
    fputs("kitbag", stderr);
    if (cmd[0] != '\0') {
        fprintf(stderr, " %s", cmd);
    }
    fputs(": ", stderr);
    if (name != NULL) {
        fputs(name, stderr);
        if (line > 0) {
            fprintf(stderr, ":%lu", line);
        }
        fputs(": ", stderr);
    }
    if (fmt != NULL) {
        va_list ap;
        va_start(ap, fmt);
        vfprintf(stderr, fmt, ap);
        va_end(ap);
    } else {
        /* An err of 0 would name no failure, so it is told as EIO. */
        fputs(strerror(err != 0 ? err : EIO), stderr);
    }
    const char *detail = reports_detail();
    /* A detail that is just the input's name is left out, since the name already stands in front
       of the message. */
    if (detail[0] != '\0' && (name == NULL || strcmp(detail, name) != 0)) {
        fprintf(stderr, ": %s", detail);
    }
    fputc('\n', stderr);
    /* Left in place, these reports would be added to the next failure told. */
    reports_clear();
    return EXIT_DATA;
}

int fail_text(const char *cmd, int err, const char *word, unsigned long line, const char *what) {
    if (what == NULL) {
        what = strerror(err != 0 ? err : EIO);
    }
    if (line > 0) {
        /* The text goes through "%s" so that a percent sign in it is not taken as a conversion. */
        return fail_data(cmd, err, input_name(NULL), line, "%s", what);
    }
    return fail_data(cmd, err, NULL, 0, "'%s': %s", word, what);
}

static int output_failed(const char *cmd) {
    /* errno is read before anything else here can change it. */
    int err = compat_write_errno(errno != 0 ? errno : EIO);
    /* Reports gathered so far are not about the write, and fail_data would add them to its message
       as detail. */
    reports_clear();
    return fail_data(cmd, err, "standard output", 0, NULL);
}

int finish_output(const char *cmd, int status) {
    /* A command that failed has told why already, also when that was a
     * write to stdout. */
    errno = 0;
    /* The flush comes first in the condition, so it happens whatever the status is. If only the
       error flag of an earlier write is set, errno is still 0 and output_failed tells EIO. */
    if ((fflush(stdout) != 0 || ferror(stdout)) && status == EXIT_OK) {
        return output_failed(cmd);
    }
    return status;
}

int check_output(const char *cmd) {
    /* Looks at the stream's flag only; bytes still in the buffer have not been tried yet. */
    if (!ferror(stdout)) {
        return 0;
    }
    /* The stream drops what it could not write, so a later flush succeeds
     * and only the errno of the write itself says what went wrong. */
    output_failed(cmd);
    return -1;
}

int flush_output(const char *cmd) {
    errno = 0;
    if (fflush(stdout) != 0 || ferror(stdout)) {
        output_failed(cmd);
        return -1;
    }
    return 0;
}

/* ---- Input ---------------------------------------------------------------- */

static int is_stdin(const char *path) {
    return path == NULL || strcmp(path, "-") == 0;
}

const char *input_name(const char *path) {
    return is_stdin(path) ? "<stdin>" : path;
}

FILE *input_open(const char *path) {
    FILE *f = is_stdin(path) ? stdin : compat_fopen(path, "rb");
    if (f == NULL) {
        return NULL;
    }
    /* A directory opens, and only its reads fail; told at once, it is told
     * the same way by every command. */
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        input_close(f);
        /* Set after the close, which may change errno itself. */
        errno = EISDIR;
        return NULL;
    }
    return f;
}

void input_close(FILE *f) {
    if (f != NULL && f != stdin) {
        fclose(f);
    }
}

int each_input(const char *cmd, const tool_args *a, tool_each each, void *ctx) {
    int files = a->operands > 0 ? a->operands : 1;
    int status = EXIT_OK;
    /* A failed stdout stops the loop without changing status; the command tells that failure
       through check_output or finish_output. */
    for (int i = 0; i < files && !ferror(stdout); ++i) {
        const char *path = a->operands > 0 ? a->argv[i] : NULL;
        const char *name = input_name(path);
        FILE *f = input_open(path);
        if (f == NULL) {
            status = fail_data(cmd, errno, name, 0, NULL);
            continue;
        }
        if (each(f, name, ctx) != EXIT_OK) {
            status = EXIT_DATA;
        }
        input_close(f);
    }
    return status;
}

/* The window reads the descriptor directly, so bytes already taken into f's own buffer would be
   missed. cap must be at least 2: with 1, half is 0, a full buffer would not grow, and a read of 0
   bytes would pass for the end of the input. */
int window_init(tool_window *w, FILE *f, size_t cap) {
    w->fd = fileno(f);
    w->eof = 0;
    w->data = malloc(cap);
    w->cap = cap;
    w->start = 0;
    w->end = 0;
    if (w->data == NULL) {
        errno = ENOMEM;
        return -1;
    }
    return 0;
}

int window_more(tool_window *w) {
    /* Each read has at least half the buffer to fill: the bytes not used
     * yet move to the front when the free end gets short, and the buffer
     * doubles when they fill more than half of it. */
    if (w->start > 0 && w->cap - w->end < w->cap / 2) {
        memmove(w->data, w->data + w->start, w->end - w->start);
        w->end -= w->start;
        w->start = 0;
    }
    /* With cap 8, start 1 and end 7, the move leaves 6 bytes and only 2 free, so cap becomes 16. */
    if (w->cap - w->end < w->cap / 2) {
        /* The size is checked first so that doubling cannot wrap. The result goes to a separate
           pointer because a failed realloc leaves the old block, which window_free must still
           release. */
        char *bigger = w->cap <= (size_t)-1 / 2 ? realloc(w->data, w->cap * 2) : NULL;
        if (bigger == NULL) {
            errno = ENOMEM;
            return -1;
        }
        w->data = bigger;
        w->cap *= 2;
    }
    for (;;) {
        ssize_t got = read(w->fd, w->data + w->end, w->cap - w->end);
        if (got > 0) {
            w->end += (size_t)got;
            return 0;
        }
        if (got == 0) {
            /* Bytes between start and end may still be unused when eof is set. */
            w->eof = 1;
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

void window_free(tool_window *w) {
    free(w->data);
    w->data = NULL;
}

/* A null line with cap 0 makes getline allocate the buffer itself. The name is kept as a pointer,
   so it must outlive the lines. */
void lines_init(tool_lines *l, FILE *f, const char *name) {
    l->f = f;
    l->name = name;
    l->line = NULL;
    l->len = 0;
    l->cap = 0;
    l->number = 0;
}

int lines_next(tool_lines *l, const char *cmd) {
    /* getline returns -1 both at the end and on failure, for instance when memory runs out, so an
       errno left from before would turn a normal end into an error. */
    errno = 0;
    ssize_t got = getline(&l->line, &l->cap, l->f);
    if (got < 0) {
        if (ferror(l->f) || errno != 0) {
            fail_data(cmd, errno, l->name, 0, NULL);
            return -1;
        }
        return 0;
    }
    ++l->number;
    l->len = (size_t)got;
    /* One line feed is removed, a carriage return before it stays, and a last line without a line
       feed is accepted: "ab\n" comes in as 3 bytes and leaves len 2. */
    if (l->len > 0 && l->line[l->len - 1] == '\n') {
        l->line[--l->len] = '\0';
    }
    /* The line goes on as a C string: a NUL would silently cut it short. */
    if (memchr(l->line, '\0', l->len) != NULL) {
        fail_data(cmd, 0, l->name, l->number, "the line holds a NUL byte");
        return -1;
    }
    return 1;
}

void lines_free(tool_lines *l) {
    free(l->line);
    l->line = NULL;
}

int each_text(const char *cmd, const tool_args *a, tool_each_text each, void *ctx) {
    int status = EXIT_OK;
    if (a->operands > 0) {
        for (int i = 0; i < a->operands && status == EXIT_OK; ++i) {
            status = each(a->argv[i], strlen(a->argv[i]), 0, ctx);
        }
        return status;
    }
    tool_lines lines;
    int got;
    lines_init(&lines, stdin, input_name(NULL));
    /* A got of 0 ends the loop with status still EXIT_OK; -1 was already told by lines_next, so it
       only sets the status. The text handed to each lasts until the next line is read into the
       same buffer. */
    while (status == EXIT_OK && (got = lines_next(&lines, cmd)) != 0) {
        status = got < 0 ? EXIT_DATA : each(lines.line, lines.len, lines.number, ctx);
    }
    lines_free(&lines);
    return status;
}

/* ---- Units ---------------------------------------------------------------- */

char16_t *widen(const char *s, size_t *len) {
    size_t n = strlen(s);
    char16_t *w = malloc((n + 1) * sizeof *w);
    if (w == NULL) {
        return NULL;
    }
    /* Running to n inclusive copies the terminating NUL as well. */
    for (size_t i = 0; i <= n; ++i) {
        /* Without the cast, a signed char would turn the byte 0xE9 into the unit 0xFFE9 instead of
           0x00E9. */
        w[i] = (unsigned char)s[i];
    }
    if (len != NULL) {
        *len = n;
    }
    return w;
}

char16_t *decode_text(const char *cmd, const char *text, unsigned long line, size_t *len) {
    char16_t *w = utf8_to_wcs_new(text, strlen(text), len);
    if (w == NULL) {
        fail_text(cmd, errno, text, line, errno == EILSEQ ? "not valid UTF-8" : NULL);
    }
    return w;
}
