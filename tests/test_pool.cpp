// The object pool: making on demand, lowest free number first, the limit,
// release, iteration, destruction order and the failure paths.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kitbag/pool.h>

#include "pool_internal.h"
#include "stack_internal.h"
#include "support/alloc_fail.h"
#include "support/capture.h"

namespace {

using kbtest::line;

// A context for the constructor: counts calls, hands out fabricated
// object pointers (never dereferenced) unless told to fail.
struct Maker {
    // Because make_object adds 16 before it returns, the first object is 0x1010 and next always
    // equals the pointer handed out last.
    uintptr_t next = 0x1000;
    unsigned calls = 0;
    bool fail = false;
    void *last_context = nullptr;
};

void *make_object(void *context) {
    auto *m = static_cast<Maker *>(context);
    // The count rises before the fail check, so a refused call counts as well;
    // ConstructorFailureChangesNothing relies on that to reach 3.
    ++m->calls;
    m->last_context = context;
    if (m->fail) {
        return nullptr;
    }
    m->next += 16;
    return reinterpret_cast<void *>(m->next);
}

// The destructor callback receives only the object, so the log has to be reachable without a
// context. It outlives each test, which is why SetUp empties it.
std::vector<void *> &destroyed() {
    static std::vector<void *> log;
    return log;
}
void log_destroy(void *obj) { destroyed().push_back(obj); }

// Real heap objects, so the leak checker sees any object the pool loses.
void *malloc_object(void *) { return malloc(24); }

// The fixture owns whatever p points to at the end of a test. A test that deletes the pool itself
// must set p to null, or TearDown would delete it a second time.
class Pool : public kbtest::Capture {
protected:
    void SetUp() override {
        kbtest::Capture::SetUp();
        destroyed().clear();
    }
    void TearDown() override {
        // Tests that never call make leave p null, which pool_del accepts.
        pool_del(p);
        kbtest::Capture::TearDown();
    }
    // Overwrites p without deleting the old pool, so call it at most once while a pool is held.
    void make(uint32_t max_size) {
        p = pool_new(max_size, make_object, &maker, log_destroy);
        ASSERT_NE(p, nullptr);
    }
    // Collects objects in walk order. A null ends the loop, so this depends on the pool holding no
    // null objects.
    std::vector<void *> walk() {
        std::vector<void *> out;
        iter_state it;
        pool_iterate(p, &it);
        while (void *obj = pool_next(p, &it)) {
            out.push_back(obj);
        }
        return out;
    }
    Maker maker;
    pool *p = nullptr;
};

TEST_F(Pool, MaxSizeZeroOrTooLargeMeansTheLargest) {
    struct Case {
        uint32_t asked, got;
    };
    // 2041 is the first size over the limit and 2040 the last one within it; 0 asks for the
    // largest. 1 and 9 show that smaller sizes are kept as given, not rounded to whole bitmap
    // bytes.
    for (const Case c : {Case{0, 2040}, Case{5000, 2040}, Case{2041, 2040}, Case{2040, 2040},
                         Case{1, 1}, Case{9, 9}}) {
        SCOPED_TRACE(c.asked);
        pool *q = pool_new(c.asked, make_object, &maker, nullptr);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->max_size, c.got);
        EXPECT_EQ(q->objects->max, c.got);
        pool_del(q);
    }
    // Creating a pool runs no constructor, whatever the size; objects are made only by pool_get.
    EXPECT_EQ(maker.calls, 0u);
}

TEST_F(Pool, NewRefusesANullConstructor) {
    EXPECT_EQ(pool_new(4, nullptr, &maker, log_destroy), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), std::vector<std::string>{line(EINVAL)});
}

TEST_F(Pool, FirstGetMakesOneObject) {
    make(4);
    EXPECT_EQ(pool_size(p), 0u);
    EXPECT_EQ(pool_unused(p), 0u);
    void *a = pool_get(p);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(maker.calls, 1u);
    EXPECT_EQ(maker.last_context, &maker);
    EXPECT_EQ(pool_size(p), 1u);
    EXPECT_EQ(pool_unused(p), 0u);
    // Object number 0 is the lowest bit of byte 0, and a set bit means handed out.
    EXPECT_EQ(p->in_use[0], 0x01);
}

