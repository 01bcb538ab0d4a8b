// The expression evaluator: results, failures and their reports, the
// lookup's context and re-entry, the fresh start of every evaluation, the
// limits of its piles, and a comparison with a reference evaluator on
// generated input.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kitbag/eval.h>

#include "support/alloc_fail.h"
#include "support/capture.h"

namespace {

using kbtest::line;

constexpr uint32_t kUntouched = 0xDEADBEEF;

// Names the callbacks know, and every name they were asked for.
std::vector<std::u16string> &asked() {
    static std::vector<std::u16string> names;
    return names;
}

int lookup(const char16_t *name, uint32_t *value) {
    const std::u16string n(name);
    asked().push_back(n);
    static const struct {
        const char16_t *name;
        uint32_t value;
    } known[] = {{u"x", 5}, {u"y", 7}, {u"zero", 0}, {u"big", 0xFFFFFFFF}, {u"mid", 0x80000000}};
    for (const auto &k : known) {
        if (n == k.name) {
            *value = k.value;
            return 0;
        }
    }
    return -1;
}

// Knows every name; its value is the name's length.
int length_of(const char16_t *name, uint32_t *value) {
    asked().push_back(name);
    *value = static_cast<uint32_t>(std::u16string(name).size());
    return 1; // anything but -1 means found
}

std::string utf8(const std::u16string &s) {
    std::string out;
    for (char16_t u : s) {
        out += u < 0x80 ? static_cast<char>(u) : '?';
    }
    return out;
}

class Eval : public kbtest::Capture {
protected:
    void SetUp() override {
        Capture::SetUp();
        asked().clear();
        ev = eval_new(lookup);
        ASSERT_NE(ev, nullptr);
    }
    void TearDown() override {
        eval_del(ev);
        Capture::TearDown();
    }
    // Evaluates all of text (NULs inside included in the range).
    int run(const std::u16string &text, uint32_t *out, eval *with = nullptr) {
        *out = kUntouched;
        return eval_expression(with != nullptr ? with : ev, text.data(), text.data() + text.size(),
                               out);
    }
    eval *ev = nullptr;
};

// ---- Results -----------------------------------------------------------------

struct Case {
    std::u16string text;
    uint32_t expected;
};

TEST_F(Eval, Results) {
    const Case cases[] = {
        {u"1+2*3", 7},
        {u"4|1&1", 1}, // | and & share a level: (4|1)&1
        {u"(0-6)/2", 2147483645},
        {u"()", 0},
        {u"10-4-3", 3},
        {u"8/4/2", 1},
        {u"1+2|4", 7},
        {u"6^3", 5},
        {u"7/2", 3},
        {u"1|2^3&4", 0}, // ((1|2)^3)&4
        {u"2+3*4-5", 9},
        {u"100/7*7", 98},
        {u"(1+2)*3", 9},
        {u"2*(3+4)*5", 70},
        {u"((((7))))", 7},
        {u"(1|2)*(8-(2+2))", 12},
        {u"0x1F+010", 39},
        {u"0X1f", 31},
        {u"0xFFFFFFFF+2", 1},
        {u"12ab", 12},
        {u"1e5", 1},
        {u"0x", 0},
        {u"08", 0},
        {u"0-1", 4294967295},
        {u"65536*65536", 0},
        {u"4294967295", 4294967295},
        {u"0xFFFFFFFF", 4294967295},
        {u"037777777777", 4294967295},
        {u"x*y-1", 34},
        {u"big+x", 4},
        {u"mid*2", 0},
        {u" 1 + 2 ", 3},
        {u"\t1\n*\v2\f+\r3 ", 5},
        {u"   \t\n", 0},
        {u" ( ) ", 0}, // an empty pair that is the whole text
        {std::u16string(u"1+2\0+4", 6), 3}, // the text ends at the first NUL
        {std::u16string(u"\0" u"5", 2), 0},
    };
    for (const Case &c : cases) {
        uint32_t r;
        EXPECT_EQ(run(c.text, &r), 0) << utf8(c.text);
        EXPECT_EQ(r, c.expected) << utf8(c.text);
    }
    EXPECT_TRUE(lines().empty());
}

TEST_F(Eval, TextEndsAtEnd) {
    const char16_t text[] = u"12345+(";
    uint32_t r = kUntouched;
    EXPECT_EQ(eval_expression(ev, text, text + 2, &r), 0);
    EXPECT_EQ(r, 12u);
    EXPECT_EQ(eval_expression(ev, text, text + 5, &r), 0);
    EXPECT_EQ(r, 12345u);
    // An empty range gives 0 without reading anything.
    r = kUntouched;
    EXPECT_EQ(eval_expression(ev, text, text, &r), 0);
    EXPECT_EQ(r, 0u);
    EXPECT_TRUE(lines().empty());
}

TEST_F(Eval, LongRunsAreCutAfter254Units) {
    eval *counted = eval_new(length_of);
    ASSERT_NE(counted, nullptr);
    uint32_t r;
    const struct {
        size_t letters;
        std::vector<size_t> parts;
    } cases[] = {{254, {254}}, {255, {254, 1}}, {300, {254, 46}}, {600, {254, 254, 92}}};
    for (const auto &c : cases) {
        asked().clear();
        const std::u16string name(c.letters, u'n');
        // The parts of a cut name are values side by side, which fails the
        // evaluation at its end, once every part has been looked up.
        const bool cut = c.parts.size() > 1;
        ASSERT_EQ(run(name + u"+1", &r, counted), cut ? -1 : 0);
        std::vector<size_t> seen;
        for (const auto &n : asked()) {
            seen.push_back(n.size());
            EXPECT_EQ(n, std::u16string(n.size(), u'n'));
        }
        EXPECT_EQ(seen, c.parts) << c.letters;
        EXPECT_EQ(r, cut ? kUntouched : c.parts.back() + 1);
        EXPECT_EQ(errno, cut ? EILSEQ : 0);
        errno = 0;
    }
    // Numbers are cut the same way: 254 zeros, then "12" on its own, so
    // two values.
    ASSERT_EQ(run(std::u16string(254, u'0') + u"12", &r, counted), -1);
    EXPECT_EQ(errno, EILSEQ);
    ASSERT_EQ(run(std::u16string(254, u'0') + u"+12", &r, counted), 0);
    EXPECT_EQ(r, 12u);
    eval_del(counted);
}

// ---- Failures ----------------------------------------------------------------

struct Failure {
    std::u16string text;
    int err;
    std::string first_line;
};

TEST_F(Eval, Failures) {
    const std::string lonely = ": operator '%c' without two operands";
    const std::string leftover = ": operands without an operator between them";
    const std::string empty = ": empty parentheses";
    const Failure cases[] = {
        {u"z", ENOENT, line(ENOENT, ": z")},
        {u"x+unknown*2", ENOENT, line(ENOENT, ": unknown")},
        {u"\u00e9t\u00e9+\u03b1", ENOENT, line(ENOENT, ": \xe9t\xe9")},
        {u"\u03b1\u00ff", ENOENT, line(ENOENT, ": \\u03B1\xff")},
        {u"(1", EILSEQ, line(EILSEQ)},
        {u"((1)", EILSEQ, line(EILSEQ)},
        {u"1)", EILSEQ, line(EILSEQ)},
        {u")", EILSEQ, line(EILSEQ)},
        {u"(1))+(2", EILSEQ, line(EILSEQ)},
        {u"-1", EILSEQ, line(EILSEQ, lonely.c_str(), '-')},
        {u"1+", EILSEQ, line(EILSEQ, lonely.c_str(), '+')},
        {u"*2", EILSEQ, line(EILSEQ, lonely.c_str(), '*')},
        {u"1++2", EILSEQ, line(EILSEQ, lonely.c_str(), '+')},
        {u"(|)", EILSEQ, line(EILSEQ, lonely.c_str(), '|')},
        {u"7/0", EDOM, line(EDOM, ": 7/0")},
        {u"1+9/(x-5)", EDOM, line(EDOM, ": 9/0")},
        {u"4/zero", EDOM, line(EDOM, ": 4/0")},
        {u"1 2", EILSEQ, line(EILSEQ, "%s", leftover.c_str())},
        {u"x y", EILSEQ, line(EILSEQ, "%s", leftover.c_str())},
        {u"(1)(2)", EILSEQ, line(EILSEQ, "%s", leftover.c_str())},
        {u"1+2 3*4", EILSEQ, line(EILSEQ, "%s", leftover.c_str())},
        {u"(1 2)", EILSEQ, line(EILSEQ, "%s", leftover.c_str())},
        // An empty pair anywhere but as the whole text stands for nothing
        // and would vanish beside an operand.
        {u"2*()3", EILSEQ, line(EILSEQ, "%s", empty.c_str())},
        {u"1+()2", EILSEQ, line(EILSEQ, "%s", empty.c_str())},
        {u"1()", EILSEQ, line(EILSEQ, "%s", empty.c_str())},
        {u"(1)()", EILSEQ, line(EILSEQ, "%s", empty.c_str())},
        {u"()3", EILSEQ, line(EILSEQ, "%s", empty.c_str())},
        {u"()+1", EILSEQ, line(EILSEQ, "%s", empty.c_str())},
        {u"() ()", EILSEQ, line(EILSEQ, "%s", empty.c_str())},
        {u"(())", EILSEQ, line(EILSEQ, "%s", empty.c_str())},
        {u"(( ))+1", EILSEQ, line(EILSEQ, "%s", empty.c_str())},
        {u"x*(y+())", EILSEQ, line(EILSEQ, "%s", empty.c_str())},
        // A number beyond 32 bits is refused, not read as the largest value.
        {u"4294967296", ERANGE, line(ERANGE, ": 4294967296")},
        {u"99999999999999999999+1", ERANGE, line(ERANGE, ": 99999999999999999999")},
        {u"1+0x100000000", ERANGE, line(ERANGE, ": 0x100000000")},
        {u"040000000000", ERANGE, line(ERANGE, ": 040000000000")},
    };
    for (const Failure &c : cases) {
        clear_lines();
        errno = 0;
        uint32_t r;
        EXPECT_EQ(run(c.text, &r), -1) << utf8(c.text);
        EXPECT_EQ(errno, c.err) << utf8(c.text);
        EXPECT_EQ(r, kUntouched) << utf8(c.text);
        // The failure's own line, then the empty line that passes it up.
        EXPECT_EQ(lines(), (std::vector<std::string>{c.first_line, ""})) << utf8(c.text);
    }
}

TEST_F(Eval, BadArguments) {
    const char16_t text[] = u"1+2";
    uint32_t r = kUntouched;
    EXPECT_EQ(eval_expression(nullptr, text, text + 3, &r), -1);
    EXPECT_EQ(eval_expression(ev, nullptr, text + 3, &r), -1);
    EXPECT_EQ(eval_expression(ev, text, text + 3, nullptr), -1);
    EXPECT_EQ(eval_expression(ev, text + 1, text, &r), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(r, kUntouched);
    EXPECT_EQ(lines(), std::vector<std::string>(4, line(EINVAL)));
    eval_del(nullptr);
}

TEST_F(Eval, NullLookupFailsEveryName) {
    eval *bare = eval_new(nullptr);
    ASSERT_NE(bare, nullptr);
    uint32_t r;
    EXPECT_EQ(run(u"1+x", &r, bare), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(r, kUntouched);
    EXPECT_EQ(lines(), (std::vector<std::string>{line(ENOENT, ": x"), ""}));
    EXPECT_EQ(run(u"0x10/4", &r, bare), 0);
    EXPECT_EQ(r, 4u);
    eval_del(bare);
}

// ---- Context and re-entry -------------------------------------------------------

// The names of an evaluator made by eval_new_ctx: a value per name, and
// definitions that are themselves expressions, evaluated from inside the
// lookup with the evaluator `inner` (the same one, or another).
struct Names {
    std::vector<std::pair<std::u16string, uint32_t>> values;
    std::vector<std::pair<std::u16string, std::u16string>> definitions;
    eval *inner = nullptr;
    std::vector<const void *> ctx_seen;
};

int lookup_ctx(void *ctx, const char16_t *name, uint32_t *value) {
    auto *n = static_cast<Names *>(ctx);
    n->ctx_seen.push_back(ctx);
    for (const auto &[k, v] : n->values) {
        if (k == name) {
            *value = v;
            return 0;
        }
    }
    for (const auto &[k, text] : n->definitions) {
        if (k == name) {
            return eval_expression(n->inner, text.data(), text.data() + text.size(), value);
        }
    }
    return -1;
}

TEST_F(Eval, LookupGetsItsContext) {
    Names names;
    names.values = {{u"w", 640}, {u"h", 480}};
    eval *with = eval_new_ctx(lookup_ctx, &names);
    ASSERT_NE(with, nullptr);
    uint32_t r;
    ASSERT_EQ(run(u"w*h+zz", &r, with), -1); // zz is unknown
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(names.ctx_seen, (std::vector<const void *>(3, &names)));
    names.values[0].second = 2;
    ASSERT_EQ(run(u"w*h", &r, with), 0);
    EXPECT_EQ(r, 960u);
    eval_del(with);
    // Without a lookup every name is unknown, whatever the context.
    eval *bare = eval_new_ctx(nullptr, &names);
    ASSERT_NE(bare, nullptr);
    clear_lines();
    EXPECT_EQ(run(u"w", &r, bare), -1);
    EXPECT_EQ(lines(), (std::vector<std::string>{line(ENOENT, ": w"), ""}));
    eval_del(bare);
}

TEST_F(Eval, ALookupMayEvaluateAgain) {
    Names names;
    names.values = {{u"b", 3}};
    // d nests deep enough to grow both piles while the outer evaluation
    // holds pending entries in them.
    const std::u16string deep = std::u16string(100, u'(') + u"b" + std::u16string(100, u')');
    // e holds as much as one evaluation may, on top of what is pending.
    const std::u16string full = std::u16string(4095, u'(') + u"b" + std::u16string(4095, u')');
    names.definitions = {{u"a", u"(b+1)*2"}, {u"c", u"a+a*b"}, {u"d", u"1+" + deep},
                         {u"e", full}, {u"f", u"(" + full + u")"}};
    eval *other = eval_new_ctx(lookup_ctx, &names);
    eval *self = eval_new_ctx(lookup_ctx, &names);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(self, nullptr);
    for (eval *inner : {other, self}) {
        names.inner = inner;
        uint32_t r;
        // The outer evaluation is half done when the inner ones run.
        ASSERT_EQ(run(u"100-(a+1)*(b)", &r, self), 0);
        EXPECT_EQ(r, 73u);
        ASSERT_EQ(run(u"1+c*(2-1)", &r, self), 0); // c: 8+8*3, through a
        EXPECT_EQ(r, 33u);
        std::u16string pending; // 40 values and 80 operators pending at d
        for (int i = 0; i < 40; ++i) {
            pending += u"1+(";
        }
        ASSERT_EQ(run(pending + u"d" + std::u16string(40, u')'), &r, self), 0);
        EXPECT_EQ(r, 44u);
        ASSERT_EQ(run(u"7*(1+e)", &r, self), 0);
        EXPECT_EQ(r, 28u);
        EXPECT_TRUE(lines().empty());
        ASSERT_EQ(run(u"7*(1+f)", &r, self), -1);
        EXPECT_EQ(lines().front(), line(ERANGE, ": more than 4095 pending operators and parentheses"));
        clear_lines();
    }
    eval_del(other);
    eval_del(self);
}

// A name that stands for itself: the nesting stops at 256 evaluations, and
// each passes the failure up.
TEST_F(Eval, ACycleOfDefinitionsFails) {
    Names names;
    names.definitions = {{u"a", u"b+1"}, {u"b", u"2*a"}};
    eval *ev_cycle = eval_new_ctx(lookup_ctx, &names);
    ASSERT_NE(ev_cycle, nullptr);
    names.inner = ev_cycle;
    uint32_t r;
    ASSERT_EQ(run(u"a", &r, ev_cycle), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(r, kUntouched);
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines().front(), line(ELOOP, ": evaluations nested 256 deep"));
    EXPECT_EQ(lines().back(), "");
    // The evaluator is whole afterwards.
    clear_lines();
    names.definitions.clear();
    names.values = {{u"a", 5}};
    ASSERT_EQ(run(u"a*2", &r, ev_cycle), 0);
    EXPECT_EQ(r, 10u);
    eval_del(ev_cycle);
}

// ---- Every evaluation starts afresh -------------------------------------------// ---- Every evaluation starts afresh -------------------------------------------

TEST_F(Eval, AFailureDoesNotReachTheNextExpression) {
    // Each leaves something pending at its failure: an open parenthesis,
    // an operator, values side by side.
    const std::u16string failing[] = {u"(1", u"3*(7/0", u"1 2", u"x+unknown"};
    for (const auto &text : failing) {
        uint32_t r;
        ASSERT_EQ(run(text, &r), -1) << utf8(text);
        clear_lines();
        // Were the 1 and 2 of "1 2" still there, "*2" would leave 1 and 4;
        // were the "(" of "(1" there, "2" would fail.
        EXPECT_EQ(run(u"*2", &r), -1);
        EXPECT_EQ(errno, EILSEQ);
        EXPECT_EQ(run(u"2", &r), 0);
        EXPECT_EQ(r, 2u);
        EXPECT_EQ(run(u"1+1", &r), 0);
        EXPECT_EQ(r, 2u);
    }
}

// A callback that knows every name but writes no value.
int silent_lookup(const char16_t *, uint32_t *) { return 0; }

TEST_F(Eval, ASilentLookupGivesZero) {
    eval *quiet = eval_new(silent_lookup);
    ASSERT_NE(quiet, nullptr);
    uint32_t r = 0;
    ASSERT_EQ(run(u"123", &r, quiet), 0);
    ASSERT_EQ(run(u"x", &r, quiet), 0);
    EXPECT_EQ(r, 0u);
    eval_del(quiet);
}

TEST_F(Eval, TenMillionExpressions) {
    // Mostly good ones; now and then one that fails and leaves "(" behind.
    const std::u16string good[] = {u"1+2", u"6*y"}, bad = u"(x";
    const uint32_t expected[] = {3, 42};
    unsigned wrong = 0;
    for (uint32_t i = 0; i < 10000000; ++i) {
        uint32_t r = kUntouched;
        if (i % 1000 == 999) {
            if (eval_expression(ev, bad.data(), bad.data() + bad.size(), &r) != -1 ||
                r != kUntouched) {
                ++wrong;
            }
            clear_lines();
            continue;
        }
        const std::u16string &t = good[i & 1];
        if (eval_expression(ev, t.data(), t.data() + t.size(), &r) != 0 || r != expected[i & 1]) {
            ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// ---- Limits --------------------------------------------------------------------

TEST_F(Eval, PilesHold4096Entries) {
    const std::string deep_line = line(ERANGE, ": more than 4095 pending operators and parentheses");
    const std::string many_line = line(ERANGE, ": more than 4096 pending values");
    uint32_t r;
    // The marker and 4095 open parentheses fill the operators.
    const std::u16string deep = std::u16string(4095, u'(') + u"7" + std::u16string(4095, u')');
    ASSERT_EQ(run(deep, &r), 0);
    EXPECT_EQ(r, 7u);
    EXPECT_EQ(run(u"(" + deep + u")", &r), -1);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(r, kUntouched);
    EXPECT_EQ(lines(), (std::vector<std::string>{deep_line, ""}));

    clear_lines();
    std::u16string many;
    for (int i = 0; i < 4095; ++i) {
        many += u"1 ";
    }
    // The 5 is the 4096th value: it fits, and the values side by side then
    // fail the end (not the push).
    ASSERT_EQ(run(many + u"+5", &r), -1);
    EXPECT_EQ(errno, EILSEQ);
    clear_lines();
    EXPECT_EQ(run(many + u"1 1", &r), -1);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(lines(), (std::vector<std::string>{many_line, ""}));

    clear_lines();
    EXPECT_EQ(run(u"1+1", &r), 0);
    EXPECT_EQ(r, 2u);
}

TEST_F(Eval, TheLengthOfAnExpressionIsNotLimited) {
    // Three million tokens, few pending at any time.
    std::u16string sum = u"1";
    for (int i = 0; i < 1500000; ++i) {
        sum += u"+1";
    }
    uint32_t r;
    ASSERT_EQ(run(sum, &r), 0);
    EXPECT_EQ(r, 1500001u);
    EXPECT_TRUE(lines().empty());
}

// ---- Allocation failures ------------------------------------------------------

TEST_F(Eval, NewFailsCleanly) {
    kbtest::alloc_sweep([&] {
        clear_lines();
        eval *made = eval_new(lookup);
        if (made == nullptr) {
            EXPECT_EQ(errno, ENOMEM);
            ASSERT_FALSE(lines().empty());
            EXPECT_EQ(lines().front(), line(ENOMEM));
            return;
        }
        uint32_t r;
        EXPECT_EQ(run(u"x+1", &r, made), 0);
        EXPECT_EQ(r, 6u);
        eval_del(made);
    });
}

TEST_F(Eval, GrowthFailsCleanly) {
    // Deep enough to grow both piles twice over.
    // "2+(2+(...(1)...))": 41 pending values, 81 pending operators.
    std::u16string text;
    for (int i = 0; i < 40; ++i) {
        text += u"2+(";
    }
    text += u"1" + std::u16string(40, u')');
    unsigned failed = kbtest::alloc_sweep([&] {
        clear_lines();
        eval *fresh = eval_new(lookup);
        if (fresh == nullptr) {
            return;
        }
        uint32_t r;
        if (run(text, &r, fresh) == 0) {
            EXPECT_EQ(r, 81u);
        } else {
            EXPECT_EQ(errno, ENOMEM);
            EXPECT_EQ(r, kUntouched);
            ASSERT_EQ(lines().size(), 2u);
            EXPECT_EQ(lines().back(), "");
            // The same evaluator recovers once memory is back.
            kbtest::alloc_disarm();
            EXPECT_EQ(run(text, &r, fresh), 0);
            EXPECT_EQ(r, 81u);
        }
        eval_del(fresh);
    });
    EXPECT_GT(failed, 3u);
}

// ---- Against a reference evaluator --------------------------------------------

// A recursive-descent evaluator of the same grammar: three left-associative
// levels (| & ^, then + -, then * /), parentheses, numbers in three bases
// saturating at 32 bits, and the names that lookup knows. Division by zero
// gives no value.
class Reference {
public:
    explicit Reference(const std::u16string &text) : s_(text) {}

    std::optional<uint32_t> value() {
        auto v = level(0);
        skip();
        return at_ == s_.size() ? v : std::nullopt;
    }

private:
    void skip() {
        while (at_ < s_.size() && (s_[at_] == u' ' || (s_[at_] >= u'\t' && s_[at_] <= u'\r'))) {
            ++at_;
        }
    }
    char16_t peek() {
        skip();
        return at_ < s_.size() ? s_[at_] : 0;
    }
    static bool in_level(int lv, char16_t c) {
        static const std::u16string ops[] = {u"|&^", u"+-", u"*/"};
        return c != 0 && ops[lv].find(c) != std::u16string::npos;
    }
    std::optional<uint32_t> level(int lv) {
        if (lv == 3) {
            return primary();
        }
        auto left = level(lv + 1);
        while (left && in_level(lv, peek())) {
            const char16_t op = s_[at_++];
            auto right = level(lv + 1);
            if (!right) {
                return std::nullopt;
            }
            const uint32_t a = *left, b = *right;
            switch (op) {
            case u'|': left = a | b; break;
            case u'&': left = a & b; break;
            case u'^': left = a ^ b; break;
            case u'+': left = a + b; break;
            case u'-': left = a - b; break;
            case u'*': left = a * b; break;
            default:
                if (b == 0) {
                    return std::nullopt;
                }
                left = a / b;
            }
        }
        return left;
    }
    std::optional<uint32_t> primary() {
        const char16_t c = peek();
        if (c == u'(') {
            ++at_;
            auto v = level(0);
            if (peek() != u')') {
                return std::nullopt;
            }
            ++at_;
            return v;
        }
        if (c >= u'0' && c <= u'9') {
            return number();
        }
        std::u16string name;
        while (at_ < s_.size() && ((s_[at_] >= u'a' && s_[at_] <= u'z') || s_[at_] == u'_')) {
            name += s_[at_++];
        }
        uint32_t v;
        if (name.empty() || lookup(name.c_str(), &v) == -1) {
            return std::nullopt;
        }
        return v;
    }
    std::optional<uint32_t> number() {
        uint64_t base = 10;
        if (s_[at_] == u'0' && at_ + 1 < s_.size() && (s_[at_ + 1] | 0x20) == u'x') {
            base = 16;
            at_ += 2;
        } else if (s_[at_] == u'0') {
            base = 8;
        }
        uint64_t v = 0;
        for (; at_ < s_.size(); ++at_) {
            const char16_t c = s_[at_] | 0x20;
            const uint64_t d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : 99;
            if (d >= base) {
                break;
            }
            v = std::min<uint64_t>(v * base + d, 0x100000000);
        }
        return static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFF));
    }

    const std::u16string &s_;
    size_t at_ = 0;
};

// Generates well-formed expressions: numbers in decimal, hexadecimal and
// octal (small ones often, so that divisions by zero occur, and some beyond
// 32 bits), known names, white space of every kind, nested parentheses.
class Generator {
public:
    explicit Generator(uint32_t seed) : rng_(seed) {}

    std::u16string expression(int depth) {
        std::u16string out;
        const int terms = pick(1, 4);
        for (int i = 0; i < terms; ++i) {
            if (i > 0) {
                out += space();
                out += u"|&^+-*/"[pick(0, 6)];
                out += space();
            }
            out += term(depth);
        }
        return out;
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    std::u16string space() {
        static const char16_t *const spaces[] = {u"", u"", u"", u" ", u"  ", u"\t", u"\n ", u"\r\v\f"};
        return spaces[pick(0, 7)];
    }

    std::u16string term(int depth) {
        if (depth > 0 && pick(0, 2) == 0) {
            return u"(" + space() + expression(depth - 1) + space() + u")";
        }
        return atom();
    }

    std::u16string atom() {
        static const char16_t *const names[] = {u"x", u"y", u"zero", u"big", u"mid"};
        uint64_t v;
        switch (pick(0, 3)) {
        case 0: v = static_cast<uint64_t>(pick(0, 9)); break;
        case 1: v = static_cast<uint64_t>(pick(0, 1000)); break;
        case 2: v = std::uniform_int_distribution<uint64_t>(0, 0xFFFFFFFF)(rng_); break;
        // Numbers beyond 32 bits fail with ERANGE (see Failures); the
        // generated text stays within them.
        default: v = std::uniform_int_distribution<uint64_t>(0x10000, 0xFFFFFFFF)(rng_); break;
        }
        char buf[32];
        switch (pick(0, 5)) {
        case 0: return ascii(buf, snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v)));
        case 1: return ascii(buf, snprintf(buf, sizeof buf, "0X%llX", static_cast<unsigned long long>(v)));
        case 2: return ascii(buf, snprintf(buf, sizeof buf, "0%llo", static_cast<unsigned long long>(v)));
        case 3: return names[pick(0, 4)];
        default: return ascii(buf, snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v)));
        }
    }

    static std::u16string ascii(const char *s, int n) { return std::u16string(s, s + n); }

    std::mt19937 rng_;
};

TEST_F(Eval, AgreesWithAReferenceEvaluator) {
    Generator gen(20240611);
    unsigned values = 0, divisions_by_zero = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::u16string text = gen.expression(i % 6);
        const std::optional<uint32_t> expected = Reference(text).value();
        uint32_t r;
        errno = 0;
        const int rc = run(text, &r);
        if (expected) {
            ++values;
            ASSERT_EQ(rc, 0) << utf8(text);
            ASSERT_EQ(r, *expected) << utf8(text);
        } else {
            // Generated text is well-formed: only a division by zero fails.
            ++divisions_by_zero;
            ASSERT_EQ(rc, -1) << utf8(text);
            ASSERT_EQ(errno, EDOM) << utf8(text);
        }
    }
    // Both outcomes are exercised.
    EXPECT_GT(values, 3000u);
    EXPECT_GT(divisions_by_zero, 20u);
}

} // namespace
