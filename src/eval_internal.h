// Internal: the evaluator's records, visible to the tests that check what
// its stacks hold.
#ifndef KITBAG_SRC_EVAL_INTERNAL_H
#define KITBAG_SRC_EVAL_INTERNAL_H

#include <kitbag/eval.h>
#include <kitbag/stack.h>
#include <kitbag/varray.h>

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
// Pending operators (the bottom marker included) and pending values.
constexpr uint32_t kStackMax = 4096;

// One token record: operators and parentheses on the operator stack,
// values on the value stack.
struct token {
    uint32_t kind;  // a kb::evaluator::Kind
    uint32_t value; // a value token's number, then the running result of
                    // the sub-expression it stands for on the value stack
};

} // namespace kb::evaluator

// The record behind the public eval handle.
struct eval {
    varray *tokens;       // the token records; element 0 is the bottom marker
    uint32_t token_count; // records taken in this evaluation, the marker included
    stack *operators;     // the marker, pending operators and open parentheses
    stack *values;        // pending value tokens
    symbol_lookup_ctx_fn lookup; // null: every name is unknown
    void *ctx;                   // handed to lookup
    symbol_lookup_fn plain;      // the lookup of eval_new, called through lookup
    bool busy;                   // an evaluation is under way
    // The records live in runs of the array that never move and are
    // contiguous inside (kb::varray_run); the run of the last record taken
    // is kept here so that the next record is usually one addition away.
    kb::evaluator::token *run; // record run_first; records up to run_end follow it
    uint32_t run_first; // index of the first record of the cached run
    uint32_t run_end;   // index just behind it
};

#endif
