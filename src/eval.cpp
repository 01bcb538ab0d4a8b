// An operator-precedence evaluator of unsigned 32-bit integer expressions:
// one pass, an action table indexed by the token just read and the operator
// on top of the operator stack, and every reduction computed at once on the
// value stack. No syntax tree, no recursion.
#include <kitbag/eval.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>

#include "chars.h"
#include "eval_internal.h"
#include "report.h"
#include "stack_internal.h"
#include "varray_internal.h"

namespace kb::evaluator {
namespace {

// ---- Character classes ---------------------------------------------------

// For each unit below 128: the kind of an operator or parenthesis, kStop
// for a unit that ends a run without being a token (white space, NUL), or
// 0 for a unit that belongs to a run. Units from 128 up belong to runs.
constexpr uint8_t kStop = 0xFF;

struct Classes {
    uint8_t of[128] = {};
};

constexpr Classes make_classes() {
    Classes c;
    const char ops[] = "0e|&^+-*/()";
    for (uint8_t k = kOr; k <= kClose; ++k) {
        c.of[static_cast<unsigned char>(ops[k])] = k;
    }
    for (uint32_t u = 0; u < 128; ++u) {
        if (u == 0 || kb::chars::is_space(u)) {
            c.of[u] = kStop;
        }
    }
    return c;
}

constexpr Classes kClasses = make_classes();
static_assert(kClasses.of[u'|'] == kOr && kClasses.of[u')'] == kClose);
static_assert(kClasses.of[u'0'] == 0 && kClasses.of[u'e'] == 0);

inline uint32_t class_of(char16_t u) { return u < 128 ? kClasses.of[u] : 0; }

// ---- The action table ----------------------------------------------------

enum Action : uint8_t {
    None,
    ShiftValue,    // V: push the value token on the values
    ShiftOperator, // O: push the operator or "(" on the operators
    Reduce,        // R: apply the top operator, then look again
    DropParen,     // P: a ")" meets its "(": both go
    SyntaxError,   // E: "(" open at the end, or ")" without "("
};

constexpr Action _ = None, V = ShiftValue, O = ShiftOperator, R = Reduce, P = DropParen,
                 E = SyntaxError;

// Rows: the kind just read. Columns: the kind on top of the operators,
// which is never a close parenthesis or a value. Three left-associative
// levels: | & ^, then + -, then * /.
constexpr Action kActions[kKinds][kClose] = {
    //       -  end or and xor  +  -  *  /  (
    /* 0 */ {_, _, _, _, _, _, _, _, _, _},
    /* end*/ {_, _, R, R, R, R, R, R, R, E},
    /* |  */ {_, O, R, R, R, R, R, R, R, O},
    /* &  */ {_, O, R, R, R, R, R, R, R, O},
    /* ^  */ {_, O, R, R, R, R, R, R, R, O},
    /* +  */ {_, O, O, O, O, R, R, R, R, O},
    /* -  */ {_, O, O, O, O, R, R, R, R, O},
    /* *  */ {_, O, O, O, O, O, O, R, R, O},
    /* /  */ {_, O, O, O, O, O, O, R, R, O},
    /* (  */ {_, O, O, O, O, O, O, O, O, O},
    /* )  */ {_, E, R, R, R, R, R, R, R, P},
    /* val*/ {_, V, V, V, V, V, V, V, V, V},
};

constexpr bool shifts_every_value() {
    for (Action a : kActions[kValue]) {
        if (a != ShiftValue && a != None) {
            return false;
        }
    }
    return true;
}
static_assert(shifts_every_value(), "the evaluation loop shifts values without the table");

// ---- Stacks and token records ----------------------------------------------

// During one evaluation the stacks are worked through cursors, and the
// records through a cached run of the array: locals that nothing else can
// reach, so that the compiler keeps them in registers instead of reloading
// them after every store into a token. They are written back whenever the
// evaluation ends.
using Pile = kb::stack_cursor;

inline token *top(const Pile &p) { return static_cast<token *>(p.top()); }

// The records taken so far and the run of the array that holds the last
// one. Runs never move and are contiguous inside, so the next record is
// usually one addition away.
struct Records {
    token *run;     // record `first`
    uint32_t first; // index of the first record of the cached run
    uint32_t end;   // index just behind it
    uint32_t count; // records taken, the marker included
};

inline Records records_of(const eval *ev) {
    return {ev->run, ev->run_first, ev->run_end, ev->token_count};
}

inline void put_back(eval *ev, const Records &r) {
    ev->run = r.run;
    ev->run_first = r.first;
    ev->run_end = r.end;
    ev->token_count = r.count;
}

// The run that holds record idx, from the array, with idx still to take;
// run null (reported) when none can be had. It comes back by value so that
// the caller's records never have their address taken and can stay in
// registers.
[[gnu::noinline]] Records run_from_array(varray *tokens, uint32_t idx) {
    const kb::varray_run run = kb::varray_run_of(tokens, idx);
    if (run.base == nullptr) {
        // The array is silent on failure (ERANGE past its last index, or
        // ENOMEM for a bin), so the report is made here.
        kb::fail(errno, ": idx=%u", idx);
        return {};
    }
    return {static_cast<token *>(run.base), run.first, run.end, idx};
}

inline token *take_record(eval *ev, Records &r) {
    const uint32_t idx = r.count;
    // Unsigned: an index below `first` is outside too.
    if (idx - r.first >= r.end - r.first) [[unlikely]] {
        const Records run = run_from_array(ev->tokens, idx);
        if (run.run == nullptr) {
            return nullptr;
        }
        r = run;
    }
    ++r.count;
    return r.run + (idx - r.first);
}

// ---- Reading a token ---------------------------------------------------------

[[gnu::cold, gnu::noinline]] int unknown_name(const char16_t *name) {
    // A name renders to at most 6 bytes a unit (\uXXXX).
    return kb::fail(ENOENT, ": %s", kb::chars::Rendered<6 * kMaxRun + 1>(name).c_str());
}

// Looks a name up into t; -1 (reported) when it is unknown.
[[gnu::noinline]] int look_up(symbol_lookup_fn symbol_lookup, const char16_t *name, token *t) {
    // Records are reused, so a callback that succeeds without writing a value
    // must still leave 0, as in a fresh record. Without a callback every name
    // is unknown.
    t->value = 0;
    if (symbol_lookup == nullptr || symbol_lookup(name, &t->value) == -1) [[unlikely]] {
        return unknown_name(name);
    }
    return 0;
}

[[gnu::cold, gnu::noinline]] int number_too_big(const char16_t *text) {
    return kb::fail(ERANGE, ": %s", kb::chars::Rendered<6 * kMaxRun + 1>(text).c_str());
}

// The value of a run that starts with a decimal digit: the longest number
// at its start, in the base its prefix gives. A number beyond 32 bits fails
// (reported) rather than read as the largest value: the clamp would be a
// wrong result given as a success.
inline int number(const char16_t *text, uint32_t n, uint32_t decimal, bool all_decimal,
                  uint32_t *value) {
    // Up to nine decimal digits without a leading 0 cannot overflow and
    // have been summed while copying; everything else is converted whole.
    if (all_decimal && n <= 9 && (text[0] != u'0' || n == 1)) {
        *value = decimal;
        return 0;
    }
    const int saved = errno;
    errno = 0;
    *value = kb::chars::strtoul32<char16_t>(text, nullptr, 0);
    if (errno == ERANGE) [[unlikely]] {
        return number_too_big(text);
    }
    errno = saved;
    return 0;
}

// Reads the token at *pos into the next record, and moves *pos behind it
// (white space before it included). Returns the record, or null after
// reporting; the caller passes the failure up.
inline token *read_token(eval *ev, Records &r, const char16_t **pos, const char16_t *end) {
    token *t = take_record(ev, r);
    if (t == nullptr) [[unlikely]] {
        return nullptr;
    }
    const char16_t *p = *pos;
    while (p < end && kb::chars::is_space(*p)) {
        ++p;
    }
    if (p == end || *p == 0) {
        t->kind = kEnd;
        *pos = p;
        return t;
    }
    const uint32_t cls = class_of(*p);
    if (cls != 0) {
        // Not kStop: white space and NUL were dealt with above.
        t->kind = cls;
        *pos = p + 1;
        return t;
    }
    char16_t text[256];
    uint32_t n = 0;
    uint32_t decimal = 0;
    bool all_decimal = true;
    do {
        const char16_t u = *p++;
        text[n++] = u;
        const uint32_t digit = static_cast<uint32_t>(u) - u'0';
        all_decimal = all_decimal && digit < 10;
        decimal = decimal * 10 + digit;
    } while (n < kMaxRun && p < end && class_of(*p) == 0);
    text[n] = 0;
    *pos = p;
    t->kind = kValue;
    if (kb::chars::is_digit(text[0])) {
        return number(text, n, decimal, all_decimal, &t->value) == 0 ? t : nullptr;
    }
    return look_up(ev->symbol_lookup, text, t) == 0 ? t : nullptr;
}

// ---- Actions -------------------------------------------------------------------

[[gnu::cold, gnu::noinline]] int lonely_operator(uint32_t kind) {
    return kb::fail(EILSEQ, ": operator '%c' without two operands", "0e|&^+-*/"[kind]);
}

[[gnu::cold, gnu::noinline]] int division_by_zero(uint32_t left) {
    return kb::fail(EDOM, ": %u/0", left);
}

// Values left side by side at the end, as in "1 2" or "(1)(2)": a typo
// that must not read as the last value.
[[gnu::cold, gnu::noinline]] int operands_left_over() {
    return kb::fail(EILSEQ, ": operands without an operator between them");
}

// "()" stands for no value: next to an operand, as in "2*()3" or "1()", it
// would silently vanish. Only a text that is "()" and nothing else reads as
// 0, as an empty text does.
[[gnu::cold, gnu::noinline]] int empty_parentheses() {
    return kb::fail(EILSEQ, ": empty parentheses");
}

// Whether nothing but white space is left in [p, end) before a NUL.
[[gnu::noinline]] bool only_blanks(const char16_t *p, const char16_t *end) {
    while (p < end && kb::chars::is_space(*p)) {
        ++p;
    }
    return p == end || *p == 0;
}

// Applies the operator on top of the operators to the two values on top of
// the values: the right one goes, the left one takes the result. On failure
// (reported) nothing is popped.
inline int reduce(Pile &operators, Pile &values) {
    const uint32_t kind = top(operators)->kind;
    if (values.size() < 2) [[unlikely]] {
        return lonely_operator(kind);
    }
    token *left = static_cast<token *>(values.at(values.size() - 2));
    const uint32_t a = left->value;
    const uint32_t b = top(values)->value;
    uint32_t r;
    switch (kind) {
    case kOr: r = a | b; break;
    case kAnd: r = a & b; break;
    case kXor: r = a ^ b; break;
    case kPlus: r = a + b; break;
    case kMinus: r = a - b; break;
    case kTimes: r = a * b; break;
    default:
        assert(kind == kDivide);
        if (b == 0) [[unlikely]] {
            return division_by_zero(a);
        }
        r = a / b;
        break;
    }
    left->value = r;
    values.truncate(values.size() - 1);
    operators.truncate(operators.size() - 1);
    return 0;
}

// The loop of eval_expression over the state it has loaded; -1 after
// reporting, with the stacks as they were at the failure.
inline int evaluate(eval *ev, Records &records, Pile &operators, Pile &values,
                    const char16_t *expr, const char16_t *end, uint32_t *result) {
    // The kind on top of the operators, kept at hand: it changes only when
    // an operator is shifted or one is taken off.
    uint32_t top_kind = kEnd;
    for (;;) {
        token *t = read_token(ev, records, &expr, end);
        if (t == nullptr) [[unlikely]] {
            return kb::fail_up();
        }
        const uint32_t kind = t->kind;
        if (kind == kValue) {
            // The value row of the table shifts whatever is on top; taking
            // it without the dispatch saves a jump that is hard to predict.
            if (values.push(t) != 0) [[unlikely]] {
                return kb::fail_up();
            }
            continue;
        }
        // Reductions first, as many as the table asks for; then the one
        // action that ends the token's turn. Plain tests, in the order of
        // their frequency, predict better here than a jump table.
        Action action = kActions[kind][top_kind];
        while (action == Reduce) {
            if (reduce(operators, values) != 0) [[unlikely]] {
                return kb::fail_up();
            }
            top_kind = top(operators)->kind;
            action = kActions[kind][top_kind];
        }
        if (action == ShiftOperator) {
            // An operator has no value of its own: its record keeps the
            // number of values pending when it came, which tells at ")"
            // whether the parentheses held anything.
            t->value = values.size();
            if (operators.push(t) != 0) [[unlikely]] {
                return kb::fail_up();
            }
            top_kind = kind;
        } else if (action == DropParen) {
            // What stands between the parentheses either adds a value or
            // has failed already, so an unchanged count means "()".
            if (top(operators)->value == values.size() &&
                (values.size() != 0 || operators.size() != 2 || !only_blanks(expr, end)))
                [[unlikely]] {
                return empty_parentheses(), kb::fail_up();
            }
            operators.truncate(operators.size() - 1);
            top_kind = top(operators)->kind;
        } else if (action == SyntaxError) [[unlikely]] {
            return kb::fail(EILSEQ), kb::fail_up();
        }
        if (kind == kEnd) {
            break;
        }
    }
    // One value, or none for a text of blanks or "()".
    if (values.size() > 1) [[unlikely]] {
        return operands_left_over(), kb::fail_up();
    }
    *result = values.size() == 0 ? 0 : top(values)->value;
    values.truncate(0);
    return 0;
}

} // namespace
} // namespace kb::evaluator

