/* kitbag text: bounded byte and wide strings, one UTF-8 character to a wide
 * character, whole strings between UTF-8 and UTF-16, and wide strings
 * written to byte streams.
 *
 * A bounded string is passed as its start and an exclusive end pointer: the
 * units src[0] to src_end[-1] may be read, src_end[0] never is. It is usable
 * when src is not null, src lies below src_end and a NUL lies in between;
 * the units before the first NUL are the string. A destination buffer is
 * described the same way by dst and dst_end, and what is written always ends
 * with a NUL below dst_end. Every str_ function has a wcs_ twin over the
 * library's 16-bit wide unit, char16_t, that runs the same algorithm and
 * counts in its own units.
 *
 * A limit passed to a copy is a count of units; a negative limit sets none.
 *
 * The length, size and copy functions and utf8towc report nothing through
 * the message handler; _fputws and the whole-string conversions report.
 * No function keeps state.
 *
 * Two kinds of 16-bit text. The XML tree (kitbag/domnode.h) holds UTF-16:
 * a character above U+FFFF is a surrogate pair, and the writer writes each
 * character as UTF-8. The property store (kitbag/cfg.h) takes each byte of
 * a file or of the environment as one unit, decoding nothing, so a value
 * read from a UTF-8 file holds the UTF-8 bytes of its text, one to a unit:
 * "Crème" is the six units C r 0xC3 0xA8 m e. Put into the tree as they
 * stand, those units are written back as "CrÃ¨me". The call that turns such
 * a value into tree text is utf8_units_to_wcs_new(value, length, NULL).
 * ASCII text is the same in both; a value from a Latin-1 file is already
 * UTF-16 (its bytes are the code points) and is not valid UTF-8.
 *
 * Names the C library already has. strnlen, wcsnlen and wcscasecmp exist in
 * glibc over char and the platform's 32-bit wchar_t, and the library must not
 * replace them in a program that links it. Its own versions therefore have
 * prefixed names: kitbag_strnlen, kitbag_wcsnlen and kitbag_wcscasecmp. A C
 * program may include <string.h>, <wchar.h> and this header together; the
 * plain names keep meaning the platform's functions. C++ callers also get
 * inline overloads wcsnlen(const char16_t *, uint32_t) and
 * wcscasecmp(const char16_t *, const char16_t *), which sit beside the
 * platform's wchar_t functions without hiding them. */
#ifndef KITBAG_TEXT_H
#define KITBAG_TEXT_H

#include <stdio.h>

#include <kitbag/types.h>

KB_BEGIN_DECLS

/* ---- Length and size --------------------------------------------------- */

/* The number of units before the first NUL in [src, src_end); 0 when src is
 * null, src is not below src_end, or no NUL lies below src_end. */
KB_API int str_length(const char *src, const char *src_end);
KB_API int wcs_length(const char16_t *src, const char16_t *src_end);

/* The size in bytes of the string with its terminator: length + 1 for
 * str_size, 2 * length + 2 for wcs_size (bytes, not units); 0 in the same
 * cases as the lengths, so an unterminated string has size 0. */
KB_API int str_size(const char *src, const char *src_end);
KB_API int wcs_size(const char16_t *src, const char16_t *src_end);

/* ---- Copies ------------------------------------------------------------ */

/* Copies the string at src into dst, at most limit units, and terminates it.
 * Returns the number of units copied without the NUL. A copy is never left
 * truncated: a source with no NUL before src_end, or one that does not fit
 * dst with its NUL, gives the empty string and 0 (a copy that takes the last
 * unit below src_end fails even when limit ends there too). A null src, or
 * src not below src_end, gives the empty string and 0. A null dst, or dst not
 * below dst_end, writes nothing and gives 0. The source and destination may
 * overlap. */
KB_API int str_copy(const char *src, const char *src_end,
                    char *dst, char *dst_end, int limit);
KB_API int wcs_copy(const char16_t *src, const char16_t *src_end,
                    char16_t *dst, char16_t *dst_end, int limit);

/* Copies the string at src, at most limit units, into a new allocation
 * stored at *dst_ptr, which the caller releases with free. Returns the
 * number of units in the new string; an empty source gives 0 and a new
 * string holding only the NUL. Returns 0 with *dst_ptr null when src is null
 * or not below src_end, or no NUL (nor the limit) ends the string before
 * src_end; 0 without touching anything when dst_ptr is null. Returns -1
 * with *dst_ptr null, reporting nothing, and errno:
 *   ENOMEM (as malloc left it), the allocation failed. */
KB_API int str_copy_new(const char *src, const char *src_end,
                        char **dst_ptr, int limit);
KB_API int wcs_copy_new(const char16_t *src, const char16_t *src_end,
                        char16_t **dst_ptr, int limit);

/* ---- Counted length and caseless comparison ---------------------------- */

/* The smaller of limit and the number of units before the first NUL of s;
 * no unit at or beyond s + limit is read. 0 for a null s. These are the
 * library's strnlen and wcsnlen (see the top of this header for the names). */
KB_API uint32_t kitbag_strnlen(const char *s, uint32_t limit);
KB_API uint32_t kitbag_wcsnlen(const char16_t *s, uint32_t limit);

