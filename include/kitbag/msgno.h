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
 * writes the line to stderr. None of this state is thread-safe. */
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

KB_END_DECLS

#endif /* KITBAG_MSGNO_H */
