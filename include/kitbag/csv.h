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

/* ---- Dialects --------------------------------------------------------------
 *
 * A csv_options record describes a file's dialect, for the _opt readers and
 * for the writers alike. Zero-fill it and set what differs: { 0 } (or a
 * null pointer) is a comma, the quote '"', no trimming, LF line ends. */

/* Flags of csv_options. */
enum {
    CSV_TRIM = 0x1,      /* read: drop white space, as flags nonzero does above */
    CSV_NO_QUOTE = 0x2,  /* no quote character at all: '"' (or quote) is an
                            ordinary character, read and written as it is */
    CSV_SKIP_BOM = 0x4,  /* read: a byte-order mark that begins the input (the
                            UTF-8 bytes EF BB BF, or the unit U+FEFF for a
                            wide string) is no content: it is skipped and
                            counted in the result. Set it for the first row
                            of an input only. */
    CSV_QUOTE_ALL = 0x8, /* write: quote every element */
    CSV_CRLF = 0x10      /* write: end each row with CR LF instead of LF */
};

typedef struct csv_options {
    int sep;        /* the separator, 0 for ','; a byte value (1 to 255), or a
                       unit (1 to 0xFFFF) for the wide calls */
    int quote;      /* the quote character, 0 for '"'; as sep */
    unsigned flags; /* CSV_* */
} csv_options;

/* The readers above with a dialect: one row from a byte string, a wide
 * string or a stream, as csv_row_parse_str, csv_row_parse_wcs and
 * csv_row_fread parse it with opt's separator and flags, the quote being
 * opt's quote character, or no character at all with CSV_NO_QUOTE (then
 * every character but the separator and the line feed is content). opt
 * null is the default dialect. Beyond their failures, EINVAL for opt
 * describing no dialect: sep or quote out of the unit's range, or a line
 * feed; the quote equal to the separator or white space (it could open no
 * element); unknown flags, or CSV_QUOTE_ALL with CSV_NO_QUOTE. */
KB_API int csv_row_parse_str_opt(const char *src, size_t src_len, char *buf, size_t buf_size,
                                 char **row, size_t row_size, const csv_options *opt);
KB_API int csv_row_parse_wcs_opt(const char16_t *src, size_t src_len, char16_t *buf,
                                 size_t buf_size, char16_t **row, size_t row_size,
                                 const csv_options *opt);
KB_API int csv_row_fread_opt(FILE *stream, char *buf, size_t buf_size, char **row,
                             size_t row_size, const csv_options *opt);

/* ---- Writing -----------------------------------------------------------------
 *
 * The writers put one row, the elements row[0 .. row_size) up to the first
 * null slot (so a row array that a reader filled is written as it stands),
 * followed by a line feed (CR LF with CSV_CRLF), in opt's dialect (null:
 * the default). Reading back what was written, with the same dialect and
 * trimming or not, gives the row.
 *
 * An element is quoted, with each quote inside it doubled, when it holds
 * the separator, the quote, a CR or a LF, when it begins or ends with white
 * space (which a trimming reader would drop), when it is the first and
 * begins with a byte-order mark, and when it is the row's only element and
 * empty (`""`, so that every reader sees a row); with CSV_QUOTE_ALL every
 * element is. With CSV_NO_QUOTE nothing is, and an element that would need
 * quotes fails the row.
 *
 * Result: the units written (the line end included, the buffer writers'
 * NUL not); -1 on failure, with errno and a report. Then a buffer (of a
 * size above 0) holds the empty string, and a stream holds nothing of the
 * row unless a write to it failed:
 *   EINVAL     a null row, stream or buf (buf may be null with buf_size 0),
 *              a row of no element, or opt describing no dialect (see the
 *              _opt readers);
 *   EILSEQ     with CSV_NO_QUOTE, an element that would need quotes
 *              (": element N needs quotes");
 *   E2BIG      the row and its NUL do not fit buf;
 *   EOVERFLOW  the row is longer than INT_MAX units;
 *   the write's errno (EIO when it left none) when the stream fails. */

/* Writes the row to stream and flushes it, so that a failure is this
 * call's, told by its result. */
KB_API int csv_row_write(FILE *stream, char *const *row, size_t row_size, const csv_options *opt);

/* Writes the row and a NUL into buf of buf_size bytes. With buf null and
 * buf_size 0 it writes nothing and tells the length the row would take. */
KB_API int csv_row_write_str(char *buf, size_t buf_size, char *const *row, size_t row_size,
                             const csv_options *opt);

/* The same for a row of wide strings, into a wide buf of buf_size units. */
KB_API int csv_row_write_wcs(char16_t *buf, size_t buf_size, char16_t *const *row,
                             size_t row_size, const csv_options *opt);

KB_END_DECLS

#endif /* KITBAG_CSV_H */
