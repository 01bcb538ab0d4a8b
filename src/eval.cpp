// An operator-precedence evaluator of unsigned 32-bit integer expressions:
// one pass, an action table indexed by the token just read and the operator
// on top of the operator stack, and every reduction computed at once on the
// value stack. No syntax tree, no recursion.
#include <kitbag/eval.h>

#include <bit>
#include <cassert>
#include <cerrno>
#include <cstdlib>

#include "chars.h"
#include "eval_internal.h"
#include "report.h"
#include "stack_internal.h"

using namespace kb::evaluator;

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
static_assert(kClasses.of['|'] == kOr && kClasses.of[')'] == kClose);
static_assert(kClasses.of['0'] == 0 && kClasses.of['e'] == 0);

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

// ---- Stacks ----------------------------------------------------------------

// The evaluator's stacks hold token pointers. Pushing into spare room and
// popping are done in place; only growth (and the full-stack refusal with
// its report) goes through stack_push. Popping never shrinks the array, so
// a stack keeps the room of its deepest expression until eval_del.
inline token *top(const stack *s) { return static_cast<token *>(s->array[s->sp - 1]); }

inline int push(stack *s, token *t) {
    if (s->sp < s->size) {
        s->array[s->sp++] = t;
        return 0;
    }
    return stack_push(s, t);
}

// ---- Token records ---------------------------------------------------------

// The bin of the varray that holds index idx: [0, 32) for the first, and
// [2^k, 2^(k+1)) for every later one.
inline uint32_t bin_first(uint32_t idx) { return idx < 32 ? 0 : std::bit_floor(idx); }
inline uint32_t bin_end(uint32_t idx) { return idx < 32 ? 32 : std::bit_floor(idx) * 2; }

// The next token record, or null (reported) when none can be had.
token *take_record(eval *ev) {
    const uint32_t idx = ev->token_count;
    if (idx - ev->run_first < ev->run_end - ev->run_first) {
        ++ev->token_count;
        token *t = ev->run + (idx - ev->run_first);
        assert(t == varray_get(ev->tokens, idx));
        return t;
    }
    auto *t = static_cast<token *>(varray_get(ev->tokens, idx));
    if (t == nullptr) {
        // The array is silent on failure (ERANGE past its last index, or
        // ENOMEM for a bin), so the report is made here.
        return kb::fail(errno, ": idx=%u", idx), nullptr;
    }
    ev->run_first = bin_first(idx);
    ev->run_end = bin_end(idx);
    ev->run = t - (idx - ev->run_first);
    ++ev->token_count;
    return t;
}

// ---- Reading a token ---------------------------------------------------------

// Reads the token at *pos into the next record, and moves *pos behind it
// (white space before it included). Returns the record, or null after
// reporting; the caller passes the failure up.
token *read_token(eval *ev, const char16_t **pos, const char16_t *end) {
    token *t = take_record(ev);
    if (t == nullptr) {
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
    do {
        text[n++] = *p++;
    } while (n < kMaxRun && p < end && class_of(*p) == 0);
    text[n] = 0;
    *pos = p;
    t->kind = kValue;
    if (kb::chars::is_digit(text[0])) {
        // Characters behind the number are ignored; a number beyond 32 bits
        // gives 4294967295.
        t->value = kb::chars::wcstoul(text, nullptr, 0);
        return t;
    }
    // Without a callback every name is unknown.
    if (ev->symbol_lookup == nullptr || ev->symbol_lookup(text, &t->value) == -1) {
        // A name renders to at most 6 bytes a unit (\uXXXX).
        return kb::fail(ENOENT, ": %s", kb::chars::Rendered<6 * kMaxRun + 1>(text).c_str()),
               nullptr;
    }
    return t;
}

// ---- Actions -------------------------------------------------------------------

// Applies the operator on top of the operators to the two values on top of
// the values: the right one goes, the left one takes the result. On failure
// (reported) nothing is popped.
int reduce(eval *ev) {
    stack *values = ev->values;
    stack *operators = ev->operators;
    const uint32_t kind = top(operators)->kind;
    if (values->sp < 2) {
        return kb::fail(EILSEQ, ": operator '%c' without two operands", "0e|&^+-*/"[kind]);
    }
    token *left = static_cast<token *>(values->array[values->sp - 2]);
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
        if (b == 0) {
            return kb::fail(EDOM, ": %u/0", a);
        }
        r = a / b;
        break;
    }
    left->value = r;
    --values->sp;
    --operators->sp;
    return 0;
}

// Every evaluation starts with the operators holding only the bottom
// marker, no values, and the records reused from the first after the
// marker: what a failed or unbalanced expression left behind is dropped.
inline void reset(eval *ev) {
    ev->operators->sp = 1;
    ev->values->sp = 0;
    ev->token_count = 1;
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
        const int err = errno;
        eval_del(ev);
        return kb::fail(err), nullptr;
    }
    ev->operators = stack_new(kStackMax);
    ev->values = ev->operators == nullptr ? nullptr : stack_new(kStackMax);
    if (ev->values == nullptr) {
        const int err = errno;
        eval_del(ev);
        errno = err;
        return kb::fail_up(), nullptr;
    }
    auto *marker = static_cast<token *>(varray_get(ev->tokens, 0));
    if (marker == nullptr) {
        const int err = errno;
        eval_del(ev);
        return kb::fail(err), nullptr;
    }
    ev->run = marker;
    ev->run_first = 0;
    ev->run_end = bin_end(0);
    ev->token_count = 1;
    ev->symbol_lookup = symbol_lookup;
    marker->kind = kEnd;
    // A new stack has room for its first entries: this cannot fail.
    const int pushed = push(ev->operators, marker);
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
    reset(ev);
    if (expr == end) {
        *result = 0;
        return 0;
    }
    stack *operators = ev->operators;
    stack *values = ev->values;
    for (;;) {
        token *t = read_token(ev, &expr, end);
        if (t == nullptr) {
            return kb::fail_up();
        }
        for (;;) {
            const Action action = kActions[t->kind][top(operators)->kind];
            if (action == Reduce) {
                if (reduce(ev) != 0) {
                    return kb::fail_up();
                }
                continue;
            }
            int rc = 0;
            switch (action) {
            case ShiftValue: rc = push(values, t); break;
            case ShiftOperator: rc = push(operators, t); break;
            case DropParen: --operators->sp; break;
            case SyntaxError: rc = kb::fail(EILSEQ); break;
            default: break;
            }
            if (rc != 0) {
                return kb::fail_up();
            }
            break;
        }
        if (t->kind == kEnd) {
            break;
        }
    }
    *result = values->sp == 0 ? 0 : top(values)->value;
    if (values->sp != 0) {
        --values->sp;
    }
    return 0;
}
