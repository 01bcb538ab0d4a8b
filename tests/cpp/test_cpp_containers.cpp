// The typed containers: ownership through the deleter, walks, moves and the
// failures of the C calls as errors.
#include <cerrno>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "quiet.h"

namespace {

using kbcpp::Quiet;
using Containers = Quiet;

// Counts the elements it releases.
int released = 0;
// Stands in for the default deleter so that tests can count releases exactly. A unique_ptr does
// not call its deleter for null, so empty results add nothing. The counter is shared by the tests,
// and each one that reads it sets it to 0 first.
struct counting_delete {
    void operator()(std::string *s) const {
        ++released;
        delete s;
    }
};
using str_ptr = std::unique_ptr<std::string, counting_delete>;
str_ptr S(const char *s) { return str_ptr(new std::string(s)); }

// Concatenates in walk order, so one string comparison checks both the elements and their order;
// the const reference makes it use the const iterators.
template <class C> std::string joined(const C &c) {
    std::string out;
    for (const auto &s : c) {
        out += s;
    }
    return out;
}

TEST_F(Containers, ListOwnsWalksAndGivesBack) {
    released = 0;
    {
        kitbag::list<std::string, counting_delete> l;
        l.push_back(S("b"));
        l.insert(0, S("a"));
        l.push_back(S("c"));
        EXPECT_EQ(joined(l), "abc");
        EXPECT_EQ(joined(static_cast<const decltype(l) &>(l)), "abc");
        EXPECT_EQ(l.size(), 3u);
        EXPECT_EQ(*l.front(), "a");
        EXPECT_EQ(*l.back(), "c");
        EXPECT_EQ(l.at(1), "b");

        // Removal hands ownership to b, which lives until the inner scope ends, so this element is
        // not yet counted as released.
        str_ptr b = l.remove(1);
        EXPECT_EQ(*b, "b");
        EXPECT_EQ(l.remove(9), nullptr);
        EXPECT_EQ(*l.pop_back(), "c");
        std::string *a = l.front();
        // The temporary returned by take owns the string until the end of the statement and then
        // deletes it; from there on, a dangles.
        EXPECT_EQ(l.take(a).get(), a);
        EXPECT_TRUE(l.empty());
        EXPECT_EQ(l.pop_back(), nullptr);
        EXPECT_EQ(released, 2); // the c popped and the a taken

        l.push_back(S("x"));
        l.push_back(S("y"));
        l.clear();
        EXPECT_EQ(released, 4);
        l.push_back(S("z"));
    }
    EXPECT_EQ(released, 6); // b, and z with the list
}

TEST_F(Containers, ListFailuresLeaveTheElementWithTheCaller) {
    kitbag::list<std::string> l(1);
    l.push_back(std::make_unique<std::string>("one"));
    auto two = std::make_unique<std::string>("two");
    try {
        // The capacity is 1 and already used. The move only offers the pointer: a refused push
        // must not take it, which is why two can be examined after the catch.
        l.push_back(std::move(two));
        FAIL();
    } catch (const kitbag::error &e) {
        EXPECT_EQ(e.code().value(), ERANGE);
        EXPECT_EQ(e.reports().size(), 1u);
    }
    ASSERT_NE(two, nullptr); // still the caller's
    EXPECT_EQ(*two, "two");

    struct Case {
        const char *what;
        // The calls run while the array is initialized, so each result is already stored when the
        // loop below compares it. The second row offers two again, to a temporary empty list where
        // index 1 is past the end.
        kitbag::result<void> got;
        int err;
    } cases[] = {
        {"null element", l.try_push_back(nullptr), EINVAL},
        {"insert past the end", kitbag::list<std::string>().try_insert(1, std::move(two)), ERANGE},
    };
    for (const Case &c : cases) {
        ASSERT_FALSE(c.got) << c.what;
        EXPECT_EQ(c.got.error().value(), c.err) << c.what;
    }
    EXPECT_NE(two, nullptr);
    EXPECT_THROW(l.at(1), kitbag::error);
}

TEST_F(Containers, AMovedFromHandleIsEmptyAndFailsCleanly) {
    kitbag::list<int> a;
    a.emplace_back(1);
    kitbag::list<int> b = std::move(a);
    EXPECT_EQ(b.size(), 1u);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.begin(), a.end());
    auto r = a.try_push_back(std::make_unique<int>(2));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().value(), EINVAL);

    // After release the raw list belongs to nobody until adopt wraps it again; without that step
    // it would leak.
    linkedlist *raw = b.release();
    EXPECT_EQ(linkedlist_size(raw), 1u);
    auto c = kitbag::list<int>::adopt(raw);
    EXPECT_EQ(c.get(), raw);
    EXPECT_EQ(*c.front(), 1);
}

