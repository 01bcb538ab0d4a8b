/* kitbag csv: splits one row of separated values into its elements, from a
 * byte string, a wide (char16_t) string or a stdio stream.
 *
 * The caller supplies all storage. Element texts go into buf one after
 * another, each closed by a NUL; row[i] receives the start of element i.
 * Every call first sets all row_size slots of row to null; slots past the
 * last element stay null. Nothing is allocated and no state is kept between
 * calls, so calls on different buffers and inputs may run at once.
 *
 * A row ends at a newline (0x0A), at a separator once row_size elements are
 * finished, or at the end of the input (in a string a NUL character also
 * ends it). A CR right before the newline that ends a row belongs to the
 * line end, so CRLF rows read as LF rows: it is in no element, with or
 * without trimming, and is counted in the result. Any other CR is white
 * space, and content inside quotes. The quote is '"': it opens an element
 * only as its first character after any leading white space; inside quotes
 * the separator, newline and white space are content and "" stands for one
 * quote; after the closing quote only white space may come before the
 * separator, newline or end of the input. White space is tab, LF, VT, FF,
 * CR and space, but the separator is never white space: with a tab
 * separator "a\t\tb" is a, an empty element and b. With flags nonzero,
 * white space before an element and at the end of an unquoted element is
 * dropped; quoted content is always kept.
 *
 * Result: the number of characters taken from the input, the ending newline
 * (or a string's NUL) included; 0 when the input was already at its end (the
 * row then holds one empty element). Advance the source by the result, or
 * call csv_row_fread again, to read the next row. On failure -1, with errno
 * and a report through msgno_hdlr:
 *   EINVAL     a null src (with src_len above 0), stream, buf or row;
 *   E2BIG      buf is used up; a row needs one unit to spare beyond its
 *              texts and terminators, and white space that is later
 *              dropped (the CR of a CRLF, trimmed or before an opening
 *              quote) is written first and counts;
 *   EILSEQ     a quote inside an unquoted element (": unexpected quote in
 *              element N"), a character other than white space, separator
 *              or newline after a closing quote (": bad end quote in
 *              element N"), the input ending inside quotes, or a NUL byte
 *              read from a stream (": NUL byte in element N");
 *   EOVERFLOW  the row is longer than INT_MAX characters;
 *   the read's errno (EIO when it left none) when csv_row_fread's stream
 *              fails: reported, then passed up with an empty line.
 * On failure row keeps the elements finished before it, buf holds whatever
 * was written, and for a stream the characters read are gone. */
#ifndef KITBAG_CSV_H
#define KITBAG_CSV_H

#include <stdio.h>

#include <kitbag/types.h>

KB_BEGIN_DECLS

/* Parses one row from at most src_len bytes of src into buf (buf_size
 * bytes) and row (row_size pointers). sep is an unsigned byte value (as
 * getc gives it). flags nonzero trims white space. Returns the bytes taken
 * or -1 (see above). */
KB_API int csv_row_parse_str(const char *src, size_t src_len, char *buf, size_t buf_size,
                             char **row, size_t row_size, int sep, int flags);

/* The same over at most src_len units of the wide string src, into a wide
 * buf of buf_size units, with a wide separator. */
KB_API int csv_row_parse_wcs(const char16_t *src, size_t src_len, char16_t *buf,
                             size_t buf_size, char16_t **row, size_t row_size, char16_t sep,
                             int flags);

/* The same over one row read from stream, one byte at a time; the bytes
 * after the row stay in the stream for the next call. A NUL byte fails the
 * row with EILSEQ (an element cannot hold it, and it is no end of input in
 * a stream); the bytes up to and including it are gone, and the next call
 * reads on after it. A read error (getc gives EOF with the error indicator
 * set) fails the call with the read's errno. */
KB_API int csv_row_fread(FILE *stream, char *buf, size_t buf_size, char **row, size_t row_size,
                         int sep, int flags);

KB_END_DECLS

#endif /* KITBAG_CSV_H */
