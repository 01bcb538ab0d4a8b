// CSV rows from byte strings, wide strings and streams: thin entry points
// over the one machine in csv_internal.h. The exported functions take their
// linkage and visibility from their declarations in kitbag/csv.h.
#include <kitbag/csv.h>

#include <cerrno>
#include <climits>

#include "csv_internal.h"
#include "report.h"

namespace kb::csv {

int finish_call(Result r, size_t consumed, int read_err) {
    switch (r.outcome) {
    case Outcome::row:
        // The count is an int; a longer row cannot be told to the caller.
        if (consumed > static_cast<size_t>(INT_MAX)) {
            // The row is already parsed into the caller's arrays and the input already advanced,
            // so a stream cannot be reread for this row.
            return kb::fail(EOVERFLOW);
        }
        return static_cast<int>(consumed);
    case Outcome::read_failed:
        kb::fail(read_err);
        return kb::fail_up();
    case Outcome::buffer_full:
        return kb::fail(E2BIG);
    case Outcome::open_quote:
        return kb::fail(EILSEQ);
    case Outcome::unexpected_quote:
        // Elements count from 1: in a,b"c the quote comes after one finished element, so the
        // message names element 2.
        return kb::fail(EILSEQ, ": unexpected quote in element %d", static_cast<int>(r.element));
    case Outcome::bad_end_quote:
        return kb::fail(EILSEQ, ": bad end quote in element %d", static_cast<int>(r.element));
    case Outcome::nul_byte:
        return kb::fail(EILSEQ, ": NUL byte in element %d", static_cast<int>(r.element));
    }
    return kb::fail(EINVAL);
}

namespace {

template <class U>
int parse_string(const U *src, size_t src_len, U *buf, size_t buf_size, U **row, size_t row_size,
                 int32_t sep, int flags) {
    // A null src passes with src_len 0, since take() then returns before touching the cursor.
    // Given room in buf and row, that yields one empty element and the result 0.
    if ((src == nullptr && src_len != 0) || buf == nullptr || row == nullptr) {
        return kb::fail(EINVAL, ": src=%p,buf=%p,row=%p", static_cast<const void *>(src),
                        static_cast<void *>(buf), static_cast<void *>(row));
    }
    StringInput<U> in{src, src_len, src_len};
    const Result r = parse_row(in, buf, buf_size, row, row_size, sep, flags != 0);
    // The count includes the newline, or the NUL that ended the input: "a,b\nc" gives 4, leaving c
    // for the next call.
    return finish_call(r, in.consumed(), 0);
}

} // namespace

} // namespace kb::csv

// sep is compared with unsigned byte values, so a separator above 0x7F must be passed as 128 to
// 255, not as a negative char.
int csv_row_parse_str(const char *src, size_t src_len, char *buf, size_t buf_size, char **row,
                      size_t row_size, int sep, int flags) {
    return kb::csv::parse_string(src, src_len, buf, buf_size, row, row_size, sep, flags);
}

int csv_row_parse_wcs(const char16_t *src, size_t src_len, char16_t *buf, size_t buf_size,
                      char16_t **row, size_t row_size, char16_t sep, int flags) {
    return kb::csv::parse_string(src, src_len, buf, buf_size, row, row_size, sep, flags);
}

// At end of file this returns 0 with one empty element, while a blank line returns 1 for its
// newline.
int csv_row_fread(FILE *stream, char *buf, size_t buf_size, char **row, size_t row_size, int sep,
                  int flags) {
    if (stream == nullptr || buf == nullptr || row == nullptr) {
        return kb::fail(EINVAL, ": stream=%p,buf=%p,row=%p", static_cast<void *>(stream),
                        static_cast<void *>(buf), static_cast<void *>(row));
    }
    kb::csv::StreamInput in{stream};
    flockfile(stream);
    const kb::csv::Result r = kb::csv::parse_row(in, buf, buf_size, row, row_size, sep, flags != 0);
    // Unlock before finish_call, whose reports can run a message handler; the outcome, count and
    // errno are already held in locals.
    funlockfile(stream);
    return kb::csv::finish_call(r, in.consumed(), in.err);
}
