// The stack: growth, shrinking, reads by position, walks and failures.
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kitbag/hashmap.h>
#include <kitbag/pool.h>
#include <kitbag/stack.h>

#include "stack_internal.h"
#include "support/alloc_fail.h"
#include "support/capture.h"

namespace {

using kbtest::line;

// Turns a small number into a distinct pointer value that is only compared, never dereferenced.
// P(0) is null, so make counts from 1.
void *P(uintptr_t i) { return reinterpret_cast<void *>(i); }

class Stack : public kbtest::Capture {
protected:
    void TearDown() override {
        // The elements are made-up pointers, so they are dropped without a dispose function. s may
        // be null here, when a test has already deleted its stack.
        stack_del(s, nullptr);
        Capture::TearDown();
    }
    // Pushes P(1) to P(n), so position i holds P(i + 1) and the top is P(n). It overwrites s, so a
    // test that calls it again must delete the earlier stack first.
    void make(uint32_t max, uint32_t n) {
        s = stack_new(max);
        ASSERT_NE(s, nullptr);
        for (uint32_t i = 1; i <= n; ++i) {
            ASSERT_EQ(stack_push(s, P(i)), 0);
        }
    }
    stack *s = nullptr;
};

TEST_F(Stack, GrowthByMaximum) {
    struct Case {
        uint32_t max;
        std::vector<uint32_t> capacities; // after 1, 33, 65, ... pushes
        uint32_t stored_max;
    };
    // Capacity starts at 32, or at the maximum if that is smaller, and doubles up to the maximum.
    // With 100 the step after 64 would be 128 and is cut to 100. A maximum of 0 is stored as
    // 0x7FFFFFFF.
    const Case cases[] = {
        {0, {32, 64, 128}, 0x7FFFFFFF},
        {100, {32, 64, 100}, 100},
        {10, {10}, 10},
        {64, {32, 64}, 64},
    };
    for (const Case &c : cases) {
        s = stack_new(c.max);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->max, c.stored_max);
        std::vector<uint32_t> seen;
        for (uint32_t i = 0; i < c.capacities.back(); ++i) {
            if (s->sp == s->size && s->size == s->max) {
                break;
            }
            ASSERT_EQ(stack_push(s, P(i)), 0);
            // Records a capacity only when it changes. With a maximum of 100, pushes 1, 33 and 65
            // add 32, 64 and 100.
            if (seen.empty() || seen.back() != s->size) {
                seen.push_back(s->size);
            }
        }
        EXPECT_EQ(seen, c.capacities) << "max " << c.max;
        stack_del(s, nullptr);
        s = nullptr;
    }
}

TEST_F(Stack, PushBeyondMaxFails) {
    // 10 is full in its first array, while 100 is full only after growing, so the limit is checked
    // on both paths.
    for (uint32_t max : {10u, 100u}) {
        make(max, max);
        clear_lines();
        EXPECT_EQ(stack_push(s, P(1)), -1);
        EXPECT_EQ(errno, ERANGE);
        EXPECT_EQ(lines(), std::vector<std::string>{line(ERANGE, ": size=%u,max=%u", max, max)});
        EXPECT_EQ(stack_size(s), max);
        stack_del(s, nullptr);
        s = nullptr;
    }
    EXPECT_EQ(stack_push(nullptr, P(1)), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines().back(), line(EINVAL, ": s=NULL"));
}

TEST_F(Stack, ShrinksBelowAQuarterFromCapacity128) {
    // Capacity 256: popping with 64 held keeps it; with 63 held it halves.
    make(0, 129);
    ASSERT_EQ(s->size, 256u);
    // The 129 pushes grew the array to 256. The last pop of this loop starts with 65 held, which
    // is still above a quarter.
    while (s->sp > 64) {
        stack_pop(s);
    }
    EXPECT_EQ(s->size, 256u);
    EXPECT_EQ(stack_pop(s), P(64)); // 64 held before: no shrink
    EXPECT_EQ(s->size, 256u);
    EXPECT_EQ(stack_pop(s), P(63)); // 63 held: shrinks to 128 first
    EXPECT_EQ(s->size, 128u);
    EXPECT_EQ(s->sp, 62u);
    // A quarter of 128 is 32, and the last pop here starts with exactly 32 held, so the capacity
    // stays.
    while (s->sp > 31) {
        stack_pop(s);
    }
    EXPECT_EQ(s->size, 128u);
    stack_pop(s); // 31 held of 128
    EXPECT_EQ(s->size, 64u);
    while (!stack_is_empty(s)) {
        stack_pop(s);
    }
    EXPECT_EQ(s->size, 64u); // 64 never shrinks
}

