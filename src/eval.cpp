// An operator-precedence evaluator of unsigned 32-bit integer expressions:
// one pass, an action table indexed by the token just read and the operator
// on top of the operators, and every reduction computed at once on the
// values. No syntax tree, no recursion. The two piles are arrays of the
// evaluator's own, which grow by doubling up to their limit.
#include <kitbag/eval.h>

#include <cerrno>
#include <cstdlib>

#include "alloc.h"
#include "chars.h"
#include "eval_internal.h"
#include "report.h"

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

uint32_t class_of(char16_t u) { return u < 128 ? kClasses.of[u] : 0; }

// ---- The action table ----------------------------------------------------

enum Action : uint8_t {
    None,
    ShiftOperator, // O: push the operator or "(" on the operators
    Reduce,        // R: apply the top operator, then look again
    DropParen,     // P: a ")" meets its "(": both go
    SyntaxError,   // E: "(" open at the end, or ")" without "("
};

constexpr Action _ = None, O = ShiftOperator, R = Reduce, P = DropParen, E = SyntaxError;

// Rows: the kind just read (a value is pushed without the table). Columns:
// the kind on top of the operators, which is never a close parenthesis or
// a value. Three left-associative levels: | & ^, then + -, then * /.
constexpr Action kActions[kValue][kClose] = {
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
};

// ---- Failures --------------------------------------------------------------

// The rendered names and numbers of a report: at most 6 bytes a unit
// (\uXXXX).
using Text = kb::chars::Rendered<6 * kMaxRun + 1>;

int unknown_name(const char16_t *name) { return kb::fail(ENOENT, ": %s", Text(name).c_str()); }

int number_too_big(const char16_t *text) { return kb::fail(ERANGE, ": %s", Text(text).c_str()); }

int lonely_operator(uint32_t kind) {
    return kb::fail(EILSEQ, ": operator '%c' without two operands", "0e|&^+-*/"[kind]);
}

int division_by_zero(uint32_t left) { return kb::fail(EDOM, ": %u/0", left); }

// Values left side by side at the end, as in "1 2" or "(1)(2)": a typo
// that must not read as the last value.
int operands_left_over() { return kb::fail(EILSEQ, ": operands without an operator between them"); }

// "()" stands for no value: next to an operand, as in "2*()3" or "1()", it
// would silently vanish. Only a text that is "()" and nothing else reads as
// 0, as an empty text does.
int empty_parentheses() { return kb::fail(EILSEQ, ": empty parentheses"); }

// ---- The piles ---------------------------------------------------------------

// Doubles the room of a pile. Returns the pile, moved perhaps; null
// (reported) when memory runs out. An evaluation works its piles through
// locals of its own; the record's pointers and rooms change only here.
uint32_t *grow(uint32_t **pile, uint32_t *room) {
    uint32_t *more = kb::realloc_array(*pile, size_t{*room} * 2);
    if (more == nullptr) {
        return kb::fail(ENOMEM), nullptr;
    }
    *pile = more;
    *room *= 2;
    return more;
}

// ---- Reading a token -----------------------------------------------------------

// Whether nothing but white space is left in [p, end) before a NUL.
bool only_blanks(const char16_t *p, const char16_t *end) {
    while (p < end && kb::chars::is_space(*p)) {
        ++p;
    }
    return p == end || *p == 0;
}

// The value of a run that starts with a decimal digit: the longest number
// at its start, in the base its prefix gives. A number beyond 32 bits fails
// (reported) rather than read as the largest value: the clamp would be a
// wrong result given as a success.
int number(const char16_t *text, uint32_t n, uint32_t decimal, bool all_decimal, uint32_t *value) {
    // Up to nine decimal digits without a leading 0 cannot overflow and
    // have been summed while copying; everything else is converted whole.
    if (all_decimal && n <= 9 && (text[0] != u'0' || n == 1)) {
        *value = decimal;
        return 0;
    }
    const int saved = errno;
    errno = 0;
    *value = kb::chars::strtoul32<char16_t>(text, nullptr, 0);
    if (errno == ERANGE) {
        return number_too_big(text);
    }
    errno = saved;
    return 0;
}

