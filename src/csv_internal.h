// Internal: the CSV row machine, written once over the input source and its
// unit type, and the inputs that the exported calls feed it from. Kept in a
// header so that tests can drive the machine from inputs of their own.
#ifndef KITBAG_SRC_CSV_INTERNAL_H
#define KITBAG_SRC_CSV_INTERNAL_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <kitbag/csv.h>

#include "chars.h"
#include "platform.h"
#include "report.h"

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

    // Skips a byte-order mark at the cursor.
    void skip_bom() {
        if constexpr (sizeof(U) == 1) {
            if (remaining >= 3 && chars::code(cursor[0]) == 0xEF && chars::code(cursor[1]) == 0xBB &&
                chars::code(cursor[2]) == 0xBF) {
                cursor += 3;
                remaining -= 3;
            }
        } else if (remaining >= 1 && chars::code(cursor[0]) == 0xFEFF) {
            ++cursor;
            --remaining;
        }
    }
};

// A stdio stream read one byte at a time and never pushed back, so that the
// bytes after the row stay in the stream. The caller holds the stream's lock
// (StreamLock) for the whole row, which makes the unlocked read safe and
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
                err = kb::io_errno();
                return input_failed;
            }
            return input_end;
        }
        ++count;
        return c != 0 ? c : input_nul;
    }
    size_t consumed() const { return count; }
};

// A stream whose row may begin with a byte-order mark to skip. Codes that
// the search took and found to be no mark are given before the stream's
// next bytes: the stream cannot take them back. Only the last of them can
// be a separator or newline (see Dialect::skip_bom), so none is left over
// when the row ends. A type of its own, so that the plain stream's step
// carries no test for them.
struct MarkedStreamInput : StreamInput {
    int32_t taken[3] = {};
    unsigned pending = 0; // taken[next .. pending) are still to give
    unsigned next = 0;

    int32_t take() {
        if (pending != 0) {
            const int32_t c = taken[next++];
            if (next == pending) {
                pending = 0;
            }
            return c;
        }
        return StreamInput::take();
    }

    // Skips a byte-order mark at the start of the stream; what is read
    // short of one is given again.
    void skip_bom() {
        static constexpr int32_t bom[3] = {0xEF, 0xBB, 0xBF};
        for (unsigned n = 0; n < 3; ++n) {
            taken[n] = StreamInput::take();
            if (taken[n] != bom[n]) {
                pending = n + 1;
                return;
            }
        }
    }
};

constexpr int32_t default_quote = '"';
constexpr int32_t newline = '\n';
// The quote of a dialect without one: no character has this code.
constexpr int32_t no_quote = -5;
// As the machine's quote parameter: the dialect's quote, read at run time.
constexpr int32_t dialect_quote = -6;

// A file's dialect as the machine and the writer take it, checked.
struct Dialect {
    int32_t sep = ',';
    int32_t quote = default_quote; // or no_quote
    bool trim = false;
    bool skip_bom = false; // and no separator or quote is a unit of the mark
    bool quote_all = false;
    bool crlf = false;
};