TEST_F(Stack, ReadsByPosition) {
    make(0, 5);
    EXPECT_EQ(stack_get(s, 0), P(1));
    // Positions count from the bottom, so in a stack of five the top is position 4 and 5 is the
    // first one out of range.
    EXPECT_EQ(stack_get(s, 4), stack_peek(s));
    EXPECT_EQ(stack_peek(s), P(5));
    EXPECT_EQ(stack_size(s), 5u);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(stack_get(s, 5), nullptr);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(stack_get(nullptr, 0), nullptr); // ERANGE even for a null stack
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(lines(), (std::vector<std::string>{line(ERANGE), line(ERANGE)}));
}

TEST_F(Stack, QuietResults) {
    make(0, 0);
    // Cleared after make so that the check at the end covers only the calls below.
    errno = 0;
    EXPECT_EQ(stack_pop(s), nullptr);
    EXPECT_EQ(stack_peek(s), nullptr);
    EXPECT_EQ(stack_pop(nullptr), nullptr);
    EXPECT_EQ(stack_peek(nullptr), nullptr);
    EXPECT_EQ(stack_is_empty(nullptr), 1);
    EXPECT_EQ(stack_size(nullptr), 0u);
    iter_state it{};
    stack_iterate(nullptr, &it);
    EXPECT_EQ(stack_next(nullptr, &it), nullptr);
    stack_clear(nullptr, nullptr);
    stack_del(nullptr, nullptr);
    // Null is a valid element. A null from stack_pop therefore does not prove the stack was empty;
    // stack_is_empty tells the two apart.
    ASSERT_EQ(stack_push(s, nullptr), 0);
    EXPECT_EQ(stack_is_empty(s), 0);
    EXPECT_EQ(stack_pop(s), nullptr); // a pushed null pops as null
    EXPECT_EQ(stack_is_empty(s), 1);
    EXPECT_EQ(errno, 0);
    EXPECT_TRUE(lines().empty());
}

