// CSV rows from byte strings, wide strings and streams: thin entry points
// over the one machine in csv_internal.h. The exported functions take their
// linkage and visibility from their declarations in kitbag/csv.h.
#include <kitbag/csv.h>

#include <cerrno>
#include <climits>
#include <type_traits>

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

bool read_dialect(const csv_options *opt, uint32_t max_unit, Dialect &d) {
    d = Dialect{};
    if (opt == nullptr) {
        return true;
    }
    constexpr unsigned known = CSV_TRIM | CSV_NO_QUOTE | CSV_SKIP_BOM | CSV_QUOTE_ALL | CSV_CRLF;
    const bool quoting = (opt->flags & CSV_NO_QUOTE) == 0;
    const auto unit = [&](int c) {
        return c >= 0 && static_cast<uint32_t>(c) <= max_unit && c != newline;
    };
    d.sep = opt->sep != 0 ? opt->sep : ',';
    d.quote = !quoting ? no_quote : opt->quote != 0 ? opt->quote : default_quote;
    // A quote that is white space could open no element: the white space
    // before an element is taken first.
    if ((opt->flags & ~known) != 0 || !unit(opt->sep) || !unit(opt->quote) ||
        (quoting && (d.quote == d.sep || chars::is_space(static_cast<uint32_t>(d.quote)))) ||
        (!quoting && (opt->flags & CSV_QUOTE_ALL) != 0)) {
        return kb::fail(EINVAL, ": sep=%d,quote=%d,flags=%#x", opt->sep, opt->quote, opt->flags),
               false;
    }
    d.trim = (opt->flags & CSV_TRIM) != 0;
    // A separator or quote that is a unit of the mark makes it structure,
    // not a mark: then there is none to skip.
    const auto in_mark = [&](int32_t c) {
        return max_unit == 0xFF ? c == 0xEF || c == 0xBB || c == 0xBF : c == 0xFEFF;
    };
    d.skip_bom = (opt->flags & CSV_SKIP_BOM) != 0 && !in_mark(d.sep) && !in_mark(d.quote);
    d.quote_all = (opt->flags & CSV_QUOTE_ALL) != 0;
    d.crlf = (opt->flags & CSV_CRLF) != 0;
    return true;
}

namespace {

template <class U>
int parse_string(const U *src, size_t src_len, U *buf, size_t buf_size, U **row, size_t row_size,
                 const Dialect &d) {
    if ((src == nullptr && src_len != 0) || buf == nullptr || row == nullptr) {
        return kb::fail(EINVAL, ": src=%p,buf=%p,row=%p", static_cast<const void *>(src),
                        static_cast<void *>(buf), static_cast<void *>(row));
    }
    StringInput<U> in{src, src_len, src_len};
    // As for a stream (see parse_stream): a row that can take nothing takes
    // no mark either.
    if (d.skip_bom && buf_size != 0 && row_size != 0) {
        in.skip_bom();
    }
    const Result r = parse_row(in, buf, buf_size, row, row_size, d);
    return finish_call(r, in.consumed(), 0);
}

template <class U>
int parse_string(const U *src, size_t src_len, U *buf, size_t buf_size, U **row, size_t row_size,
                 const csv_options *opt) {
    Dialect d;
    if (!read_dialect(opt, sizeof(U) == 1 ? 0xFF : 0xFFFF, d)) {
        return -1;
    }
    return parse_string(src, src_len, buf, buf_size, row, row_size, d);
}

// The dialect of the calls without options: sep as it is, whatever its
// value, and trimming when flags are nonzero.
Dialect plain(int32_t sep, int flags) {
    Dialect d;
    d.sep = sep;
    d.trim = flags != 0;
    return d;
}

// One row from the stream, read under its lock; a report, if any, comes
// after the lock is released.
template <class In>
int locked_row(In &in, char *buf, size_t buf_size, char **row, size_t row_size, const Dialect &d) {
    const Result r = [&] {
        const StreamLock lock(in.stream);
        if constexpr (std::is_same_v<In, MarkedStreamInput>) {
            in.skip_bom();
        }
        return parse_row(in, buf, buf_size, row, row_size, d);
    }();
    return finish_call(r, in.consumed(), in.err);
}

int parse_stream(FILE *stream, char *buf, size_t buf_size, char **row, size_t row_size,
                 const Dialect &d) {
    if (stream == nullptr || buf == nullptr || row == nullptr) {
        return kb::fail(EINVAL, ": stream=%p,buf=%p,row=%p", static_cast<void *>(stream),
                        static_cast<void *>(buf), static_cast<void *>(row));
    }
    // Only when the row takes a character at all: what the search for a
    // mark reads is gone from the stream.
    if (d.skip_bom && buf_size != 0 && row_size != 0) {
        MarkedStreamInput in{{stream}};
        return locked_row(in, buf, buf_size, row, row_size, d);
    }
    StreamInput in{stream};
    return locked_row(in, buf, buf_size, row, row_size, d);
}

} // namespace

} // namespace kb::csv

int csv_row_parse_str(const char *src, size_t src_len, char *buf, size_t buf_size, char **row,
                      size_t row_size, int sep, int flags) {
    return kb::csv::parse_string(src, src_len, buf, buf_size, row, row_size,
                                 kb::csv::plain(sep, flags));
}

int csv_row_parse_wcs(const char16_t *src, size_t src_len, char16_t *buf, size_t buf_size,
                      char16_t **row, size_t row_size, char16_t sep, int flags) {
    return kb::csv::parse_string(src, src_len, buf, buf_size, row, row_size,
                                 kb::csv::plain(sep, flags));
}

int csv_row_fread(FILE *stream, char *buf, size_t buf_size, char **row, size_t row_size, int sep,
                  int flags) {
    return kb::csv::parse_stream(stream, buf, buf_size, row, row_size, kb::csv::plain(sep, flags));
}

int csv_row_parse_str_opt(const char *src, size_t src_len, char *buf, size_t buf_size, char **row,
                          size_t row_size, const csv_options *opt) {
    return kb::csv::parse_string(src, src_len, buf, buf_size, row, row_size, opt);
}

int csv_row_parse_wcs_opt(const char16_t *src, size_t src_len, char16_t *buf, size_t buf_size,
                          char16_t **row, size_t row_size, const csv_options *opt) {
    return kb::csv::parse_string(src, src_len, buf, buf_size, row, row_size, opt);
}

int csv_row_fread_opt(FILE *stream, char *buf, size_t buf_size, char **row, size_t row_size,
                      const csv_options *opt) {
    kb::csv::Dialect d;
    if (!kb::csv::read_dialect(opt, 0xFF, d)) {
        return -1;
    }
    return kb::csv::parse_stream(stream, buf, buf_size, row, row_size, d);
}
