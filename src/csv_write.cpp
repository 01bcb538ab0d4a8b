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
// No member initializers: a row's shapes are kept in an array that is
// filled as the row is measured, and must cost nothing to make.
struct Shape {
    size_t length; // units of the element
    size_t quotes; // quote characters in it, each written twice when quoted
    bool needs;    // a reader would not give it back unquoted
};

// The bytes that end a run of plain content in a dialect: the separator,
// the quote, CR, LF, and the NUL that ends the element.
struct ByteClasses {
    bool stops[256];
};

constexpr ByteClasses classes_of(int32_t sep, int32_t quote) {
    ByteClasses c{};
    c.stops[0] = c.stops[0x0D] = c.stops[0x0A] = true; // NUL, CR, LF
    c.stops[sep & 0xFF] = true;
    if (quote != no_quote) {
        c.stops[quote & 0xFF] = true;
    }
    return c;
}

constexpr ByteClasses default_classes = classes_of(',', default_quote);

template <class U> bool is_bom_start(const U *e) {
    if constexpr (sizeof(U) == 1) {
        return chars::code(e[0]) == 0xEF && chars::code(e[1]) == 0xBB && chars::code(e[2]) == 0xBF;
    } else {
        return chars::code(e[0]) == 0xFEFF;
    }
}

// Whether element e of `length` units needs quotes for its ends: white
// space at either end, which a trimming reader drops, or, for the first of
// a row, a byte-order mark at its start, which a reader may skip.
template <class U> bool edges_need_quotes(const U *e, size_t length, bool first) {
    return (length != 0 && (chars::is_space(e[0]) || chars::is_space(e[length - 1]))) ||
           (first && is_bom_start(e));
}

// The shape of element e, the first of its row when first: whether it holds
// a unit that a reader would take as structure (the separator, the quote, a
// LF, or a CR, which may be taken for the line end), or its ends need
// quotes (edges_need_quotes). classes are the bytes of structure.
template <class U>
Shape shape_of(const U *e, bool first, const Dialect &d, const ByteClasses &classes) {
    Shape s{};
    if constexpr (sizeof(U) == 1) {
        const auto *p = reinterpret_cast<const unsigned char *>(e);
        for (;;) {
            while (!classes.stops[*p]) {
                ++p;
            }
            if (*p == 0) {
                break;
            }
            s.needs = true;
            s.quotes += static_cast<int32_t>(*p) == d.quote;
            ++p;
        }
        s.length = static_cast<size_t>(p - reinterpret_cast<const unsigned char *>(e));
    } else {
        (void)classes;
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
    }
    s.needs = s.needs || edges_need_quotes(e, s.length, first);
    return s;
}