/* Compares two NUL-terminated wide strings without regard to case; the
 * library's wcscasecmp. Units that differ are folded to upper case (ASCII
 * letters only) before they are compared, so '_' sorts after the letters.
 * Returns the difference of the last pair of units examined: negative, zero
 * or positive, errno unchanged. A null string sorts before every other and
 * equal to another null; reporting nothing, the call then sets errno:
 *   EINVAL, s1 or s2 is null. */
KB_API int kitbag_wcscasecmp(const char16_t *s1, const char16_t *s2);

/* ---- UTF-8 ------------------------------------------------------------- */

/* Decodes the UTF-8 sequence at src (bytes up to src_end, exclusive) into
 * one wide character at *wc. Returns the number of bytes used: 1, 2 or 3
 * (U+0000 to U+FFFF; a NUL byte is a character too). Returns 0 when src is
 * not below src_end, or when src_end cuts a sequence short whose bytes so
 * far could still begin a character. Never reads a byte at or past src_end.
 * Returns -1, reporting nothing, *wc unspecified, with errno:
 *   EILSEQ, an invalid sequence: a continuation byte or 0xC0, 0xC1, 0xF5 to
 *     0xFF in first place, a bad continuation byte, an overlong form, an
 *     encoded surrogate (U+D800 to U+DFFF), a value above U+10FFFF, or a
 *     sound four-byte sequence (its value does not fit one 16-bit unit:
 *     utf8_to_wcs_new converts such text whole);
 *   EINVAL, src or wc is null. */
KB_API int utf8towc(const char *src, const char *src_end, char16_t *wc);

/* ---- Whole strings: UTF-8 and UTF-16 --------------------------------- */

/* The UTF-8 bytes src[0] to src[len - 1] as a new NUL-terminated UTF-16
 * string, which the caller releases with free; a character above U+FFFF
 * becomes a surrogate pair. NUL bytes inside the range are characters like
 * the others. When out_len is not null, the length of the new string in
 * units (its NUL not counted) is stored there. A null src with len 0 gives
 * the empty string. Returns null, stores nothing at out_len and makes one
 * report when:
 *   EILSEQ, the bytes are not UTF-8: a stray continuation byte, a bad or
 *     missing continuation byte (a sequence cut by the end included), an
 *     overlong form, an encoded surrogate, a value above U+10FFFF, or a
 *     byte 0xC0, 0xC1 or 0xF5 to 0xFF; the report names the offset of the
 *     first byte of the offending sequence (": at byte 7");
 *   EINVAL, src is null and len is not 0;
 *   ENOMEM, the new string cannot be allocated. */
KB_API char16_t *utf8_to_wcs_new(const char *src, size_t len, size_t *out_len);

/* The UTF-16 units src[0] to src[len - 1] as a new NUL-terminated UTF-8
 * string, which the caller releases with free; a surrogate pair becomes one
 * four-byte character, NUL units become NUL bytes. When out_len is not null,
 * the length of the new string in bytes (its NUL not counted) is stored
 * there. A null src with len 0 gives the empty string. Returns null, stores
 * nothing at out_len and makes one report when:
 *   EILSEQ, a surrogate is not half of a pair (a high one not followed by a
 *     low one, or a low one alone); the report names its unit offset
 *     (": at unit 3");
 *   EINVAL, src is null and len is not 0;
 *   ENOMEM, the new string cannot be allocated. */
KB_API char *wcs_to_utf8_new(const char16_t *src, size_t len, size_t *out_len);

/* As utf8_to_wcs_new, for UTF-8 held one byte to a unit, as the property
 * store holds the text of a UTF-8 file (see the top of this header): the
 * units src[0] to src[len - 1] are decoded as UTF-8 bytes into a new UTF-16
 * string. A unit of 256 or more is no byte and fails like an invalid byte:
 * EILSEQ, with the report naming the unit offset (": at unit 2"). The other
 * results are those of utf8_to_wcs_new. */
KB_API char16_t *utf8_units_to_wcs_new(const char16_t *src, size_t len, size_t *out_len);

/* ---- Streams ----------------------------------------------------------- */

/* Writes the NUL-terminated wide string ws to stream, each unit converted
 * as in the C locale: a unit below 256 becomes the byte of the same value.
 * The NUL is not written, and the stream is not flushed. Returns 0; or -1
 * with one report of the errno text and errno:
 *   EILSEQ, a unit of 256 or more cannot be converted;
 *   the stream's errno (EIO when it left none), a write failed;
 *   EINVAL, ws or stream is null.
 * The bytes of the units before the failing one have been handed to the
 * stream. */
KB_API int _fputws(const char16_t *ws, FILE *stream);

KB_END_DECLS

#ifdef __cplusplus
/* The library's versions under the plain names, for char16_t. */
extern "C++" {
inline uint32_t wcsnlen(const char16_t *s, uint32_t limit) {
    return kitbag_wcsnlen(s, limit);
}
inline int wcscasecmp(const char16_t *s1, const char16_t *s2) {
    return kitbag_wcscasecmp(s1, s2);
}
}
#endif

#endif /* KITBAG_TEXT_H */
