/* kitbag diagnostics: message numbers, message texts and the replaceable
 * message handler through which every failure of the library is reported.
 *
 * A message number below 0x10000 is an errno value, whose text is
 * strerror's. A larger number is (list << 16) | index, naming a row of a
 * message table registered with msgno_add_codes; list 1 is the library's
 * own table, _builtin_codes.
 *
 * A failing library call sets errno and makes one report: one line of text
 * handed to the function that msgno_hdlr points to, with the format "%s"
 * (or, for a few reports, a plain format of its own). The default handler
 * writes the line to stderr.
 *
 * msgno_hdlr, the message lists and _msgno_buf are shared by the whole
 * process, for one thread at a time. Each thread also has a channel of its
 * own: a thread handler that, while set, receives that thread's reports
 * instead of msgno_hdlr (msgno_thread_hdlr_set), and a record of the last
 * failure reported on it (msgno_last). Both are safe to use from any number
 * of threads at once. */
#ifndef KITBAG_MSGNO_H
#define KITBAG_MSGNO_H

#include <kitbag/types.h>

KB_BEGIN_DECLS

/* One row of a message table. A row whose text is null ends the table.
 * Before registration, code holds an index (0 to 0xFFFF; 0 means "the one
 * after the previous row"); registration rewrites it to the full number. */
typedef struct msgno_code {
    int32_t code;
    const char *text;
} msgno_code;

/* The library's own table: 0x10000 "A parameter was NULL", registered as
 * list 1 from load. */
KB_API extern msgno_code _builtin_codes[];

/* The current message handler, msgno_hdlr_stderr from load. Store any
 * function of this type (msgno_noop_msg silences every report). */
KB_API extern int (*msgno_hdlr)(const char *fmt, ...);

/* Text put in front of the next _msgno_printf message, and the position at
 * which the next text is written. Empty and 0 from load. An application may
 * write text of its own at _msgno_buf + _msgno_buf_idx, NUL included, and
 * advance the index by its length.
 *
 * The size, 1236 bytes, is part of the binary interface: programs written
 * for this interface write into the array and compile its size into their
 * own code (a program that is not position-independent even holds its own
 * copy of the array, of the size it was built with), so the size cannot
 * change without breaking them. What is written must fit it, terminator
 * included. */
KB_API extern char _msgno_buf[1236];
KB_API extern int32_t _msgno_buf_idx;

/* Registers a message table as the next list (2 to 16) and rewrites its
 * codes to full numbers. The table must stay alive and writable while its
 * numbers are looked up. Returns 0, also when this table is registered
 * already. Returns -1, reporting nothing, with errno:
 *   EINVAL, table is null or empty (its first row's text is null);
 *   ERANGE, all 16 lists are taken (checked first, so a repeated
 *     registration fails too);
 *   ERANGE, a code has any of its high 16 bits set, an explicit index is
 *     not above the one before it, or an implicit index passes 0xFFFF: the
 *     slot is free again, and the rows before the bad one keep their
 *     rewritten codes. */
KB_API int msgno_add_codes(msgno_code *table);

/* The text of a message number; never null. For an errno value it is
 * strerror's text (valid until the next strerror call); otherwise the
 * registered text, "No such msgno list" or "No such message in msgno
 * list". The caller must not change or free it. */
KB_API const char *msgno_msg(int32_t msgno);

/* The default handler: writes the formatted text and a line feed to
 * stderr, flushes, returns 0. */
KB_API int msgno_hdlr_stderr(const char *fmt, ...) KB_PRINTF(1, 2);

/* Reports the text of msgno through msgno_hdlr. Returns 0. */
KB_API int msgno_hdlr_mno(int32_t msgno);

/* Reports "<text of msgno>: " followed by the formatted detail through
 * msgno_hdlr; the line is cut to 4095 bytes. Returns 0. */