// Units into a caller's buffer of `room` units; false once they do not fit.
template <class U> struct BufferOut {
    U *buf;
    size_t room;
    size_t used = 0;

    bool put(const U *p, size_t n) {
        if (n > room - used) {
            return false;
        }
        memcpy(buf + used, p, n * sizeof(U));
        used += n;
        return true;
    }
    bool put(int32_t c) {
        if (used == room) {
            return false;
        }
        buf[used++] = static_cast<U>(c);
        return true;
    }

    // Copies e while it is plain content, up to its NUL or the first unit
    // of structure, which it gives; null when the buffer is full first.
    const U *put_plain(const U *e, const Dialect &d, const ByteClasses &classes) {
        const U *p = e;
        if constexpr (sizeof(U) == 1) {
            while (!classes.stops[chars::code(*p)]) {
                if (used == room) {
                    return nullptr;
                }
                buf[used++] = *p++;
            }
        } else {
            for (int32_t c; (c = static_cast<int32_t>(*p)) != 0 && c != d.sep && c != d.quote &&
                            c != newline && c != '\r';) {
                if (used == room) {
                    return nullptr;
                }
                buf[used++] = *p++;
            }
        }
        return p;
    }

    // Writes e quoted, each quote doubled.
    bool put_quoted(const U *e, int32_t quote) {
        if (!put(quote)) {
            return false;
        }
        for (const U *p = e; *p != U(0); ++p) {
            const int32_t c = static_cast<int32_t>(chars::code(*p));
            if (room - used < 2 || (c == quote && !put(quote))) {
                return false;
            }
            buf[used++] = *p;
        }
        return put(quote);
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

// The shapes of a row's first elements, found when the row is measured and
// used again when it is written; the shapes of the others are found again.
struct Shapes {
    static constexpr size_t kept = 32;
    Shape first[kept];
    ByteClasses own;                   // for a dialect of another separator or quote
    const ByteClasses *classes = &default_classes;

    void set_up(const Dialect &d) {
        if (d.sep == ',' && d.quote == default_quote) {
            classes = &default_classes;
        } else {
            own = classes_of(d.sep, d.quote);
            classes = &own;
        }
    }
    template <class U> Shape find(U *const *row, size_t i, const Dialect &d) const {
        return shape_of(row[i], i == 0, d, *classes);
    }
    template <class U> Shape of(U *const *row, size_t i, const Dialect &d) const {
        return i < kept ? first[i] : find(row, i, d);
    }
};

// The units the row takes, line end included, or SIZE_MAX when an element
// cannot be written (reported).
template <class U> size_t measure(U *const *row, size_t elements, const Dialect &d, Shapes &shapes) {
    size_t total = (elements - 1) + (d.crlf ? 2 : 1);
    if constexpr (sizeof(U) == 1) {
        shapes.set_up(d);
    }
    for (size_t i = 0; i < elements; ++i) {
        const Shape s = shapes.find(row, i, d);
        if (i < Shapes::kept) {
            shapes.first[i] = s;
        }
        bool quoted = false;
        if (!quote_element(s, i, elements, d, quoted)) {
            return SIZE_MAX;
        }
        // No size_t sum can overflow: every element is in memory.
        total += s.length + (quoted ? 2 + s.quotes : 0);
    }
    return total;
}

template <class U, class Out>
bool put_row(Out &out, U *const *row, size_t elements, const Dialect &d, const Shapes &shapes) {
    for (size_t i = 0; i < elements; ++i) {
        const Shape s = shapes.of(row, i, d);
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
size_t prepare(U *const *row, size_t row_size, const csv_options *opt, Dialect &d, size_t &units,
               Shapes &shapes) {
    if (!read_dialect(opt, sizeof(U) == 1 ? 0xFF : 0xFFFF, d)) {
        return 0;
    }
    const size_t elements = row != nullptr ? count_elements(row, row_size) : 0;
    if (elements == 0) {
        return kb::fail(EINVAL, ": row=%p,row_size=%zu", static_cast<const void *>(row), row_size),
               0;
    }
    units = measure(row, elements, d, shapes);
    if (units == SIZE_MAX) {
        return 0;
    }
    if (units > static_cast<size_t>(INT_MAX)) {
        return kb::fail(EOVERFLOW), 0;
    }
    return elements;
}

// One pass: each element is copied as it stands while it is plain, and
// written again quoted where it turns out to need quotes (few do).
template <class U>
int write_buffer(U *buf, size_t buf_size, U *const *row, size_t row_size, const csv_options *opt) {
    if (buf == nullptr && buf_size != 0) {
        return kb::fail(EINVAL, ": buf=%p,buf_size=%zu", static_cast<void *>(buf), buf_size);
    }
    const auto failed = [&] {
        if (buf_size != 0) {
            buf[0] = U(0);
        }
        return -1;
    };
    if (buf == nullptr) { // measured only
        Dialect d;
        size_t units = 0;
        Shapes shapes;
        return prepare(row, row_size, opt, d, units, shapes) != 0 ? static_cast<int>(units) : -1;
    }
    Dialect d;
    if (!read_dialect(opt, sizeof(U) == 1 ? 0xFF : 0xFFFF, d)) {
        return failed();
    }
    const size_t elements = row != nullptr ? count_elements(row, row_size) : 0;
    if (elements == 0) {
        kb::fail(EINVAL, ": row=%p,row_size=%zu", static_cast<const void *>(row), row_size);
        return failed();
    }
    Shapes shapes;
    shapes.set_up(d);
    if (buf_size == 0) {
        return kb::fail(E2BIG);
    }
    BufferOut<U> out{buf, buf_size - 1}; // and the NUL
    bool fits = true;
    for (size_t i = 0; fits && i < elements; ++i) {
        const U *e = row[i];
        if (i > 0 && !out.put(d.sep)) {
            fits = false;
            break;
        }
        const size_t mark = out.used;
        bool quoted = d.quote_all;
        if (!quoted) {
            const U *stop = out.put_plain(e, d, *shapes.classes);
            if (stop == nullptr) {
                fits = false;
                break;
            }
            // The judgement of shape_of, on what the copy saw.
            const size_t length = static_cast<size_t>(stop - e);
            const bool needs = *stop != U(0) || edges_need_quotes(e, length, i == 0);
            if (needs && d.quote == no_quote) {
                kb::fail(EILSEQ, ": element %zu needs quotes", i + 1);
                return failed();
            }
            quoted = needs || (elements == 1 && length == 0 && d.quote != no_quote);
        }
        if (quoted) {
            out.used = mark;
            fits = out.put_quoted(e, d.quote);
        }
    }
    if (!fits || (d.crlf && !out.put('\r')) || !out.put(newline)) {
        failed();
        return kb::fail(E2BIG);
    }
    if (out.used > static_cast<size_t>(INT_MAX)) {
        failed();
        return kb::fail(EOVERFLOW);
    }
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
    kb::csv::Shapes shapes;
    const size_t elements = kb::csv::prepare(row, row_size, opt, d, units, shapes);
    if (elements == 0) {
        return -1;
    }
    const int before = errno;
    errno = 0;
    kb::csv::StreamOut out{stream};
    const bool written = [&] {
        const kb::StreamLock lock(stream);
        return kb::csv::put_row(out, row, elements, d, shapes);
    }();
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
