/* kitbag mbs: multibyte strings measured, cut, copied and searched by
 * display columns and characters rather than bytes. */
#ifndef KITBAG_MBS_H
#define KITBAG_MBS_H

#include <kitbag/types.h>

KB_BEGIN_DECLS

/* Every walk decodes src one character at a time as the C locale does
 * (each byte one character) and is bounded twice:
 *
 *   max_bytes    bytes that may be read; 2147483647 or more (such as -1
 *                passed through) means no limit: the walk then ends at the
 *                string's NUL and never reads past it.
 *   max_columns  display columns that may be taken (max_chars: characters);
 *                negative means no limit.
 *
 * Column walks (mbsnlen, mbsnsize, mbssub, mbswidth) stop at the NUL, when
 * the bytes run out, or before the first character that would not fit in
 * the columns left. A zero-width character always fits; a control
 * character counts as one column, except in mbswidth. Character walks
 * (mbsnoff, mbsnchr) count the NUL and every character of non-zero width
 * as one; a zero-width character rides with the one before it.
 *
 * Pointer results point into src. Failures report through the message
 * handler unless said otherwise. */

/* Columns of the longest prefix within both limits; 0 for a null src.
 * Returns -1 with errno:
 *   EILSEQ, a byte sequence cannot be decoded. */
KB_API int mbsnlen(const char *src, uint32_t max_bytes, int max_columns);
/* mbsnlen without limits. */
KB_API int mbslen(const char *src);

/* Bytes of that prefix, the NUL not counted; 0 for a null src. Returns -1
 * with errno:
 *   EILSEQ, a byte sequence cannot be decoded. */
KB_API int mbsnsize(const char *src, uint32_t max_bytes, int max_columns);
/* mbsnsize without limits: the size of the string in bytes. */
KB_API int mbssize(const char *src);

/* Columns of that prefix; 0 for a null src. Returns -1 when the walk meets
 * a control character before the NUL and within the byte limit (its width
 * is examined before the column limit), with errno unchanged and nothing
 * reported; or -1 with errno:
 *   EILSEQ, a byte sequence cannot be decoded. */
KB_API int mbswidth(const char *src, uint32_t max_bytes, int max_columns);

/* A new NUL-terminated copy of that prefix, released by the caller with
 * free(). Null with errno:
 *   EINVAL, src is null;
 *   EILSEQ, the walk fails: reported, then passed up with an empty line;
 *   ENOMEM, the copy cannot be allocated. */
KB_API char *mbsndup(const char *src, uint32_t max_bytes, int max_columns);
/* mbsndup without limits. */
KB_API char *mbsdup(const char *src);

/* The position just past that prefix: src itself when max_columns is 0,
 * the NUL when the whole string fits. Null with errno:
 *   EINVAL, src is null;
 *   EILSEQ, a byte sequence cannot be decoded. */
KB_API char *mbssub(const char *src, uint32_t max_bytes, int max_columns);

/* The character that follows the first `offset` characters and any
 * zero-width characters after them: src for an offset of 0; a negative
 * offset means 65535. With no byte limit at most 65535 bytes are read and
 * an offset beyond the end gives the NUL. Within an explicit byte limit a
 * NUL counts as one character and the walk goes on past it. Note the
 * order: offset before the byte limit. Null with errno:
 *   EINVAL, src is null;
 *   EILSEQ, a byte sequence cannot be decoded: reported with the offending
 *     bytes as mbstoax renders them, "src=[...]". */
KB_API char *mbsnoff(const char *src, int offset, uint32_t max_bytes);
/* mbsnoff without a byte limit. */
KB_API char *mbsoff(const char *src, int offset);

/* The first character equal to wc among the first max_chars characters
 * within the byte limit; wc 0 finds the NUL. Null, errno unchanged, when
 * there is none (within an explicit byte limit the search steps over
 * NULs). Note the order: the character comes last. Null with errno:
 *   EINVAL, src is null;
 *   EILSEQ, a byte sequence cannot be decoded; this one is not reported. */
KB_API char *mbsnchr(const char *src, uint32_t max_bytes, int max_chars, char16_t wc);
/* mbsnchr without limits. */
KB_API char *mbschr(const char *src, char16_t wc);

KB_END_DECLS

#endif /* KITBAG_MBS_H */