KB_API int msgno_hdlr_mnf(int32_t msgno, const char *fmt, ...) KB_PRINTF(2, 3);

/* Do-nothing stand-ins with the shapes of a handler, msgno_hdlr_mno and
 * msgno_hdlr_mnf. Each returns 0. */
KB_API int msgno_noop_msg(const char *fmt, ...);
KB_API int msgno_noop_mno(int32_t msgno);
KB_API int msgno_noop_mnf(int32_t msgno, const char *fmt, ...);

/* Reports the text held in _msgno_buf (if any), two spaces, then the
 * formatted text, as one message through msgno_hdlr; then empties the
 * buffer. The text is cut to fit the buffer; an index outside it counts
 * as the end of the text held. Returns what the handler returned. */
KB_API int _msgno_printf(const char *fmt, ...) KB_PRINTF(1, 2);

/* ---- The thread's channel ------------------------------------------------ */

/* One report, as the library makes it: the line msgno_hdlr receives, and
 * its parts. */
typedef struct msgno_report {
    const char *line;   /* the whole line, without a line feed */
    const char *text;   /* the message text the line begins with, or "" for
                           a line of plain text (a failure passed up) */
    const char *detail; /* the rest: what follows the text and ": " (the
                           library's own details begin with ": " again), or
                           the whole line when text is "" */
    const char *func;   /* the function that made the report, "" when not
                           known; for diagnostics, not a stable name */
    int32_t msgno;      /* the message number of text; 0 when text is "" */
    int err;            /* errno as the report was made */
    int passed_up;      /* 0 for the first report of a failure, 1 for a
                           report that passes one already reported up */
    unsigned long input_line; /* the line of the input a reader failed at,
                                 from 1; 0 when the failure is at no line */
} msgno_report;

/* A thread handler and the pointer it is given with each report. Its
 * result is what _msgno_printf returns. A null fn means no thread handler:
 * reports go to msgno_hdlr. */
typedef int (*msgno_thread_fn)(void *ctx, const msgno_report *report);
typedef struct msgno_thread_hdlr {
    msgno_thread_fn fn;
    void *ctx;
} msgno_thread_hdlr;

/* Sets the calling thread's handler and returns the one it replaces, so
 * that handlers nest: save what this returns and give it back to restore.
 * While fn is set, every report the library makes on this thread (and
 * every msgno_hdlr_mno, msgno_hdlr_mnf, _msgno_printf and msgno_send made
 * on it) calls fn(ctx, report) instead of msgno_hdlr; other threads and
 * msgno_hdlr are untouched. The report and its strings are valid only
 * during the call. A new thread starts with none. Never fails. */
KB_API msgno_thread_hdlr msgno_thread_hdlr_set(msgno_thread_hdlr hdlr);

/* The calling thread's handler, {NULL, NULL} when none is set. */
KB_API msgno_thread_hdlr msgno_thread_hdlr_get(void);

/* The record of the last failure reported on the calling thread: its first
 * report (line, text, detail, func, msgno: the cause), with err the errno
 * its last report was made with and input_line the first line any of its
 * reports named. A report that is not passed up begins a new record. It is
 * kept whatever handler received the reports (a report made by calling
 * msgno_hdlr directly is not seen), and the line is cut to 4095 bytes.
 * Before any report, every string is "" and every number 0. Never null;
 * the record stays at its address for the thread's life and changes with
 * the thread's next report. */
KB_API const msgno_report *msgno_last(void);

/* Makes one report: hands *report to the calling thread's handler, or else
 * report->line to msgno_hdlr with the format "%s", and records it for
 * msgno_last. The caller fills in every field (null strings count as "");
 * this is the call the library's own reports go through, for a module of
 * the application that reports in the same way. Returns what the handler
 * returned; a null report does nothing and returns 0. */
KB_API int msgno_send(const msgno_report *report);

KB_END_DECLS

#endif /* KITBAG_MSGNO_H */