TEST_F(Pool, LowestFreeNumberComesFirst) {
    make(8);
    void *a = pool_get(p), *b = pool_get(p), *c = pool_get(p);
    ASSERT_TRUE(a && b && c);
    // a, b and c have numbers 0, 1 and 2, so the byte starts as 0x07. Giving back c and then a
    // clears bits 2 and 0 and leaves 0x02. A queue of returned objects would offer c first; lowest
    // number first gives a.
    EXPECT_EQ(pool_release(p, c), 0);
    EXPECT_EQ(pool_release(p, a), 0);
    EXPECT_EQ(pool_unused(p), 2u);
    EXPECT_EQ(p->in_use[0], 0x02);
    EXPECT_EQ(pool_get(p), a);
    EXPECT_EQ(pool_get(p), c);
    EXPECT_EQ(maker.calls, 3u);
    // Nothing is free any more, so this get has to run the constructor a fourth time.
    void *d = pool_get(p);
    EXPECT_EQ(maker.calls, 4u);
    EXPECT_NE(d, a);
    EXPECT_EQ(pool_unused(p), 0u);
    EXPECT_EQ(walk(), (std::vector<void *>{a, b, c, d}));
    EXPECT_TRUE(lines().empty());
}

TEST_F(Pool, FullPoolRefusesUntilAnObjectComesBack) {
    make(2);
    void *a = pool_get(p), *b = pool_get(p);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(pool_get(p), nullptr);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(lines(), std::vector<std::string>{line(ERANGE)});
    // The limit is tested before the constructor runs, so the refused get makes no object that
    // would then have to be destroyed.
    EXPECT_EQ(maker.calls, 2u);
    EXPECT_EQ(pool_size(p), 2u);
    ASSERT_EQ(pool_release(p, b), 0);
    EXPECT_EQ(pool_get(p), b);
    EXPECT_EQ(maker.calls, 2u);
}

TEST_F(Pool, LargestPoolUsesEveryBitOfItsBitmap) {
    make(0);
    std::vector<void *> objs;
    for (uint32_t i = 0; i < 2040; ++i) {
        objs.push_back(pool_get(p));
        ASSERT_NE(objs.back(), nullptr) << i;
    }
    EXPECT_EQ(pool_get(p), nullptr);
    EXPECT_EQ(errno, ERANGE);
    // 2040 objects fill 255 bytes: byte 254 holds numbers 2032 to 2039.
    EXPECT_EQ(p->in_use[254], 0xFF);
    EXPECT_EQ(p->in_use[255], 0x00); // room for bit 2040, never set
    // Free numbers far apart: the scan skips full bytes to find each.
    ASSERT_EQ(pool_release(p, objs[2039]), 0);
    ASSERT_EQ(pool_release(p, objs[1001]), 0);
    // Number 1001 is bit 1 of byte 125 and 2039 is bit 7 of byte 254. 2039 was given back first,
    // yet the lower number is found first.
    EXPECT_EQ(pool_get(p), objs[1001]);
    EXPECT_EQ(pool_get(p), objs[2039]);
    EXPECT_EQ(maker.calls, 2040u);
}