// A walk needs its state: every container's iterate and next refuse a null
// one with EINVAL and one report naming the container, as the list's do,
// whether or not the container itself is null.
TEST_F(Stack, WalksRefuseANullIterState) {
    make(0, 2);
    hashmap *h = hashmap_new(4, nullptr, nullptr, nullptr);
    pool *p = pool_new(4, [](void *) -> void * { return malloc(1); }, nullptr, free);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(p, nullptr);
    void *obj = pool_get(p);
    ASSERT_NE(obj, nullptr);
    // The object is given back on purpose: the walk at the end must still find it, since a pool
    // walk includes unused objects.
    ASSERT_EQ(pool_release(p, obj), 0);
    ASSERT_EQ(hashmap_put(h, P(1), P(2)), 0);
    struct Case {
        const char *what;
        // A plain function pointer, so the lambdas capture nothing and each casts the container
        // back to its own type.
        void (*call)(void *container); // iterate, or next whose result is checked here
        void *container;
        std::string expected;
    };
    const Case cases[] = {
        {"stack_iterate", [](void *c) { stack_iterate(static_cast<stack *>(c), nullptr); }, s,
         line(EINVAL, ": s=%p", static_cast<void *>(s))},
        {"stack_next", [](void *c) { EXPECT_EQ(stack_next(static_cast<stack *>(c), nullptr), nullptr); },
         s, line(EINVAL, ": s=%p", static_cast<void *>(s))},
        {"stack_next, null s",
         [](void *c) { EXPECT_EQ(stack_next(static_cast<stack *>(c), nullptr), nullptr); }, nullptr,
         line(EINVAL, ": s=%p", nullptr)},
        {"stack_next_n", [](void *c) { EXPECT_EQ(stack_next_n(static_cast<stack *>(c), nullptr, nullptr, 0), -1); },
         s, line(EINVAL, ": s=%p", static_cast<void *>(s))},
        {"hashmap_iterate", [](void *c) { hashmap_iterate(static_cast<hashmap *>(c), nullptr); }, h,
         line(EINVAL, ": h=%p", static_cast<void *>(h))},
        {"hashmap_next",
         [](void *c) { EXPECT_EQ(hashmap_next(static_cast<hashmap *>(c), nullptr), nullptr); }, h,
         line(EINVAL, ": h=%p", static_cast<void *>(h))},
        {"hashmap_iterate, null h",
         [](void *c) { hashmap_iterate(static_cast<hashmap *>(c), nullptr); }, nullptr,
         line(EINVAL, ": h=%p", nullptr)},
        {"pool_iterate", [](void *c) { pool_iterate(static_cast<pool *>(c), nullptr); }, p,
         line(EINVAL, ": p=%p", static_cast<void *>(p))},
        {"pool_next", [](void *c) { EXPECT_EQ(pool_next(static_cast<pool *>(c), nullptr), nullptr); },
         p, line(EINVAL, ": p=%p", static_cast<void *>(p))},
        {"pool_next, null p",
         [](void *c) { EXPECT_EQ(pool_next(static_cast<pool *>(c), nullptr), nullptr); }, nullptr,
         line(EINVAL, ": p=%p", nullptr)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clear_lines();
        // Reset for each case, or an EINVAL left by the previous one would satisfy the check.
        errno = 0;
        c.call(c.container);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(lines(), std::vector<std::string>{c.expected});
    }
    // Nothing was changed by the refused calls: a walk still sees everything.
    iter_state it;
    stack_iterate(s, &it);
    EXPECT_EQ(stack_next(s, &it), P(1));
    hashmap_iterate(h, &it);
    // The walk gives the key P(1), not the value P(2). One state serves all three walks because
    // each iterate call starts it afresh.
    EXPECT_EQ(hashmap_next(h, &it), P(1));
    pool_iterate(p, &it);
    EXPECT_EQ(pool_next(p, &it), obj);
    EXPECT_EQ(pool_unused(p), 1u);
    // The map and the pool are local to this test, so they are deleted here; TearDown takes care
    // of s.
    hashmap_del(h);
    pool_del(p);
}

TEST_F(Stack, WalkRunsBottomToTop) {
    make(0, 40);
    // The stack keeps its position in w0 alone. The 8 and 9 are markers that must survive the
    // whole walk.
    iter_state it{7, 8, 9};
    stack_iterate(s, &it);
    EXPECT_EQ(it.w0, 0u);
    for (uintptr_t i = 1; i <= 40; ++i) {
        ASSERT_EQ(stack_next(s, &it), P(i));
    }
    EXPECT_EQ(stack_next(s, &it), nullptr);
    // A finished walk stays finished: asking again gives null once more.
    EXPECT_EQ(stack_next(s, &it), nullptr);
    EXPECT_EQ(it.w1, 8u);
    EXPECT_EQ(it.w2, 9u);
}

// Batches of any size give the elements bottom up, null ones included;
// a null stack is an empty walk, as for stack_next.
TEST_F(Stack, BatchesRunBottomToTop) {
    make(0, 40);
    ASSERT_EQ(stack_push(s, nullptr), 0);
    // The 41 elements come singly, as five batches of 7 and one of 6, as one exact batch, and as
    // one batch with room to spare.
    for (uint32_t max : {1u, 7u, 41u, 1000u}) {
        iter_state it{0, 8, 9};
        stack_iterate(s, &it);
        std::vector<void *> batch(max), walked;
        // The count ends this walk, not a null element, so the null on top is delivered like the
        // others. An error result would end the loop too, and the size check after it would then
        // fail.
        for (int got; (got = stack_next_n(s, &it, batch.data(), max)) > 0;) {
            ASSERT_LE(static_cast<uint32_t>(got), max);
            walked.insert(walked.end(), batch.begin(), batch.begin() + got);
        }
        ASSERT_EQ(walked.size(), 41u) << max;
        for (uintptr_t i = 0; i < 40; ++i) {
            EXPECT_EQ(walked[i], P(i + 1));
        }
        EXPECT_EQ(walked[40], nullptr);
        // w0 is the position of the next element to read, so after the last one it equals the
        // stack's size.
        EXPECT_EQ(it.w0, 41u);
        EXPECT_EQ(it.w1, 8u);
        EXPECT_EQ(it.w2, 9u);
    }
    iter_state it{};
    void *out[1];
    EXPECT_EQ(stack_next_n(nullptr, &it, out, 1), 0);
    // A null output array is accepted when no elements are asked for; asking for one makes it an
    // error.
    EXPECT_EQ(stack_next_n(s, &it, nullptr, 0), 0);
    EXPECT_EQ(stack_next_n(s, &it, nullptr, 1), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), std::vector<std::string>{line(EINVAL, ": s=%p", static_cast<void *>(s))});
}