TEST_F(Containers, StackPushesPopsAndWalksBottomUp) {
    released = 0;
    kitbag::stack<std::string, counting_delete> s(2);
    s.push(S("a"));
    s.push(S("b"));
    EXPECT_EQ(joined(s), "ab");
    EXPECT_EQ(*s.top(), "b");
    EXPECT_EQ(s.at(0), "a");
    // The temporary holding c still owns it after the refusal and deletes it at the end of this
    // statement, which accounts for the single release.
    auto full = s.try_push(S("c"));
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().value(), ERANGE);
    EXPECT_EQ(released, 1); // the refused c, with its pointer
    EXPECT_EQ(*s.pop(), "b");
    EXPECT_EQ(*s.pop(), "a");
    EXPECT_EQ(s.pop(), nullptr);
    EXPECT_EQ(s.top(), nullptr);
    EXPECT_THROW(s.at(0), kitbag::error);
}

// Walks longer than one batch of the iterators, and copies of an iterator
// that go on on their own.
TEST_F(Containers, WalksAcrossBatches) {
    kitbag::list<int> l;
    kitbag::stack<int> s;
    std::vector<int> want;
    // Each value equals its position, so a value read through an iterator tells where that
    // iterator stands.
    for (int i = 0; i < 100; ++i) {
        l.push_back(std::make_unique<int>(i));
        s.push(std::make_unique<int>(i));
        want.push_back(i);
    }
    EXPECT_EQ(std::vector<int>(l.begin(), l.end()), want);
    EXPECT_EQ(std::vector<int>(s.begin(), s.end()), want);
    EXPECT_EQ(std::distance(l.begin(), l.end()), 100);
    auto it = l.begin();
    std::advance(it, 31);
    // The postfix increment returns the old position: copy stays at 31 while it moves to 32.
    // Advancing one must not disturb the other, even though both came from the same walk.
    auto copy = it++;
    EXPECT_EQ(*copy, 31);
    EXPECT_EQ(*it, 32);
    EXPECT_EQ(*++copy, 32); // the copy reads on from its own position
    EXPECT_TRUE(copy == it);
    EXPECT_EQ(*std::next(copy, 40), 72);
    // The two iterators come from different empty lists and must still compare equal as end
    // positions.
    EXPECT_EQ(kitbag::list<int>().begin(), kitbag::list<int>().end());
}

TEST_F(Containers, HashMapKeysAreComparedNotJustHashed) {
    // A hash that puts every key in one bucket: the comparison tells them
    // apart.
    struct one_bucket {
        static uint32_t hash(const std::string &) { return 7; }
        static bool equal(const std::string &a, const std::string &b) { return a == b; }
    };
    // The default deleters are spelled out only to reach the last template parameter, which
    // supplies the hash and the comparison.
    kitbag::hash_map<std::string, int, std::default_delete<std::string>, std::default_delete<int>,
                     one_bucket>
        m(8);
    m.emplace("a", 1);
    m.emplace("b", 2);
    m.emplace("a", 3); // replaces
    EXPECT_EQ(m.size(), 2u);
    EXPECT_EQ(*m.find("a"), 3);
    EXPECT_EQ(*m.find("b"), 2);
    EXPECT_EQ(m.find("c"), nullptr);
    EXPECT_FALSE(m.contains("c"));

    int sum = 0;
    std::string keys;
    for (auto [k, v] : m) {
        keys += k;
        sum += v;
    }
    EXPECT_EQ(sum, 5);
    EXPECT_EQ(keys.size(), 2u);

    auto v = m.remove("a");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, 3);
    EXPECT_EQ(m.remove("a"), nullptr);
    EXPECT_EQ(m.size(), 1u);
}

TEST_F(Containers, HashMapReplacingAndFullBuckets) {
    released = 0;
    {
        // One bucket, with growth turned off, so a second key has nowhere to go.
        kitbag::hash_map<int, std::string, std::default_delete<int>, counting_delete> m(1, false);
        m.put(std::make_unique<int>(1), S("one"));
        m.put(std::make_unique<int>(1), S("uno")); // the old value goes
        EXPECT_EQ(released, 1);
        EXPECT_EQ(*m.find(1), "uno");
        // One bucket of one entry: a second key does not fit.
        auto k = std::make_unique<int>(2);
        auto d = S("two");
        // As with the list, a refused put leaves both pointers with the caller, so k and d are
        // still set after the moves.
        auto r = m.try_put(std::move(k), std::move(d));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().value(), ERANGE);
        EXPECT_NE(k, nullptr);
        EXPECT_NE(d, nullptr);
        EXPECT_EQ(*m.find(1), "uno");
    }
    // One release for the replaced "one", one for "two", which d still owned, and one for "uno",
    // deleted with the map.
    EXPECT_EQ(released, 3);
    using int_map = kitbag::hash_map<int, int>;
    EXPECT_THROW(int_map(0, false), kitbag::error);
}

