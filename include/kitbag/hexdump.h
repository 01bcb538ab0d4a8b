/* kitbag hexdump: hex dumps of memory and a printable rendering of raw text. */
#ifndef KITBAG_HEXDUMP_H
#define KITBAG_HEXDUMP_H

#include <stdio.h>

#include <kitbag/types.h>

KB_BEGIN_DECLS

/* The dump text has one line per per_line bytes (the last one may be
 * short; an empty block has no line), here the last line of a dump with 8
 * bytes a line:
 *
 *   00010:  48 69 21 0a              |Hi!.    |
 *
 * the offset from the start of the block as "%05x: ", then for each of
 * the per_line positions " %02x" (or three spaces past the end of the
 * block), "  |", for each position the byte itself when it is 0x20 to 0x7E
 * (else '.', or a space past the end), and "|\n". Only the nbytes bytes at
 * src are read. None of these functions reports through the message
 * handler. */

/* Writes the dump text of the nbytes bytes at src to stream and flushes
 * it, so that 0 means every byte reached the stream's file (a full disk
 * that only the flush reveals fails the call). Returns 0, errno unchanged;
 * or -1 with errno:
 *   the stream's errno (EIO when it gave none), a write or the flush
 *     failed; what was written before stays in the stream, which is
 *     flushed all the same;
 *   EINVAL, a null stream or src or a per_line of 0; nothing is written. */
KB_API int hexdump(FILE *stream, const void *src, size_t nbytes, size_t per_line);

/* Writes the dump text into the buffer [dst, dst_end), cut to fit and
 * always NUL-terminated when the buffer has room for anything. Returns the
 * number of characters stored before the NUL, errno unchanged; 0 when
 * dst_end is not above dst (nothing is written). Returns 0 with errno:
 *   EOVERFLOW, the characters to store (the whole text, or as much as the
 *     buffer holds) are more than INT_MAX, which the result cannot count;
 *     only the NUL is stored at dst, before anything else is written;
 *   EINVAL, a null src, dst or dst_end or a per_line of 0; nothing is
 *     written.
 * To tell a failure from an empty result, set errno to 0 before the call. */
KB_API int shexdump(const void *src, size_t nbytes, size_t per_line, char *dst,
                    char *dst_end);

/* Renders the start of the multibyte string src for people to read: each
 * printable character that fits in max_columns display columns as it is,
 * every other byte (control characters, the NUL, which ends the text) as
 * two lowercase hexadecimal digits, with nothing marking where digits
 * begin. At most max_bytes bytes are examined; above 128 that is 127. A
 * negative max_columns means 127. Returns a static buffer, overwritten by
 * the next call (not safe across threads), or null for a null src, with
 * errno unchanged. */
KB_API const char *mbstoax(const char *src, uint32_t max_bytes, int max_columns);

KB_END_DECLS

#endif /* KITBAG_HEXDUMP_H */
