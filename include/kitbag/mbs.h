/* kitbag mbs: multibyte strings measured, cut, copied and searched by
 * display columns and characters rather than bytes, and the display width
 * of UTF-8 and UTF-16 text. */
#ifndef KITBAG_MBS_H
#define KITBAG_MBS_H

#include <kitbag/types.h>

KB_BEGIN_DECLS

/* Every walk from mbsnlen to mbschr takes src as the C locale does: each
 * byte is one character (the 16-bit unit of the same value), so no byte
 * sequence is invalid. A walk steps one byte at a time and is bounded
 * twice:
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
 * Pointer results point into src. What can fail is said with each
 * function: a null src where a pointer is the result, and the copy of
 * mbsndup; failures report through the message handler. */

/* Columns of the longest prefix within both limits; 0 for a null src.
 * Cannot fail. */
KB_API int mbsnlen(const char *src, uint32_t max_bytes, int max_columns);
/* mbsnlen without limits. */
KB_API int mbslen(const char *src);

/* Bytes of that prefix, the NUL not counted; 0 for a null src. Cannot
 * fail. */
KB_API int mbsnsize(const char *src, uint32_t max_bytes, int max_columns);
/* mbsnsize without limits: the size of the string in bytes. */
KB_API int mbssize(const char *src);

/* Columns of that prefix; 0 for a null src. Returns -1 when the walk meets
 * a control character before the NUL and within the byte limit (its width
 * is examined before the column limit), with errno unchanged and nothing
 * reported. */
KB_API int mbswidth(const char *src, uint32_t max_bytes, int max_columns);

/* A new NUL-terminated copy of that prefix, released by the caller with
 * free(). Null with errno:
 *   EINVAL, src is null: reported;
 *   ENOMEM, the copy cannot be allocated: reported. */
KB_API char *mbsndup(const char *src, uint32_t max_bytes, int max_columns);
/* mbsndup without limits. */
KB_API char *mbsdup(const char *src);

/* The position just past that prefix: src itself when max_columns is 0,
 * the NUL when the whole string fits. Null with errno:
 *   EINVAL, src is null: reported. */
KB_API char *mbssub(const char *src, uint32_t max_bytes, int max_columns);

/* The character that follows the first `offset` characters and any
 * zero-width characters after them: src for an offset of 0; a negative
 * offset means 65535. With no byte limit at most 65535 bytes are read and
 * an offset beyond the end gives the NUL. Within an explicit byte limit a
 * NUL counts as one character and the walk goes on past it. Note the
 * order: offset before the byte limit. Null with errno:
 *   EINVAL, src is null: reported. */
KB_API char *mbsnoff(const char *src, int offset, uint32_t max_bytes);
/* mbsnoff without a byte limit. */
KB_API char *mbsoff(const char *src, int offset);

/* The first character equal to wc among the first max_chars characters
 * within the byte limit; wc 0 finds the NUL. Null, errno unchanged, when
 * there is none (within an explicit byte limit the search steps over
 * NULs). Note the order: the character comes last. Null with errno:
 *   EINVAL, src is null: reported. */
KB_API char *mbsnchr(const char *src, uint32_t max_bytes, int max_chars, char16_t wc);
/* mbsnchr without limits. */
KB_API char *mbschr(const char *src, char16_t wc);

/* ---- Unicode text -------------------------------------------------------
 *
 * Unlike the walks above, these two measure Unicode text whatever the
 * locale: UTF-16 units or UTF-8 bytes, each character taking the columns
 * of the library's width rules:
 *   0  combining marks, format characters, zero-width and direction marks,
 *      variation selectors, the Hangul medial vowels and final consonants,
 *      the NUL;
 *   2  East Asian wide and full-width characters up to U+FFFF, the emoji
 *      blocks U+1F300 to U+1F64F, U+1F680 to U+1F6FF, U+1F900 to U+1F9FF
 *      and U+1FA70 to U+1FAFF, and the ideographs U+20000 to U+3FFFD;
 *   1  every other character, other characters above U+FFFF included
 *      (ambiguous-width ones are narrow);
 *   none: control characters, U+0000 to U+001F and U+007F to U+009F.
 * A surrogate pair or a multibyte sequence is one character. The text ends
 * after len units or bytes, or at a NUL before that: nothing past the NUL
 * is read, so a NUL-terminated string may be given with len SIZE_MAX.
 *
 * Returns the sum of the columns; a null src with len 0 gives 0. Returns
 * -1 with errno unchanged and nothing reported when the text holds a
 * control character (it has no width, as wcswidth has none); clear errno
 * before the call to tell this from a failure. Returns -1 with errno, and
 * one report, when:
 *   EILSEQ, the text is not valid: for wcs_width a surrogate that is not
 *     half of a pair (": at unit 3"); for utf8_width bytes that
 *     utf8_to_wcs_new refuses, a sequence cut by the end or the NUL
 *     included (": at byte 7"). The whole text is checked: this failure
 *     wins over a control character;
 *   EINVAL, src is null and len is not 0;
 *   EOVERFLOW, the sum is beyond INT_MAX. */
KB_API int wcs_width(const char16_t *src, size_t len);
/* wcs_width over UTF-8 text. */
KB_API int utf8_width(const char *src, size_t len);

/* Options of the *_width_opts calls; 0 measures as wcs_width and
 * utf8_width do. */
enum {
    /* East Asian ambiguous-width characters take two columns, as terminals
     * set up for CJK text show them: the Latin-1 signs and letters such as
     * U+00A1, U+00E9 and the soft hyphen, Greek, Cyrillic, punctuation such
     * as the curly quotes and U+2026, letter-like and number forms, arrows,
     * mathematical operators, enclosed alphanumerics, box drawing, shapes
     * and symbols, and U+FFFD, all below U+10000. The other widths do not
     * change. */
    WIDTH_AMBIGUOUS_WIDE = 1
};

/* wcs_width and utf8_width with options. Returns and fails as they do,
 * and fails with EINVAL, reported, for an unknown option. */
KB_API int wcs_width_opts(const char16_t *src, size_t len, unsigned opts);
KB_API int utf8_width_opts(const char *src, size_t len, unsigned opts);

KB_END_DECLS

#endif /* KITBAG_MBS_H */