TEST_F(Containers, HashMapGrowsByDefaultAndClears) {
    // A fixed map of 101 buckets refuses a key past 101 in one bucket; the
    // default map grows past any such count.
    released = 0;
    kitbag::hash_map<int, std::string, std::default_delete<int>, counting_delete> m;
    // 20000 keys are more than 101 * 101 = 10201, so in a fixed map of that size some bucket would
    // overflow however the keys were spread.
    for (int i = 0; i < 20000; ++i) {
        m.put(std::make_unique<int>(i), S("v"));
    }
    EXPECT_EQ(m.size(), 20000u);
    EXPECT_EQ(*m.find(19999), "v");
    EXPECT_EQ(m.find(20000), nullptr);
    m.clear();
    EXPECT_EQ(released, 20000);
    EXPECT_TRUE(m.empty());
    m.emplace(1, "one");
    EXPECT_EQ(*m.find(1), "one");
}

TEST_F(Containers, HashMapWalkGivesEveryEntryEvenAKeyNotEqualToItself) {
    // NaN is no key that a lookup can find again: the walk must hand out
    // the value it walked to, not look it up.
    kitbag::hash_map<double, std::string> m;
    m.emplace(1.0, "one");
    m.emplace(std::nan(""), "nan");
    // NaN compares unequal even to itself, so the lookup fails although the entry is present.
    EXPECT_EQ(m.find(std::nan("")), nullptr);
    std::string values;
    int nans = 0;
    for (auto [k, v] : m) {
        values += v;
        nans += std::isnan(k) ? 1 : 0;
    }
    EXPECT_EQ(nans, 1);
    // Both three-letter values must appear, in either order; a walk that looked values up again
    // would have none for the NaN key.
    EXPECT_EQ(values.size(), 6u);
    EXPECT_NE(values.find("nan"), std::string::npos);
    EXPECT_NE(values.find("one"), std::string::npos);
}

TEST_F(Containers, VarrayElementsAreZeroAndStay) {
    struct point {
        int x, y;
    };
    kitbag::varray<point> v;
    point &p = v[1000];
    EXPECT_EQ(p.x, 0);
    p.x = 5;
    // A second access gives the same address, so a reference such as p stays usable until its
    // element is released.
    EXPECT_EQ(&v[1000], &p);
    EXPECT_EQ(v.at(1000).x, 5);
    auto past = v.try_at(kitbag::varray<point>::max_index + 1);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().value(), ERANGE);
    EXPECT_TRUE(past.error().reports().empty()); // the array reports nothing

    size_t n = 0;
    for (point &q : v) {
        // The walk also passes elements that were never written; these are zero, so only the one
        // at index 1000 counts.
        n += q.x == 5;
    }
    EXPECT_EQ(n, 1u);
    // This ends the life of the element behind p. The walk is then empty, and the next access to
    // index 1000 makes a fresh zero element.
    v.release_from(0);
    EXPECT_EQ(v.begin(), v.end());
    EXPECT_EQ(v[1000].x, 0);
}

TEST_F(Containers, PoolReusesTheLowestFreeObject) {
    int made = 0;
    // The factory numbers its objects through the captured counter, so the values 1 and 2 show how
    // often it ran.
    kitbag::pool<int> p(2, [&] { return std::make_unique<int>(++made); });
    int &a = p.acquire();
    int &b = p.acquire();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    auto none = p.try_acquire();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().value(), ERANGE);
    p.give_back(a);
    EXPECT_EQ(&p.acquire(), &a);
    EXPECT_EQ(p.size(), 2u);
    EXPECT_EQ(p.unused(), 0u);
    // An object the pool did not hand out is refused, even though its type fits.
    int stranger = 0;
    auto r = p.try_give_back(stranger);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().value(), EINVAL);
    int sum = 0;
    for (int &o : p) {
        sum += o;
    }
    // 1 + 2 = 3: the reacquired object is the first one again, not a third from the factory.
    EXPECT_EQ(sum, 3);
}

TEST_F(Containers, PoolFactoryFailures) {
    // A factory that returns null is reported as ENOMEM, even with room left in the pool.
    kitbag::pool<int> none(4, [] { return std::unique_ptr<int>(); });
    auto r = none.try_acquire();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().value(), ENOMEM);

    // The return type is written out because a body that only throws would be deduced as void. The
    // exception must pass through acquire with its type intact, and the failed attempt must not
    // count in size.
    kitbag::pool<int> throws(4, []() -> std::unique_ptr<int> { throw std::runtime_error("no"); });
    EXPECT_THROW(throws.acquire(), std::runtime_error);
    EXPECT_EQ(throws.size(), 0u);
}

} // namespace