TEST_F(Pool, ReleaseRefusesWhatIsNotHandedOut) {
    make(4);
    void *a = pool_get(p), *b = pool_get(p);
    ASSERT_TRUE(a && b);
    int stranger = 0;
    // From here a is out and b is free, so the unused count is 1 and the byte is 0x01. Each
    // refused release below must leave both as they are.
    ASSERT_EQ(pool_release(p, b), 0);
    struct Case {
        pool *pool_arg;
        void *obj;
    };
    // Null pool, null object, never made, already handed back.
    for (const Case c : {Case{nullptr, a}, Case{p, nullptr}, Case{p, &stranger}, Case{p, b}}) {
        clear_lines();
        errno = 0;
        EXPECT_EQ(pool_release(c.pool_arg, c.obj), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(lines(), std::vector<std::string>{line(EINVAL)});
        EXPECT_EQ(pool_unused(p), 1u);
        EXPECT_EQ(p->in_use[0], 0x01);
    }
    // b is handed out once, not twice.
    EXPECT_EQ(pool_get(p), b);
    // With a and b both out, this get makes a third object.
    EXPECT_NE(pool_get(p), b);
}

TEST_F(Pool, DelDestroysNewestFirstHandedOutOrNot) {
    make(5);
    void *a = pool_get(p), *b = pool_get(p), *c = pool_get(p);
    // b is back in the pool when it is deleted, and still has to be destroyed in its place between
    // c and a.
    ASSERT_EQ(pool_release(p, b), 0);
    pool_del(p);
    p = nullptr;
    EXPECT_EQ(destroyed(), (std::vector<void *>{c, b, a}));
}

TEST_F(Pool, ConstructorFailureChangesNothing) {
    make(3);
    void *a = pool_get(p);
    maker.fail = true;
    EXPECT_EQ(pool_get(p), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(lines(), std::vector<std::string>{line(ENOMEM)});
    EXPECT_EQ(pool_size(p), 1u);
    EXPECT_EQ(p->in_use[0], 0x01);
    maker.fail = false;
    void *b = pool_get(p); // tries the constructor again
    ASSERT_NE(b, nullptr);
    // One call made a, one failed and one made b. The failed call used up no number, so b directly
    // follows a in the walk.
    EXPECT_EQ(maker.calls, 3u);
    EXPECT_EQ(walk(), (std::vector<void *>{a, b}));
}

TEST_F(Pool, NullPoolQueries) {
    // The sevens are markers: pool_iterate and pool_next must not write to the state when the pool
    // is null.
    iter_state it{7, 7, 7};
    EXPECT_EQ(pool_size(nullptr), 0u);
    EXPECT_EQ(pool_unused(nullptr), 0u);
    pool_iterate(nullptr, &it);
    EXPECT_EQ(it.w0, 7u);
    pool_del(nullptr);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(errno, 0);
    // Calls that would hand out an object refuse a null pool, the walk's
    // next step included: a quiet null would read as an empty pool.
    EXPECT_EQ(pool_get(nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(pool_next(nullptr, &it), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(it.w0, 7u);
    EXPECT_EQ(lines(), (std::vector<std::string>{line(EINVAL), line(EINVAL, ": p=%p", nullptr)}));
}

TEST_F(Pool, NewAllocationFailuresFreeWhatWasMade) {
    // The record, the bitmap, then the stack's record and its array; the
    // stack reports its own failure before the pool does.
    const std::vector<std::string> one{line(ENOMEM)}, two{line(ENOMEM), line(ENOMEM)};
    // Indexed by n - 1. Failures 1 and 2 hit the pool's own allocations and give one report; 3 and
    // 4 hit the stack's, so both layers report.
    const std::vector<std::string> expected[] = {one, one, two, two};
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        clear_lines();
        kbtest::alloc_fail_at(n);
        EXPECT_EQ(pool_new(8, make_object, &maker, log_destroy), nullptr);
        // Disarming before the checks confines the forced failure to pool_new.
        kbtest::alloc_disarm();
        EXPECT_EQ(errno, ENOMEM);
        EXPECT_EQ(lines(), expected[n - 1]);
    }
}

TEST_F(Pool, PushFailureDestroysTheNewObject) {
    make(100);
    for (int i = 0; i < 32; ++i) { // the stack's first array holds 32
        ASSERT_NE(pool_get(p), nullptr);
    }
    clear_lines();
    kbtest::alloc_fail_at(1); // the constructor makes no allocation here
    EXPECT_EQ(pool_get(p), nullptr);
    kbtest::alloc_disarm();
    EXPECT_EQ(errno, ENOMEM);
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(lines()[0], line(ENOMEM, ": new_size=%u,new_array=NULL,sp=%u", 64u, 32u));
    EXPECT_EQ(lines()[1], "");
    // The 33rd object was made before the push failed. Its address is 0x1000 + 33 * 16 = 0x1210,
    // still held in maker.next, and it must be the only one destroyed.
    EXPECT_EQ(destroyed(), std::vector<void *>{reinterpret_cast<void *>(maker.next)});
    EXPECT_EQ(pool_size(p), 32u);
    EXPECT_EQ(pool_unused(p), 0u);
    // Byte 4 covers numbers 32 to 39, so zero shows that number 32 was not marked as handed out.
    EXPECT_EQ(p->in_use[4], 0x00);
    EXPECT_NE(pool_get(p), nullptr);
    EXPECT_EQ(pool_size(p), 33u);
}

TEST_F(Pool, AllocationSweepLosesNoObject) {
    // The constructor calls malloc too, so a forced failure can land in pool_new, in making an
    // object or in growing the stack. The pool is local to the body because each run needs a fresh
    // one.
    kbtest::alloc_sweep([] {
        pool *q = pool_new(40, malloc_object, nullptr, free);
        if (q == nullptr) {
            EXPECT_EQ(errno, ENOMEM);
            return;
        }
        std::vector<void *> held;
        for (int i = 0; i < 36; ++i) { // past the stack's first growth
            errno = 0;
            void *obj = pool_get(q);
            // A failed get does not end the loop; later gets must still work on the same pool.
            if (obj == nullptr) {
                EXPECT_EQ(errno, ENOMEM);
            } else {
                held.push_back(obj);
            }
        }
        EXPECT_EQ(pool_size(q), held.size());
        for (size_t i = 0; i < held.size(); i += 2) {
            EXPECT_EQ(pool_release(q, held[i]), 0);
        }
        // Every second object goes back, starting with the first, hence the rounding up: 36 held
        // give 18 unused, and 35 held also give 18.
        EXPECT_EQ(pool_unused(q), (held.size() + 1) / 2);
        pool_del(q);
    });
}

} // namespace
