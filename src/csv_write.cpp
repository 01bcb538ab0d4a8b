// CSV rows written to a stream or into a buffer, in a dialect: one writer
// over the unit type and the place the units go, and thin entry points.
#include <kitbag/csv.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "csv_internal.h"
#include "report.h"

namespace kb::csv {

namespace {

// What the writer must know of one element before it writes it.
struct Shape {
    size_t length = 0;  // units of the element
    size_t quotes = 0;  // quote characters in it, each written twice when quoted
    bool needs = false; // a reader would not give it back unquoted
};

template <class U> bool is_bom_start(const U *e) {
    if constexpr (sizeof(U) == 1) {
        return chars::code(e[0]) == 0xEF && chars::code(e[1]) == 0xBB && chars::code(e[2]) == 0xBF;
    } else {
        return chars::code(e[0]) == 0xFEFF;
    }
}

// The shape of element e, the first of its row when first: whether it holds
// a unit that a reader would take as structure (the separator, the quote, a
// LF, or a CR, which may be taken for the line end), or begins or ends with
// white space that a trimming reader drops, or begins with a byte-order
// mark that a reader may skip.
template <class U> Shape shape_of(const U *e, bool first, const Dialect &d) {
    Shape s;
    const U *p = e;
    for (; *p != U(0); ++p) {
        const int32_t c = static_cast<int32_t>(chars::code(*p));
        if (c == d.quote) {
            ++s.quotes;
            s.needs = true;
        } else if (c == d.sep || c == newline || c == '\r') {
            s.needs = true;
        }
    }
    s.length = static_cast<size_t>(p - e);
    if (s.length != 0 && (chars::is_space(e[0]) || chars::is_space(p[-1]))) {
        s.needs = true;
    }
    if (first && is_bom_start(e)) {
        s.needs = true;
    }
    return s;
}

// Units into a caller's buffer; with no buffer, only counted.
template <class U> struct BufferOut {
    U *buf;
    size_t size;
    size_t used = 0;

    bool put(const U *p, size_t n) {
        memcpy(buf + used, p, n * sizeof(U));
        used += n;
        return true;
    }
    bool put(int32_t c) {
        buf[used++] = static_cast<U>(c);
        return true;
    }
};

// Bytes to a stream, whose lock the caller holds. A failed write keeps its
// errno (EIO when it left none).
struct StreamOut {
    FILE *stream;
    int err = 0;