using namespace kb::evaluator;

namespace {

// Releases a partly made evaluator, keeping the errno of what failed.
void discard(eval *ev) {
    const kb::errno_guard keep;
    eval_del(ev);
}

} // namespace

eval *eval_new(symbol_lookup_fn symbol_lookup) {
    auto *ev = static_cast<eval *>(calloc(1, sizeof(eval)));
    if (ev == nullptr) {
        return kb::fail(errno), nullptr;
    }
    ev->tokens = varray_new(sizeof(token));
    if (ev->tokens == nullptr) {
        // The array reports nothing itself.
        discard(ev);
        return kb::fail(errno), nullptr;
    }
    ev->operators = stack_new(kStackMax);
    ev->values = ev->operators == nullptr ? nullptr : stack_new(kStackMax);
    if (ev->values == nullptr) {
        discard(ev);
        return kb::fail_up(), nullptr;
    }
    const kb::varray_run run = kb::varray_run_of(ev->tokens, 0);
    if (run.base == nullptr) {
        discard(ev);
        return kb::fail(errno), nullptr;
    }
    auto *marker = static_cast<token *>(run.base);
    put_back(ev, Records{marker, run.first, run.end, 1}); // the marker taken, its run cached
    ev->symbol_lookup = symbol_lookup;
    marker->kind = kEnd;
    // A new stack has room for its first entries: this cannot fail.
    const int pushed = stack_push(ev->operators, marker);
    assert(pushed == 0);
    (void)pushed;
    return ev;
}

void eval_del(eval *ev) {
    if (ev == nullptr) {
        return;
    }
    stack_del(ev->values, nullptr);
    stack_del(ev->operators, nullptr);
    varray_del(ev->tokens);
    free(ev);
}

int eval_expression(eval *ev, const char16_t *expr, const char16_t *end, uint32_t *result) {
    if (ev == nullptr || expr == nullptr || result == nullptr || expr > end) {
        return kb::fail(EINVAL);
    }
    // Every evaluation starts with the operators holding only the bottom
    // marker, no values, and the records reused from the first after the
    // marker: what a failed or unbalanced expression left behind is dropped.
    Pile operators(ev->operators);
    Pile values(ev->values);
    operators.truncate(1);
    values.truncate(0);
    Records records = records_of(ev);
    records.count = 1;
    int rc = 0;
    if (expr == end) {
        *result = 0;
    } else {
        rc = evaluate(ev, records, operators, values, expr, end, result);
    }
    operators.store();
    values.store();
    put_back(ev, records);
    return rc;
}
