// The evaluator against muparser and against the limit: one million short
// expressions with names, each parsed and evaluated once. muparser compiles
// each expression (SetExpr) and evaluates it once, in doubles. The limit is
// a minimal operator-precedence evaluator over unsigned 32-bit values with
// two fixed arrays, written here, resolving names through the same callback
// as kitbag: what any evaluator of this kind must spend.
#include <muParser.h>

#include <cstdint>
#include <string>
#include <vector>

#include <kitbag/kitbag.h>

#include "bench_common.h"

namespace {

const char *const kNames[] = {"x",      "y",     "z",     "width",  "height", "depth", "count",
                              "base",   "offset", "scale", "n1",    "n2",     "limit", "step"};
constexpr int kNameCount = sizeof kNames / sizeof kNames[0];

// Names resolve to 3, 4, 5, ...: a short linear search, as a caller's
// callback for a handful of names would do.
int lookup(const char16_t *name, uint32_t *value) {
    // Entry i stands for i + 3, so "x" gives 3 and "step", at index 13, gives 16. eval_muparser
    // fills its variables by the same rule.
    for (int i = 0; i < kNameCount; ++i) {
        const char *n = kNames[i];
        const char16_t *p = name;
        while (*n != 0 && static_cast<char16_t>(*n) == *p) {
            ++n, ++p;
        }
        // Both strings must end together: "n1" against a name "n12" stops with '2' left over,
        // which is no match.
        if (*n == 0 && *p == 0) {
            *value = static_cast<uint32_t>(i + 3);
            return 0;
        }
    }
    // limit_eval passes this -1 on as its own failure.
    return -1;
}

// The same expressions in the same order, in the two encodings the parsers take: narrow for
// muparser, UTF-16 for the others.
struct Exprs {
    std::vector<std::string> narrow;
    std::vector<std::u16string> wide;
};

const Exprs &exprs() {
    // Built once, on the first call. The benchmarks call exprs() before their timed loops, so
    // reading and splitting the file costs them nothing.
    static const Exprs e = [] {
        Exprs out;
        const std::string text = kbbench::slurp(kbbench::input("exprs.txt"));
        size_t at = 0;
        while (at < text.size()) {
            size_t nl = text.find('\n', at);
            // A last line without a line feed still counts, and a line feed at the very end adds
            // no empty expression.
            if (nl == std::string::npos) {
                nl = text.size();
            }
            out.narrow.push_back(text.substr(at, nl - at));
            // Widens byte by byte, which gives the right text for ASCII input.
            out.wide.emplace_back(out.narrow.back().begin(), out.narrow.back().end());
            at = nl + 1;
        }
        return out;
    }();
    return e;
}

// ---------------------------------------------------------------------------
// The limit: scan, three precedence levels, two fixed stacks, no checks
// beyond what keeps it in bounds.

int level(char16_t op) {
    // The bitwise operators share one level and so run left to right, unlike in C: 4 | 1 & 2 is (4
    // | 1) & 2 = 0, not 4.
    switch (op) {
    case '|':
    case '&':
    case '^':
        return 1;
    case '+':
    case '-':
        return 2;
    case '*':
    case '/':
        return 3;
    default:
        return 0; // '(' and the bottom
    }
}

uint32_t apply(char16_t op, uint32_t a, uint32_t b) {
    // Arithmetic is modulo 2^32: 3 - 5 gives 4294967294.
    switch (op) {
    case '|':
        return a | b;
    case '&':
        return a & b;
    case '^':
        return a ^ b;
    case '+':
        return a + b;
    case '-':
        return a - b;
    case '*':
        return a * b;
    default:
        // A zero divisor yields 0 instead of trapping.
        return b != 0 ? a / b : 0;
    }
}

// Parentheses count here so that they end a name; limit_eval handles them before it asks this.
bool is_op(char16_t c) {
    return c == '|' || c == '&' || c == '^' || c == '+' || c == '-' || c == '*' || c == '/' ||
           c == '(' || c == ')';
}

bool is_space(char16_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int limit_eval(const char16_t *p, const char16_t *end, uint32_t *result) {
    char16_t ops[256];
    uint32_t vals[256];
    int no = 0, nv = 0;
    // The 0 at the bottom is never popped by the operator loop or the final one, so both can look
    // at the top without testing for an empty stack.
    ops[no++] = 0;
    // The right operand lies on top and comes off first; the result replaces the left one. With 8
    // and 3 stacked under '-', 5 remains.
    auto reduce = [&] {
        const uint32_t b = vals[--nv];
        vals[nv - 1] = apply(ops[--no], vals[nv - 1], b);
    };
    while (true) {
        while (p < end && is_space(*p)) {
            ++p;
        }
        if (p == end) {
            break;
        }
        const char16_t c = *p;
        if (c == '(') {
            ops[no++] = c;
            ++p;
        } else if (c == ')') {
            // Finishes everything since the matching '(', which is then dropped without being
            // applied.
            while (ops[no - 1] != '(') {
                reduce();
            }
            --no;
            ++p;
        } else if (is_op(c)) {
            // Equal levels reduce too, which makes operators left-associative: in 8 - 3 - 2 the
            // second '-' first turns 8 - 3 into 5, and the result is 3. In 2 + 3 * 4 the '+'
            // waits, since 2 < 3.
            while (level(ops[no - 1]) >= level(c) && ops[no - 1] != 0 && ops[no - 1] != '(') {
                reduce();
            }
            ops[no++] = c;
            ++p;
        } else if (c >= '0' && c <= '9') {
            uint32_t v = 0;
            while (p < end && *p >= '0' && *p <= '9') {
                v = v * 10 + static_cast<uint32_t>(*p++ - '0');
            }
            vals[nv++] = v;
        } else {
            char16_t name[256];
            int n = 0;
            // Digits may follow the first character, as in "n1". The bound leaves room for the
            // terminator lookup needs; a run cut there is longer than any known name, so it fails.
            while (p < end && !is_space(*p) && !is_op(*p) && n < 254) {
                name[n++] = *p++;
            }
            name[n] = 0;
            uint32_t v;
            if (lookup(name, &v) == -1) {
                return -1;
            }
            vals[nv++] = v;
        }
    }
    // Pending operators now rise in level towards the top, so popping gives the right order: 2 + 3
    // * 4 makes 12, then 14. An empty expression leaves no value and yields 0.
    while (no > 1) {
        reduce();
    }
    *result = nv > 0 ? vals[nv - 1] : 0;
    return 0;
}

// ---------------------------------------------------------------------------

void eval_kitbag(benchmark::State &state) {
    const Exprs &e = exprs();
    // One evaluator serves the whole run, so its creation is not timed.
    eval *ev = eval_new(lookup);
    uint64_t sum = 0;
    for (auto _ : state) {
        for (const std::u16string &s : e.wide) {
            uint32_t r = 0;
            if (eval_expression(ev, s.data(), s.data() + s.size(), &r) != 0) {
                state.SkipWithError("eval_expression failed");
                // The early return has to release the evaluator itself.
                eval_del(ev);
                return;
            }
            sum += r;
        }
    }
    // Using the sum keeps the compiler from dropping the evaluations as unused work.
    benchmark::DoNotOptimize(sum);
    eval_del(ev);
    // Items are expressions, not passes over the list, so the rates of the three benchmarks
    // compare directly.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(e.wide.size()));
}

void eval_limit(benchmark::State &state) {
    const Exprs &e = exprs();
    uint64_t sum = 0;
    for (auto _ : state) {
        for (const std::u16string &s : e.wide) {
            uint32_t r = 0;
            if (limit_eval(s.data(), s.data() + s.size(), &r) != 0) {
                state.SkipWithError("unknown name");
                return;
            }
            sum += r;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(e.wide.size()));
}

void eval_muparser(benchmark::State &state) {
    const Exprs &e = exprs();
    mu::Parser parser;
    // The parser keeps pointers to these elements, so the array must stay in place while
    // expressions are evaluated.
    double vars[kNameCount];
    for (int i = 0; i < kNameCount; ++i) {
        vars[i] = i + 3;
        parser.DefineVar(kNames[i], &vars[i]);
    }
    double sum = 0;
    for (auto _ : state) {
        for (const std::string &s : e.narrow) {
            // Setting the expression discards the previous compiled form, so Eval has to parse
            // again each time.
            parser.SetExpr(s);
            sum += parser.Eval();
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(e.narrow.size()));
}

} // namespace

BENCHMARK(eval_kitbag)->Name("eval/kitbag")->Apply(kbbench::once_in_smoke);
BENCHMARK(eval_muparser)->Name("eval/muparser")->Apply(kbbench::once_in_smoke);
BENCHMARK(eval_limit)->Name("eval/limit")->Apply(kbbench::once_in_smoke);
