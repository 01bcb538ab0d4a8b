// The evaluator over callables: captures, two evaluators one inside the
// other's lookup, re-entry, failures and exceptions of the lookup.
#include <cerrno>
#include <map>
#include <stdexcept>
#include <string>

#include "quiet.h"

namespace {

using kbcpp::Quiet;
using Eval = Quiet;

TEST_F(Eval, NamesFromACapturingLambda) {
    std::map<std::u16string, uint32_t> vars{{u"w", 640}, {u"h", 480}};
    kitbag::evaluator ev([&](std::u16string_view name) -> std::optional<uint32_t> {
        auto it = vars.find(std::u16string(name));
        if (it == vars.end()) {
            return std::nullopt;
        }
        return it->second;
    });
    EXPECT_EQ(ev(u"w * h"), 307200u);
    vars[u"w"] = 2;
    EXPECT_EQ(ev("w * h"), 960u); // the lambda sees the map as it is now
    EXPECT_EQ(ev("(0x10 + 010) / 3"), 8u);
    EXPECT_EQ(ev("7 - 9"), 4294967294u);
}

// Each evaluator gets its own names, also when one evaluates from inside
// the other's lookup.
TEST_F(Eval, TwoEvaluatorsOneNestedInTheOther) {
    kitbag::evaluator inner([](std::u16string_view name) -> std::optional<uint32_t> {
        if (name == u"x") {
            return 100;
        }
        return std::nullopt;
    });
    std::u16string outer_saw;
    kitbag::evaluator outer([&](std::u16string_view name) -> std::optional<uint32_t> {
        outer_saw += name;
        if (name == u"y") {
            return inner("x + 1"); // evaluates with the other evaluator
        }
        if (name == u"x") {
            return 5;
        }
        return std::nullopt;
    });
    EXPECT_EQ(outer("x * y"), 505u); // outer's x is 5, inner's is 100
    EXPECT_EQ(outer_saw, u"xy");
    EXPECT_EQ(inner("x"), 100u);
    auto r = inner.try_eval("y");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().value(), ENOENT);
}

// A lookup may evaluate with its own evaluator: names defined by other
// expressions, nested as deep as the definitions go.
TEST_F(Eval, ALookupMayEvaluateWithItsOwnEvaluator) {
    std::map<std::u16string, std::string> defs{
        {u"a", "b * 2"}, {u"b", "c + 1"}, {u"c", "3"}, {u"bad", "nosuch + 1"}, {u"boom", "d"}};
    kitbag::evaluator *self = nullptr;
    kitbag::evaluator ev([&](std::u16string_view name) -> std::optional<uint32_t> {
        if (name == u"d") {
            throw std::runtime_error("no d");
        }
        auto it = defs.find(std::u16string(name));
        if (it == defs.end()) {
            return std::nullopt;
        }
        auto r = self->try_eval(it->second);
        if (!r) {
            return std::nullopt;
        }
        return *r;
    });
    self = &ev;
    EXPECT_EQ(ev("a + 1"), 9u);       // a is (3 + 1) * 2
    EXPECT_EQ(ev("(a - b) * c"), 12u); // the outer evaluation resumes each time
    auto r = ev.try_eval("1 + bad");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().value(), ENOENT);
    // An exception from deep inside comes out of the outermost call.
    EXPECT_THROW(ev("1 + boom"), std::runtime_error);
    EXPECT_EQ(ev("c * 2"), 6u); // usable afterwards
    // A moved evaluator keeps its names.
    kitbag::evaluator moved = std::move(ev);
    self = &moved;
    EXPECT_EQ(moved("a"), 8u);
}

TEST_F(Eval, Failures) {
    kitbag::evaluator ev([](std::u16string_view) { return std::optional<uint32_t>(); });
    const struct {
        const char *expr;
        int err;
    } cases[] = {
        {"unknown + 1", ENOENT}, {"1 / 0", EDOM}, {"(1 + 2", EILSEQ},
        {"1 +", EILSEQ},         {"1 2", EILSEQ},
    };
    for (const auto &c : cases) {
        auto r = ev.try_eval(c.expr);
        ASSERT_FALSE(r) << c.expr;
        EXPECT_EQ(r.error().value(), c.err) << c.expr;
        EXPECT_FALSE(r.error().reports().empty()) << c.expr;
    }
    EXPECT_EQ(ev(""), 0u);
    EXPECT_EQ(ev(std::u16string_view(u"1+2\0+5", 6)), 3u); // up to the first NUL
}

TEST_F(Eval, AnExceptionOfTheLookupComesOut) {
    kitbag::evaluator ev([](std::u16string_view name) -> std::optional<uint32_t> {
        if (name == u"boom") {
            throw std::runtime_error("lookup failed");
        }
        return 1;
    });
    EXPECT_THROW(ev("1 + boom * a"), std::runtime_error);
    EXPECT_EQ(ev("a + a"), 2u);
    kitbag::evaluator moved = std::move(ev);
    EXPECT_EQ(moved("a"), 1u);
    auto r = ev.try_eval("1");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().value(), EINVAL);
}

} // namespace
