/* The kitbag command-line tool: what the subcommands share. Option parsing,
 * the message handler that gathers the library's reports into one line per
 * failure, input reading and the conversions between bytes and the
 * library's 16-bit units. */
#ifndef KITBAG_TOOL_H
#define KITBAG_TOOL_H

#include <stddef.h>
#include <stdio.h>

#include <kitbag/kitbag.h>

/* Exit statuses: the job was done; the data (or a file) could not be
 * processed; the command line was wrong. */
enum { EXIT_OK = 0, EXIT_DATA = 1, EXIT_USAGE = 2 };

/* ---- Options -------------------------------------------------------------- */

/* Keys of the options every subcommand has, beside its own short letters. */
enum { OPT_END = 0, OPT_ERROR = -1, OPT_HELP = 'h', OPT_VERSION = 'V' };

/* One option a subcommand accepts: its short letter (or a key above 255 for
 * a long-only option), its long name (or null) and whether it takes an
 * argument. A table ends with a zero key. */
typedef struct tool_opt {
    int key;
    const char *name;
    int has_arg;
} tool_opt;

/* Walks the arguments of a subcommand in the usual manner: short options may
 * be clustered (-tx) and take their argument attached or as the next word
 * (-s';' or -s ';'); long options take theirs after '=' or as the next word;
 * "--" ends the options; "-" alone is an operand; options and operands may
 * be mixed. Operands are gathered, in order, at the front of argv. */
typedef struct tool_args {
    const char *cmd;  /* "csv", "cfg get", ... for messages */
    int argc;
    char **argv;
    int next;         /* next word to look at */
    int operands;     /* operands gathered so far in argv[0 .. operands) */
    const char *rest; /* the rest of a cluster of short options */
    int only_operands;
} tool_args;

/* Starts a walk over argv[1 .. argc); argv[0] is the subcommand's name. */
void args_init(tool_args *a, const char *cmd, int argc, char **argv);

/* The key of the next option, with its argument in *arg; OPT_END when only
 * operands are left (then a->argv[0 .. a->operands) holds them); OPT_ERROR
 * after an unknown option or a missing argument, reported on stderr. */
int args_next(tool_args *a, const tool_opt *opts, const char **arg);

/* Reports a usage error of cmd ("kitbag CMD: ..." and a hint at --help) on
 * stderr and returns EXIT_USAGE. */
int usage_error(const char *cmd, const char *fmt, ...) KB_PRINTF(2, 3);

/* Prints "kitbag VERSION" and returns EXIT_OK. */
int print_version(void);

/* The exit status of cmd for a key that args_next gave and cmd has no case
 * of its own for: OPT_HELP prints help and OPT_VERSION the version (then
 * standard output is flushed, see finish_output); OPT_ERROR, already
 * reported, gives EXIT_USAGE. */
int common_option(const char *cmd, int key, const char *help);

/* Parses a separator argument: one byte, or "\t" for a tab. Returns the byte
 * as an unsigned value, or -1. */
int parse_separator(const char *text);

/* ---- Reports -------------------------------------------------------------- */

/* Installs the handler that gathers the library's reports (as this
 * thread's handler) instead of printing them, so that a failure can be told
 * in one line. */
void reports_capture(void);

/* Forgets the lines gathered so far. */
void reports_clear(void);

/* The number of lines gathered so far; reports_truncate(n) forgets those
 * that came after the first n. */
size_t reports_count(void);
void reports_truncate(size_t n);

/* What the gathered reports add to the name of the error: the detail of
 * each (what follows its message text), without the ": " in front of it,
 * the lower failure's first, each told once, joined by ": ". Empty when they
 * add nothing. A report that names the line of its input it failed at has
 * that place taken off its detail (see reports_line). The text lives in a
 * static buffer, valid until the next call. */
const char *reports_detail(void);

/* The detail, as reports_detail gives each, of the first report gathered:
 * the cause of the failure. Empty when there is none. */
const char *reports_cause(void);

/* The line of its input that a gathered report says a reader failed at,
 * or 0. */
unsigned long reports_line(void);

/* Tells one failure on stderr, in the one form every command uses:
 *
 *   kitbag CMD: NAME[:LINE]: WHAT[: DETAIL]
 *
 * NAME (when not null) is the input or the word the failure is in, LINE
 * (when not 0) its line; WHAT is made from fmt, or is strerror(err) when
 * fmt is null; DETAIL is what the gathered reports add (reports_detail).
 * Then forgets the reports. Returns EXIT_DATA. */
int fail_data(const char *cmd, int err, const char *name, unsigned long line, const char *fmt,
              ...) KB_PRINTF(5, 6);

/* Tells a failure in a text that came as a word of the command line (line
 * 0: "kitbag CMD: 'WORD': WHAT") or as line `line` of standard input
 * ("kitbag CMD: <stdin>:LINE: WHAT"), as fail_data does; what is the plain
 * words, or null for strerror(err). Returns EXIT_DATA. */
int fail_text(const char *cmd, int err, const char *word, unsigned long line, const char *what);

/* Flushes stdout; when that or an earlier write to it failed, and status
 * is EXIT_OK, reports the failure and returns EXIT_DATA; else returns
 * status. */
int finish_output(const char *cmd, int status);