// Reads the run of a number or a name at *pos into *value and moves *pos
// behind it. Returns 0, or -1 after reporting.
int read_value(const eval *ev, const char16_t **pos, const char16_t *end, uint32_t *value) {
    const char16_t *p = *pos;
    char16_t text[kMaxRun + 1];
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
    if (kb::chars::is_digit(text[0])) {
        return number(text, n, decimal, all_decimal, value);
    }
    // A callback that succeeds without writing a value gives 0.
    *value = 0;
    if (ev->lookup == nullptr || ev->lookup(ev->ctx, text, value) == -1) {
        return unknown_name(text);
    }
    return 0;
}

// ---- The evaluation ------------------------------------------------------------

uint32_t apply(uint32_t kind, uint32_t a, uint32_t b) {
    switch (kind) {
    case kOr: return a | b;
    case kAnd: return a & b;
    case kXor: return a ^ b;
    case kPlus: return a + b;
    case kMinus: return a - b;
    case kTimes: return a * b;
    default: return a / b; // kDivide, b checked
    }
}

// The entries of one pile that an evaluation may fill before it must look
// again: the room there is, or its limit of kPileMax entries above base.
uint32_t reach(uint32_t room, uint32_t base) { return room - base < kPileMax ? room : base + kPileMax; }

// Makes room for one more entry at n == *reach_end of a pile whose entries
// from base on are the evaluation's: refuses the entry past the limit,
// else grows the pile. Returns the pile, or null (reported).
uint32_t *make_room(uint32_t **pile, uint32_t *room, uint32_t n, uint32_t base,
                    uint32_t *reach_end, uint32_t most, const char *what) {
    if (n - base == kPileMax) {
        return kb::fail(ERANGE, ": more than %u pending %s", most, what), nullptr;
    }
    uint32_t *more = grow(pile, room);
    if (more != nullptr) {
        *reach_end = reach(*room, base);
    }
    return more;
}

// Evaluates [p, end) into *result; -1 after reporting. The evaluation's
// entries lie above those of the evaluations under way that a lookup has
// interrupted (ev's held counts, which it sets before each lookup, so that
// a lookup may evaluate with the same evaluator).
int evaluate(eval *ev, const char16_t *p, const char16_t *end, uint32_t *result) {
    const uint32_t vbase = ev->values_held;
    const uint32_t obase = ev->operators_held;
    uint32_t *values = ev->values;
    uint32_t *operators = ev->operators;
    uint32_t nv = vbase;
    uint32_t no = obase;
    uint32_t vreach = reach(ev->values_room, vbase);
    uint32_t oreach = reach(ev->operators_room, obase);
    // Room for the bottom marker: an interrupted evaluation may have filled
    // the operators to their room.
    if (no == oreach &&
        (operators = make_room(&ev->operators, &ev->operators_room, no, obase, &oreach,
                               kPileMax - 1, "operators and parentheses")) == nullptr) {
        return kb::fail_up();
    }
    operators[no++] = kEnd | vbase << kKindBits; // the bottom marker
    uint32_t top = kEnd; // the kind on top of the operators
    for (;;) {
        while (p < end && kb::chars::is_space(*p)) {
            ++p;
        }
        uint32_t kind = kEnd;
        if (p < end && *p != 0) {
            kind = class_of(*p);
            if (kind == 0) {
                // A value is pushed whatever is on top: no table to look at.
                uint32_t v;
                const bool name = !kb::chars::is_digit(*p);
                if (name) {
                    ev->values_held = nv; // what a lookup that evaluates keeps
                    ev->operators_held = no;
                }
                const int rc = read_value(ev, &p, end, &v);
                if (name) {
                    // Such a lookup may have grown the piles.
                    values = ev->values;
                    operators = ev->operators;
                    vreach = reach(ev->values_room, vbase);
                    oreach = reach(ev->operators_room, obase);
                }
                if (rc != 0) {
                    return kb::fail_up();
                }
                if (nv == vreach &&
                    (values = make_room(&ev->values, &ev->values_room, nv, vbase, &vreach,
                                        kPileMax, "values")) == nullptr) {
                    return kb::fail_up();
                }
                values[nv++] = v;
                continue;
            }
            ++p; // an operator or a parenthesis: one unit
        }
        // Reductions first, as many as the table asks for; then the one
        // action that ends the token's turn.
        Action action = kActions[kind][top];
        while (action == Reduce) {
            if (nv - vbase < 2) {
                return lonely_operator(top), kb::fail_up();
            }
            const uint32_t b = values[--nv];
            if (top == kDivide && b == 0) {
                return division_by_zero(values[nv - 1]), kb::fail_up();
            }
            values[nv - 1] = apply(top, values[nv - 1], b);
            top = operators[--no - 1] & ((1u << kKindBits) - 1);
            action = kActions[kind][top];
        }
        if (action == ShiftOperator) {
            // The bottom marker takes one entry.
            if (no == oreach &&
                (operators = make_room(&ev->operators, &ev->operators_room, no, obase, &oreach,
                                       kPileMax - 1, "operators and parentheses")) == nullptr) {
                return kb::fail_up();
            }
            operators[no++] = kind | nv << kKindBits;
            top = kind;
        } else if (action == DropParen) {
            // What stands between the parentheses either adds a value or
            // has failed already, so an unchanged count means "()".
            if (operators[no - 1] >> kKindBits == nv &&
                (nv != vbase || no != obase + 2 || !only_blanks(p, end))) {
                return empty_parentheses(), kb::fail_up();
            }
            top = operators[--no - 1] & ((1u << kKindBits) - 1);
        } else if (action == SyntaxError) {
            return kb::fail(EILSEQ), kb::fail_up();
        }
        if (kind == kEnd) {
            break;
        }
    }
    // One value, or none for a text of blanks or "()".
    if (nv - vbase > 1) {
        return operands_left_over(), kb::fail_up();
    }
    *result = nv == vbase ? 0 : values[vbase];
    return 0;
}

} // namespace
} // namespace kb::evaluator