// Besides the input's end codes, what can end the walk of a row early.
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
// The record is a local of parse_row whose address never escapes, so its
// fields live in registers: a unit stored through buf cannot alias them, as
// it could alias the caller's input record. (The shape of the loops is set
// by measurement too: a run loop that tests the buffer after each store,
// and steps that answer go on or stop rather than pass codes around, keep
// as few values live as the character loop needs.)
//
// Quote is the quote character when it is known at compile time (the
// default dialect's, the common case: a constant compare in the character
// loop measured faster than one against a field), or dialect_quote for
// the one instantiation that reads the quote of any other dialect.
template <class In, int32_t Quote> struct Machine {
    using Unit = typename In::Unit;

    In in;
    Unit **row;
    Unit *elem; // start of the element being parsed
    size_t buf_size;
    size_t row_size;
    int32_t sep;
    int32_t dialect_quote_value; // used only when Quote is dialect_quote
    bool trim;
    State state = State::start;
    size_t j = 0; // units stored for the element
    size_t k = 0; // its length without trailing white space (trimming)
    bool quoted = false;
    size_t i = 0;             // index of the element
    int32_t stop = input_end; // what ended the walk: an end code or a fault

    int32_t quote() const { return Quote == dialect_quote ? dialect_quote_value : Quote; }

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

    // Inside an element, whether c needs a decision: the quote, and outside
    // quotes the separator and the newline. Any other character is stored.
    template <bool in_quotes> bool ends_run(int32_t c) const {
        return (!in_quotes && (c == sep || c == newline)) || c == quote();
    }

    // Stores c and the run of characters after it that need no decision,
    // and gives the first one that does, or the input's end code. Most of a
    // row is such runs, and this keeps the state switch out of them. A
    // store leaves row_size as it is, so only buf_size can end the row here.
    template <bool in_quotes> int32_t take_run(int32_t c) {
        do {
            store(c);
            if (buf_size == 0) {
                return input_end;
            }
            c = in.take();
        } while (c > input_end && !ends_run<in_quotes>(c));
        return c;
    }

    // At the start of an element: acts on leading white space and the
    // opening quote, and is false for the first character of an unquoted
    // element, which the caller hands on as inside the element.
    bool at_start(int32_t c) {
        // Never the separator or the newline: a tab or space separator
        // still separates.
        if (c != newline && c != sep && chars::is_space(static_cast<uint32_t>(c))) {
            if (!trim) {
                elem[j++] = static_cast<Unit>(c);
                --buf_size;
                k = j;
            }
            return true;
        }
        state = State::inside;
        if (c == quote()) {
            // Leading white space is never part of a quoted element.
            j = k = 0;
            quoted = true;
            return true;
        }
        return false;
    }

    // The steps below act on one character and are false when the walk of
    // the row ends there, with `stop` saying why.

    // Inside an element: c and the run after it, then what ends the run.
    template <bool in_quotes> bool inside(int32_t c) {
        if (!ends_run<in_quotes>(c)) {
            c = take_run<in_quotes>(c);
            if (c <= input_end) {
                stop = c;
                return false;
            }
        }
        if (in_quotes) {
            state = State::quote_seen; // the closing quote, or the first of two
        } else if (c == sep || c == newline) {
            finish(k, c);
        } else {
            stop = stray_quote;
            return false;
        }
        return true;
    }

    // After the closing quote (or white space after it): only white space
    // until the separator or newline.
    bool after_quote(int32_t c) {
        if (c == sep || c == newline) {
            finish(j, c);
        } else if (chars::is_space(static_cast<uint32_t>(c))) {
            state = State::after_quote;
        } else {
            stop = bad_end;
            return false;
        }
        return true;
    }

    // One character, in the state the row is in.
    bool step(int32_t c) {
        switch (state) {
        case State::start:
            if (at_start(c)) {
                return true;
            }
            [[fallthrough]]; // unquoted, since quoted is false
        case State::inside:
            return quoted ? inside<true>(c) : inside<false>(c);
        case State::quote_seen:
            if (c == quote() && c != sep) {
                store(c); // a doubled quote stands for one
                state = State::inside;
                return true;
            }
            [[fallthrough]];
        case State::after_quote:
            return after_quote(c);
        }
        return true;
    }

    // What the walk came to, once it ended.
    Result end() {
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

template <int32_t Quote, class In>
[[gnu::always_inline]] inline Result run_machine(In &source, typename In::Unit *buf, size_t buf_size, typename In::Unit **row,
                   size_t row_size, const Dialect &d) {
    Machine<In, Quote> m{source, row, buf, buf_size, row_size, d.sep, d.quote, d.trim};
    for (;;) {
        const int32_t c = m.next();
        if (c <= input_end) {
            m.stop = c;
            break;
        }
        if (!m.step(c)) {
            break;
        }
    }
    const Result result = m.end();
    source = m.in;
    return result;
}

// Parses one row from `source` into buf and row, and leaves `source` at the
// first character after what it took. See kitbag/csv.h for the format. A
// byte-order mark is the caller's to skip first (skip_bom): in here, even
// that one test slows the loop (measured: some 9%).
template <class In>
Result parse_row(In &source, typename In::Unit *buf, size_t buf_size, typename In::Unit **row,
                 size_t row_size, const Dialect &d) {
    for (size_t s = 0; s < row_size; ++s) {
        row[s] = nullptr;
    }
    // One machine, instantiated for the default quote and for any other.
    if (d.quote == default_quote) {
        return run_machine<default_quote>(source, buf, buf_size, row, row_size, d);
    }
    return run_machine<dialect_quote>(source, buf, buf_size, row, row_size, d);
}

// Reads opt (null: the default dialect) for units of at most max_unit into
// d. False, reported with EINVAL, when opt describes no dialect.
bool read_dialect(const csv_options *opt, uint32_t max_unit, Dialect &d);

// Turns an outcome into the call's result: consumed, or -1 with errno set
// and the reports made. read_err is the errno of a failed stream read.
int finish_call(Result r, size_t consumed, int read_err);

} // namespace kb::csv

#endif
