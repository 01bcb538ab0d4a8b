// Internal: the CSV row machine, written once over the input source and its
// unit type, and the inputs that the exported calls feed it from. Kept in a
// header so that tests can drive the machine from inputs of their own.
#ifndef KITBAG_SRC_CSV_INTERNAL_H
#define KITBAG_SRC_CSV_INTERNAL_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "chars.h"

namespace kb::csv {

// What one call came to. The machine itself never reports: the stream input
// holds the stream's lock while it runs, and a message handler may well
// write to a stream of its own.
enum class Outcome {
    row,              // success; the result is the input's consumed count
    read_failed,      // the stream read failed; err holds its errno
    buffer_full,      // E2BIG
    open_quote,       // input ended inside a quoted element: EILSEQ
    unexpected_quote, // a quote inside an unquoted element
    bad_end_quote,    // something other than white space after a closing quote
    nul_byte,         // a NUL read from a stream: EILSEQ
};

struct Result {
    Outcome outcome;
    size_t element; // number (from 1) of the element being parsed
};

// Taking one character: a source's take() gives the code of the next
// character (always above 0), or one of these.
constexpr int32_t input_end = 0; // end of input, or a NUL in a string (counted)
constexpr int32_t input_failed = -1;
constexpr int32_t input_nul = -2; // a NUL in a stream (counted)

// A string of bytes or 16-bit units with a count of units not yet taken.
template <class U> struct StringInput {
    using Unit = U;
    const U *cursor;
    size_t remaining;
    size_t length; // src_len: what was taken is length - remaining

    int32_t take() {
        if (remaining == 0) {
            return input_end;
        }
        --remaining;
        return static_cast<int32_t>(chars::code(*cursor++)); // a NUL gives input_end
    }
    size_t consumed() const { return length - remaining; }
};

// A stdio stream read one byte at a time and never pushed back, so that the
// bytes after the row stay in the stream. The caller holds the stream's lock
// (flockfile) for the whole row, which makes the unlocked read safe and
// saves a lock per byte. A NUL byte cannot be content (elements are
// NUL-terminated) and, unlike in a C string, marks no end: the row fails.
struct StreamInput {
    using Unit = char;
    FILE *stream;
    size_t count = 0;
    int err = 0; // errno of a failed read