/* Tells whether the writes to stdout so far went well: 0 when they did;
 * else reports the failure ("kitbag CMD: standard output: ...", with the
 * errno the failed write left, so call it right after the writes) and
 * returns -1, so that the command stops at its first failed write. */
int check_output(const char *cmd);

/* Flushes stdout, so that what a command made of its input so far is out
 * before it waits for more. Returns 0, or -1 (reported) when the output
 * failed. */
int flush_output(const char *cmd);

/* ---- Input ---------------------------------------------------------------- */

/* The name that messages give an input: the path, or "<stdin>" for null or
 * "-". */
const char *input_name(const char *path);

/* Opens the input at path to read (standard input for null or "-"). A
 * directory is refused with EISDIR. Null with errno set when it cannot be
 * opened. */
FILE *input_open(const char *path);

/* Closes an input that input_open gave, unless it is standard input. */
void input_close(FILE *f);

/* Handles one input of a command: f, opened, and its name for messages.
 * Returns EXIT_OK, or EXIT_DATA once the failure is told. */
typedef int (*tool_each)(FILE *f, const char *name, void *ctx);

/* Runs each on every input a command names: the operands the walk a
 * gathered, in order, or standard input when there are none. An input
 * that cannot be opened is told and passed over; the rest are read all the
 * same, until a write to stdout has failed. Returns EXIT_DATA when any
 * input failed, else EXIT_OK. */
int each_input(const char *cmd, const tool_args *a, tool_each each, void *ctx);

/* An input taken as it comes, through a buffer that holds what has been
 * read and not used yet: data[start .. end). */
typedef struct tool_window {
    int fd;
    int eof;      /* the input has ended */
    char *data;
    size_t cap;   /* the size of data */
    size_t start; /* the first byte not used yet */
    size_t end;   /* the end of what has been read */
} tool_window;

/* Starts reading f through a buffer of cap bytes. Returns 0, or -1 with
 * errno ENOMEM. */
int window_init(tool_window *w, FILE *f, size_t cap);

/* Reads once more: moves the bytes not used yet to the front of the buffer
 * (doubling it when they fill it), then reads what the input has ready,
 * waiting for at least one byte. Returns 0 (at the end of the input, eof is
 * set), or -1 with errno. */
int window_more(tool_window *w);

void window_free(tool_window *w);

/* Lines read one at a time from a stream, without their line feed. */
typedef struct tool_lines {
    FILE *f;
    const char *name;     /* the input's name, for messages */
    char *line;           /* the current line, NUL-terminated */
    size_t len;           /* its length in bytes */
    size_t cap;
    unsigned long number; /* its number, from 1 */
} tool_lines;

void lines_init(tool_lines *l, FILE *f, const char *name);

/* Reads the next line. Returns 1, or 0 at the end of the input, or -1 when
 * the read failed or the line holds a NUL byte (text cannot hold one), told
 * for cmd with the input's name and the line number. */
int lines_next(tool_lines *l, const char *cmd);

void lines_free(tool_lines *l);

/* Handles one text of a command: a word of the command line (line 0) or
 * line `line` of standard input, len bytes before its NUL. Returns
 * EXIT_OK, or EXIT_DATA once the failure is told. */
typedef int (*tool_each_text)(const char *text, size_t len, unsigned long line, void *ctx);

/* Runs each on every text a command is given: the operands the walk a
 * gathered, in order, or else each line of standard input. Stops at the
 * first failure and returns its status, else EXIT_OK. */
int each_text(const char *cmd, const tool_args *a, tool_each_text each, void *ctx);

/* ---- Units ---------------------------------------------------------------- */

/* A new wide string holding each byte of s as the unit of the same value,
 * the property store's own reading of bytes (no UTF-8 is decoded: a name
 * so made matches the lines of a file, byte for byte); *len (when not null)
 * receives its length. Null when memory runs out. The caller frees it. */
char16_t *widen(const char *s, size_t *len);

/* The UTF-8 text (a word, or line `line` of standard input) decoded into a
 * new UTF-16 string by the library, with its length in units in *len. On
 * failure tells it as fail_text does ("not valid UTF-8", then the offset
 * of the first bad byte) and returns null. The caller frees the string. */
char16_t *decode_text(const char *cmd, const char *text, unsigned long line, size_t *len);

/* ---- Subcommands ---------------------------------------------------------- */

/* Each takes the subcommand's words (argv[0] is its name) and returns the
 * exit status. */
int cmd_csv(int argc, char **argv);
int cmd_xml(int argc, char **argv);
int cmd_hexdump(int argc, char **argv);
int cmd_eval(int argc, char **argv);
int cmd_cfg(int argc, char **argv);
int cmd_width(int argc, char **argv);
int cmd_path(int argc, char **argv);

/* The length of the UTF-8 character at s (NUL-terminated), or 0 when s does
 * not begin one: then *bad is the length of the longest start of a
 * character it does begin (at least 1), the run that one U+FFFD stands for,
 * as decoders that replace commonly count it. Overlong forms, surrogates
 * and code points above U+10FFFF are no characters (tools/utf8.cpp). */
size_t tool_utf8_char(const char *s, size_t *bad);

/* The tool's path canonicalisation (tools/path_internal.h). */
int tool_canonical_path(const char *src, const char *src_end, char *dst, char *dst_end,
                        int sep);

#endif /* KITBAG_TOOL_H */