using namespace kb::evaluator;

namespace {

// The lookup of an evaluator made by eval_new: its context is the
// evaluator itself.
int call_plain(void *ctx, const char16_t *name, uint32_t *value) {
    return static_cast<const eval *>(ctx)->plain(name, value);
}

} // namespace

eval *eval_new(symbol_lookup_fn symbol_lookup) {
    eval *ev = eval_new_ctx(symbol_lookup == nullptr ? nullptr : call_plain, nullptr);
    if (ev == nullptr) {
        return nullptr; // reported
    }
    ev->plain = symbol_lookup;
    ev->ctx = ev;
    return ev;
}

eval *eval_new_ctx(symbol_lookup_ctx_fn lookup, void *ctx) {
    auto *ev = static_cast<eval *>(calloc(1, sizeof(eval)));
    if (ev == nullptr) {
        return kb::fail(errno), nullptr;
    }
    ev->values = kb::alloc_array<uint32_t>(kFirstRoom);
    ev->operators = kb::alloc_array<uint32_t>(kFirstRoom);
    if (ev->values == nullptr || ev->operators == nullptr) {
        kb::fail(ENOMEM);
        eval_del(ev); // free keeps errno
        return nullptr;
    }
    ev->values_room = kFirstRoom;
    ev->operators_room = kFirstRoom;
    ev->lookup = lookup;
    ev->ctx = ctx;
    return ev;
}

void eval_del(eval *ev) {
    if (ev == nullptr) {
        return;
    }
    free(ev->values);
    free(ev->operators);
    free(ev);
}

int eval_expression(eval *ev, const char16_t *expr, const char16_t *end, uint32_t *result) {
    if (ev == nullptr || expr == nullptr || result == nullptr || expr > end) {
        return kb::fail(EINVAL);
    }
    if (expr == end) {
        *result = 0;
        return 0;
    }
    // A lookup may evaluate again with this evaluator, and its lookups too;
    // a depth no definition needs stops a cycle (a name that stands for
    // itself) before it overflows the C stack.
    if (ev->depth == kMaxDepth) {
        return kb::fail(ELOOP, ": evaluations nested %u deep", kMaxDepth);
    }
    const uint32_t values_held = ev->values_held;
    const uint32_t operators_held = ev->operators_held;
    ++ev->depth;
    const int rc = evaluate(ev, expr, end, result);
    --ev->depth;
    // The interrupted evaluation's entries, for its next lookup; none at
    // the top.
    ev->values_held = values_held;
    ev->operators_held = operators_held;
    return rc;
}