// Global because a dispose callback gets only the element. Tests must clear it before use.
std::vector<void *> disposed;
void record(void *p) { disposed.push_back(p); }

TEST_F(Stack, ClearAndDeleteDisposeTopFirst) {
    make(0, 40);
    disposed.clear();
    stack_clear(s, record);
    ASSERT_EQ(disposed.size(), 40u);
    EXPECT_EQ(disposed.front(), P(40));
    EXPECT_EQ(disposed.back(), P(1));
    EXPECT_EQ(s->sp, 0u);
    // Forty pushes had grown the array from 32 to 64, and clearing keeps that array for later
    // pushes.
    EXPECT_EQ(s->size, 64u); // no shrinking on clear

    stack_push(s, P(1));
    stack_clear(s, nullptr); // without dispose the elements are dropped
    EXPECT_EQ(stack_size(s), 0u);

    stack_push(s, P(1));
    stack_push(s, P(2));
    disposed.clear();
    stack_del(s, record);
    s = nullptr;
    EXPECT_EQ(disposed, (std::vector<void *>{P(2), P(1)}));
}

TEST_F(Stack, AllocationFailures) {
    const unsigned failures = kbtest::alloc_sweep([&] {
        clear_lines();
        stack *made = stack_new(0);
        if (made == nullptr) {
            EXPECT_EQ(errno, ENOMEM);
            EXPECT_EQ(lines(), std::vector<std::string>{line(ENOMEM)});
        }
        // Runs after a failed stack_new as well, since stack_del accepts null.
        stack_del(made, nullptr);
    });
    EXPECT_EQ(failures, 2u); // the record, then the array

    // A push that cannot grow leaves the stack as it was.
    make(0, 32);
    clear_lines();
    kbtest::alloc_fail_at(1);
    // The first array is full at 32, so this push must grow to 64, and that allocation is the one
    // made to fail.
    EXPECT_EQ(stack_push(s, P(33)), -1);
    kbtest::alloc_disarm();
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(lines(), std::vector<std::string>{line(ENOMEM, ": new_size=64,new_array=NULL,sp=32")});
    EXPECT_EQ(s->size, 32u);
    EXPECT_EQ(stack_size(s), 32u);
    EXPECT_EQ(stack_peek(s), P(32));

    // A pop that cannot shrink takes nothing.
    stack_del(s, nullptr);
    make(0, 129);
    // Stops at 63 held with capacity 256. The last pop here started with 64, so the shrink is
    // still due and falls to the next pop.
    while (s->sp > 63) {
        stack_pop(s);
    }
    clear_lines();
    kbtest::alloc_fail_at(1);
    // This null means failure, not an empty stack: errno is set, and the shrink is tried before
    // the element is removed.
    EXPECT_EQ(stack_pop(s), nullptr);
    kbtest::alloc_disarm();
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(lines(), std::vector<std::string>{line(ENOMEM, ": new_size=128,new_array=NULL")});
    EXPECT_EQ(stack_size(s), 63u);
    EXPECT_EQ(s->size, 256u);
    // With allocation working again, the same pop succeeds and gives the element that the failed
    // one left in place.
    EXPECT_EQ(stack_pop(s), P(63));
}

} // namespace