    bool check(bool ok) {
        if (!ok && err == 0) {
            err = kb::io_errno();
        }
        return ok;
    }
    bool put(const char *p, size_t n) { return check(fwrite_unlocked(p, 1, n, stream) == n); }
    bool put(int32_t c) { return check(putc_unlocked(c, stream) != EOF); }
};

template <class U, class Out> bool put_element(Out &out, const U *e, const Shape &s, bool quoted,
                                               const Dialect &d) {
    if (!quoted) {
        return out.put(e, s.length);
    }
    if (!out.put(d.quote)) {
        return false;
    }
    // The runs between quotes, each quote written twice.
    const U *run = e;
    for (size_t left = s.quotes; left != 0; --left) {
        const U *q = run;
        while (static_cast<int32_t>(chars::code(*q)) != d.quote) {
            ++q;
        }
        if (!out.put(run, static_cast<size_t>(q - run) + 1) || !out.put(d.quote)) {
            return false;
        }
        run = q + 1;
    }
    return out.put(run, s.length - static_cast<size_t>(run - e)) && out.put(d.quote);
}

// The elements of the row, up to the first null slot.
template <class U> size_t count_elements(U *const *row, size_t row_size) {
    size_t n = 0;
    while (n < row_size && row[n] != nullptr) {
        ++n;
    }
    return n;
}

// Whether element i is written quoted; fails the row (EILSEQ, reported)
// when it needs quotes that the dialect has not.
bool quote_element(const Shape &s, size_t i, size_t elements, const Dialect &d, bool &quoted) {
    // A row of one empty element is a row of its own only with quotes:
    // many readers skip an empty line.
    const bool lone_empty = elements == 1 && s.length == 0;
    quoted = d.quote_all || s.needs || lone_empty;
    if (d.quote == no_quote) {
        if (s.needs) {
            return kb::fail(EILSEQ, ": element %zu needs quotes", i + 1), false;
        }
        quoted = false;
    }
    return true;
}

// The units the row takes, line end included, or SIZE_MAX when an element
// cannot be written (reported).
template <class U> size_t measure(U *const *row, size_t elements, const Dialect &d) {
    size_t total = (elements - 1) + (d.crlf ? 2 : 1);
    for (size_t i = 0; i < elements; ++i) {
        const Shape s = shape_of(row[i], i == 0, d);
        bool quoted = false;
        if (!quote_element(s, i, elements, d, quoted)) {
            return SIZE_MAX;
        }
        // No size_t sum can overflow: every element is in memory.
        total += s.length + (quoted ? 2 + s.quotes : 0);
    }
    return total;
}

template <class U, class Out> bool put_row(Out &out, U *const *row, size_t elements, const Dialect &d) {
    for (size_t i = 0; i < elements; ++i) {
        const Shape s = shape_of(row[i], i == 0, d);
        bool quoted = false;
        quote_element(s, i, elements, d, quoted); // measure() has checked it
        if ((i > 0 && !out.put(d.sep)) || !put_element(out, row[i], s, quoted, d)) {
            return false;
        }
    }
    return (!d.crlf || out.put('\r')) && out.put(newline);
}

// Checks the row and the dialect; gives the elements and the units they
// take (at most INT_MAX), or 0, reported.
template <class U>
size_t prepare(U *const *row, size_t row_size, const csv_options *opt, Dialect &d, size_t &units) {
    if (!read_dialect(opt, sizeof(U) == 1 ? 0xFF : 0xFFFF, d)) {
        return 0;
    }
    const size_t elements = row != nullptr ? count_elements(row, row_size) : 0;
    if (elements == 0) {
        return kb::fail(EINVAL, ": row=%p,row_size=%zu", static_cast<const void *>(row), row_size),
               0;
    }
    units = measure(row, elements, d);
    if (units == SIZE_MAX) {
        return 0;
    }
    if (units > static_cast<size_t>(INT_MAX)) {
        return kb::fail(EOVERFLOW), 0;
    }
    return elements;
}

template <class U>
int write_buffer(U *buf, size_t buf_size, U *const *row, size_t row_size, const csv_options *opt) {
    if (buf == nullptr && buf_size != 0) {
        return kb::fail(EINVAL, ": buf=%p,buf_size=%zu", static_cast<void *>(buf), buf_size);
    }
    Dialect d;
    size_t units = 0;
    const size_t elements = prepare(row, row_size, opt, d, units);
    if (elements == 0) {
        if (buf_size != 0) {
            buf[0] = U(0);
        }
        return -1;
    }
    if (buf == nullptr) {
        return static_cast<int>(units); // measured only
    }
    if (units >= buf_size) {
        buf[0] = U(0);
        return kb::fail(E2BIG);
    }
    BufferOut<U> out{buf, buf_size};
    put_row(out, row, elements, d);
    buf[out.used] = U(0);
    return static_cast<int>(out.used);
}

} // namespace

} // namespace kb::csv

int csv_row_write(FILE *stream, char *const *row, size_t row_size, const csv_options *opt) {
    if (stream == nullptr) {
        return kb::fail(EINVAL, ": stream=%p", static_cast<void *>(stream));
    }
    kb::csv::Dialect d;
    size_t units = 0;
    const size_t elements = kb::csv::prepare(row, row_size, opt, d, units);
    if (elements == 0) {
        return -1;
    }
    const int before = errno;
    errno = 0;
    kb::csv::StreamOut out{stream};
    flockfile(stream);
    const bool written = kb::csv::put_row(out, row, elements, d);
    funlockfile(stream);
    // Bytes still in the stream's buffer have not reached its file: a full
    // disk that only the flush meets is this row's failure too.
    if (!written || !out.check(fflush(stream) == 0)) {
        return kb::fail(out.err);
    }
    errno = before;
    return static_cast<int>(units);
}

int csv_row_write_str(char *buf, size_t buf_size, char *const *row, size_t row_size,
                      const csv_options *opt) {
    return kb::csv::write_buffer(buf, buf_size, row, row_size, opt);
}

int csv_row_write_wcs(char16_t *buf, size_t buf_size, char16_t *const *row, size_t row_size,
                      const csv_options *opt) {
    return kb::csv::write_buffer(buf, buf_size, row, row_size, opt);
}