    int32_t take() {
        const int c = getc_unlocked(stream);
        if (c == EOF) {
            if (ferror_unlocked(stream)) {
                // A -1 must come with an errno; a stream whose error
                // indicator was set before this call may have left none.
                err = errno != 0 ? errno : EIO;
                return input_failed;
            }
            return input_end;
        }
        ++count;
        return c != 0 ? c : input_nul;
    }
    size_t consumed() const { return count; }
};

constexpr int32_t quote = '"';
constexpr int32_t newline = '\n';

// Besides the input's end codes, the machine's steps stop the row with these.
constexpr int32_t stray_quote = -3; // a quote inside an unquoted element
constexpr int32_t bad_end = -4;     // other than white space after a closing quote

enum class State { start, inside, quote_seen, after_quote };

// The working values of one row. Both limits count down: buf_size by one
// for every unit written (character or NUL, including units later dropped:
// white space before an opening quote, the CR of a CRLF line end, trailing
// white space when trimming), row_size by one for every finished element;
// a newline sets row_size to 0 to end the row. Every write position stays
// below the units written so far, so nothing is written past buf_size
// units or row_size slots.
//
// Each step acts on one character in its state and gives the next one to
// act on, or a code of 0 or below that ends the walk. The record is a local
// of parse_row whose address never escapes, so its fields live in registers: a unit
// stored through buf cannot alias them, as it could alias the caller's
// input record.
template <class In> struct Machine {
    using Unit = typename In::Unit;

    In in;
    Unit **row;
    Unit *elem; // start of the element being parsed
    size_t buf_size;
    size_t row_size;
    int32_t sep;
    bool trim;
    State state = State::start;
    size_t j = 0; // units stored for the element
    size_t k = 0; // its length without trailing white space (trimming)
    bool quoted = false;
    size_t i = 0; // index of the element

    // The next character, or input_end once a limit is reached.
    int32_t next() { return row_size != 0 && buf_size != 0 ? in.take() : input_end; }

    void store(int32_t c) {
        elem[j++] = static_cast<Unit>(c);
        --buf_size;
        if (!trim || !chars::is_space(static_cast<uint32_t>(c))) {
            k = j;
        }
    }

    void finish(size_t n, int32_t c) {
        // A CR right before the newline is part of the line end (CRLF),
        // not of an unquoted last element. Untrimmed, it is the last unit
        // stored; trimmed, n already leaves it out.
        if (c == newline && !quoted && n != 0 && elem[n - 1] == Unit('\r')) {
            --n;
        }
        row[i++] = elem;
        --row_size;
        elem[n] = Unit(0);
        --buf_size;
        elem += n + 1;
        j = k = 0;
        quoted = false;
        state = State::start;
        if (c == newline) {
            row_size = 0;
        }
    }

    // After a stored character, stores the rest of its run: the characters
    // that the state passes through unchanged (any but the quote inside
    // quotes; any but the separator, newline and quote outside). Most of a
    // row is such runs, and this keeps the state switch out of them. Gives
    // the character that ends the run, or the input's end code. A store
    // leaves row_size as it is, so only buf_size can end the row here.
    template <bool in_quotes> int32_t take_run() {
        while (buf_size != 0) {
            const int32_t c = in.take();
            if (c <= input_end || c == quote || (!in_quotes && (c == sep || c == newline))) {
                return c;
            }
            store(c);
        }
        return input_end;
    }

    int32_t at_start(int32_t c) {
        // Leading white space, but never the separator or the newline: a
        // tab or space separator still separates.
        if (c != newline && c != sep && chars::is_space(static_cast<uint32_t>(c))) {
            if (!trim) {
                elem[j++] = static_cast<Unit>(c);
                --buf_size;
                k = j;
            }
            return next();
        }
        state = State::inside;
        if (c == quote) {
            // Leading white space is never part of a quoted element.
            j = k = 0;
            quoted = true;
            return next();
        }
        return inside(c);
    }

    int32_t inside(int32_t c) {
        if (quoted) {
            if (c == quote) {
                state = State::quote_seen;
                return next();
            }
            store(c);
            return take_run<true>();
        }
        if (c == sep || c == newline) {
            finish(k, c);
            return next();
        }
        if (c == quote) {
            return stray_quote;
        }
        store(c);
        return take_run<false>();
    }

    int32_t at_quote_seen(int32_t c) {
        if (c == quote && c != sep) {
            store(c); // a doubled quote stands for one
            state = State::inside;
            return take_run<true>();
        }
        return after_quote(c);
    }

    // After the closing quote (or white space after it): only white space
    // until the separator or newline.
    int32_t after_quote(int32_t c) {
        if (c == sep || c == newline) {
            finish(j, c);
            return next();
        }
        if (chars::is_space(static_cast<uint32_t>(c))) {
            state = State::after_quote;
            return next();
        }
        return bad_end;
    }

    // What the walk came to, once a step gave `stop` instead of a character.
    Result end(int32_t stop) {
        switch (stop) {
        case input_failed:
            return {Outcome::read_failed, i + 1};
        case input_nul:
            return {Outcome::nul_byte, i + 1};
        case stray_quote:
            return {Outcome::unexpected_quote, i + 1};
        case bad_end:
            return {Outcome::bad_end_quote, i + 1};
        default:
            break;
        }
        // Before the complete-row test: a row that fills the buffer exactly
        // fails, the buffer needs one unit to spare.
        if (buf_size == 0) {
            return {Outcome::buffer_full, i + 1};
        }
        if (row_size == 0) {
            return {Outcome::row, i};
        }
        // The input ended inside the quotes: the element has no end.
        if (state == State::inside && quoted) {
            return {Outcome::open_quote, i + 1};
        }
        // The input ended mid-row (after a closing quote, or within an
        // unquoted element): the current element is the last.
        row[i] = elem;
        elem[quoted ? j : k] = Unit(0);
        return {Outcome::row, i + 1};
    }
};

// Parses one row from `source` into buf and row, and leaves `source` at the
// first character after what it took. See kitbag/csv.h for the format.
template <class In>
Result parse_row(In &source, typename In::Unit *buf, size_t buf_size, typename In::Unit **row,
                 size_t row_size, int32_t sep, bool trim) {
    for (size_t s = 0; s < row_size; ++s) {
        row[s] = nullptr;
    }
    Machine<In> r{source, row, buf, buf_size, row_size, sep, trim};
    int32_t c = r.next();
    while (c > input_end) {
        switch (r.state) {
        case State::start:
            c = r.at_start(c);
            break;
        case State::inside:
            c = r.inside(c);
            break;
        case State::quote_seen:
            c = r.at_quote_seen(c);
            break;
        case State::after_quote:
            c = r.after_quote(c);
            break;
        }
    }
    const Result result = r.end(c);
    source = r.in;
    return result;
}

// Turns an outcome into the call's result: consumed, or -1 with errno set
// and the reports made. read_err is the errno of a failed stream read.
int finish_call(Result r, size_t consumed, int read_err);

} // namespace kb::csv

#endif
