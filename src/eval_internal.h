// Internal: the evaluator's record and its token kinds.
#ifndef KITBAG_SRC_EVAL_INTERNAL_H
#define KITBAG_SRC_EVAL_INTERNAL_H

#include <kitbag/eval.h>

namespace kb::evaluator {

// Token kinds: an operator's kind is its position in "0e|&^+-*/()".
enum Kind : uint32_t {
    kEnd = 1, // end of the expression, and the bottom marker of the operators
    kOr,
    kAnd,
    kXor,
    kPlus,
    kMinus,
    kTimes,
    kDivide,
    kOpen,
    kClose,
    kValue, // a number or a name
    kKinds
};

// Token text is cut into runs of at most this many units.
constexpr uint32_t kMaxRun = 254;
// Pending values, and pending operators with the bottom marker.
constexpr uint32_t kPileMax = 4096;
// The room each pile has from the start, so that everyday expressions
// never allocate.
constexpr uint32_t kFirstRoom = 32;
// Evaluations of one evaluator that may be under way at once, the outer
// ones interrupted by lookups that evaluate.
constexpr uint32_t kMaxDepth = 256;

// An entry of the operators: the kind in the low bits, and above them the
// number of values that were pending when it came, which tells at ")"
// whether the parentheses held anything.
constexpr uint32_t kKindBits = 4;
static_assert(kKinds <= 1u << kKindBits && kMaxDepth * kPileMax <= UINT32_MAX >> kKindBits);

} // namespace kb::evaluator

// The record behind the public eval handle. Each evaluation starts with
// piles of its own, empty, above the entries of the evaluations that its
// lookup interrupted (none, at the top).
struct eval {
    uint32_t *values;      // pending values, the top last
    uint32_t values_room;  // entries values can hold
    uint32_t *operators;   // per evaluation: its bottom marker, pending operators and "("
    uint32_t operators_room;
    uint32_t values_held;    // entries of the interrupted evaluations
    uint32_t operators_held;
    uint32_t depth;          // evaluations under way
    symbol_lookup_ctx_fn lookup; // null: every name is unknown
    void *ctx;                   // handed to lookup
    symbol_lookup_fn plain;      // the lookup of eval_new, called through lookup
};

#endif
