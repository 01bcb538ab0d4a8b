// The variable array: bin geometry, zero fill, release and iteration.
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include <kitbag/varray.h>

#include "support/alloc_fail.h"
#include "support/capture.h"
#include "varray_internal.h"

namespace {

namespace bins = kb::varray_bins;

// The array never reports; every test checks that nothing reached the
// handler.
class Varray : public kbtest::Capture {
protected:
    // A test that never calls make leaves va null here. That is fine, because varray_del takes
    // null and does nothing.
    void TearDown() override {
        EXPECT_TRUE(lines().empty());
        varray_del(va);
        kbtest::Capture::TearDown();
    }
    // Call this once per test: a second call would overwrite va and leak the first array. A failed
    // ASSERT returns from make only, not from the test that called it.
    void make(uint32_t elem_size) {
        va = varray_new(elem_size);
        ASSERT_NE(va, nullptr);
    }
    // One get per bin is enough, since the first access to an index allocates its whole bin. Bins
    // already present keep their address and contents, so this also refills after a partial
    // release.
    void fill_all_bins() {
        for (unsigned i = 0; i < bins::kCount; ++i) {
            ASSERT_NE(varray_get(va, bins::first(i)), nullptr);
        }
    }
    // Looks at the bin pointers directly. Probing with varray_get would allocate the very bins
    // being counted.
    unsigned bins_held() const {
        unsigned n = 0;
        for (void *b : va->bins) {
            n += b != nullptr;
        }
        return n;
    }
    varray *va = nullptr;
};

TEST_F(Varray, NewRefusesZeroAndOversizedElements) {
    errno = 0;
    EXPECT_EQ(varray_new(0), nullptr);
    EXPECT_EQ(errno, EINVAL);
    // On a 32-bit size the largest bin (524288 elements) overflows from
    // 8192-byte elements on; here every 32-bit elem_size fits.
    EXPECT_TRUE(bins::fit(8191, UINT32_MAX));
    EXPECT_FALSE(bins::fit(8192, UINT32_MAX));
    // The widest element whose largest bin malloc can give: every 32-bit
    // size where ptrdiff_t has 64 bits, 4095 bytes where it has 32.
    constexpr uint64_t widest64 = uint64_t{PTRDIFF_MAX} / bins::kLargest;
    constexpr uint32_t widest = widest64 >= UINT32_MAX ? UINT32_MAX : uint32_t(widest64);
    EXPECT_TRUE(bins::fit(widest, PTRDIFF_MAX));
    if (widest < UINT32_MAX) {
        EXPECT_FALSE(bins::fit(widest + 1, PTRDIFF_MAX));
        errno = 0;
        EXPECT_EQ(varray_new(widest + 1), nullptr);
        EXPECT_EQ(errno, ENOMEM);
    }
    make(widest);
    ASSERT_NE(va, nullptr);
    EXPECT_EQ(va->elem_size, widest);
    for (void *b : va->bins) {
        EXPECT_EQ(b, nullptr);
    }
}

TEST_F(Varray, IndexFindsItsBinAndPosition) {
    struct Case {
        uint32_t idx;
        unsigned bin;
        uint32_t pos;
    };
    // Bin 0 starts at 0 and a later bin b at 1 << (b + 4). Index 100 thus falls in bin 2, which
    // starts at 64, at position 100 - 64 = 36. The pairs sit on both sides of bin borders.
    const Case cases[] = {
        {0, 0, 0},        {31, 0, 31},         {32, 1, 0},         {63, 1, 31},
        {64, 2, 0},       {100, 2, 36},        {127, 2, 63},       {128, 3, 0},
        {524287, 14, 262143}, {524288, 15, 0}, {1048575, 15, 524287},
    };
    // Twelve is not a power of two, so the byte offset must come from a real multiplication: index
    // 100 lies 36 * 12 = 432 bytes into its bin.
    make(12);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.idx);
        // The get has to come before the look at va->bins, because it is what allocates the bin.
        auto *p = static_cast<unsigned char *>(varray_get(va, c.idx));
        ASSERT_NE(va->bins[c.bin], nullptr);
        EXPECT_EQ(p, static_cast<unsigned char *>(va->bins[c.bin]) + c.pos * 12);
        // Bin 0 is the exception: the shift would give 16, yet it holds 32 elements, the same as
        // bin 1. From there on the length doubles.
        EXPECT_EQ(bins::length(c.bin), c.bin == 0 ? 32u : 1u << (c.bin + 4));
    }
    // The last element of bin 15 lies at its very end: the bin is whole.
    EXPECT_EQ(bins::length(15), 524288u);
}

TEST_F(Varray, OutOfRangeAllocatesNothing) {
    make(4);
    // The sixteen bins hold 32 + 32 + 64 + ... + 524288 = 1048576 elements, so 1048576 is the
    // first index past the end.
    for (uint32_t idx : {1048576u, 1048577u, UINT32_MAX}) {
        errno = 0;
        EXPECT_EQ(varray_get(va, idx), nullptr);
        EXPECT_EQ(errno, ERANGE);
    }
    EXPECT_EQ(bins_held(), 0u);
}

TEST_F(Varray, ElementsStartZeroAndKeepWhatIsWritten) {
    make(sizeof(uint64_t));
    auto *first = static_cast<uint64_t *>(varray_get(va, 0));
    ASSERT_NE(first, nullptr);
    for (uint32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(first[i], 0u);
    }
    *first = 7;
    // The highest valid index brings in bin 15 alone, leaving the bins between it and bin 0 empty
    // for now.
    auto *far = static_cast<uint64_t *>(varray_get(va, 1048575));
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(*far, 0u);
    *far = 9;
    // Growth only adds bins: earlier addresses stay put.
    for (uint32_t idx = 32; idx < 1048575; idx *= 2) {
        // Doubling from 32 hits the first index of bins 1 to 15 and stops after 524288. Bin 15 is
        // already there; the others are new, which with bin 0 makes the 16 counted below.
        ASSERT_NE(varray_get(va, idx), nullptr);
    }
    EXPECT_EQ(varray_get(va, 0), first);
    EXPECT_EQ(varray_get(va, 1048575), far);
    EXPECT_EQ(*first, 7u);
    EXPECT_EQ(*far, 9u);
    EXPECT_EQ(bins_held(), 16u);
}

TEST_F(Varray, ReleaseKeepsExactlyTheBinsBelowFrom) {
    struct Case {
        uint32_t from;
        unsigned kept; // bins 0 .. kept - 1 survive
    };
    // A bin survives when its first index is below from. With 64, bin 2 starts at 64 and goes,
    // leaving 2 bins; with 65 it stays, leaving 3. A from beyond the capacity releases nothing.
    const Case cases[] = {
        {0, 0},       {1, 1},       {32, 1},       {33, 2},       {64, 2},
        {65, 3},      {128, 3},     {129, 4},      {524288, 15},  {524289, 16},
        {1048575, 16}, {1048576, 16}, {UINT32_MAX, 16},
    };
    make(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from);
        // The previous case may have released bins, so each case starts again from a full array.
        // With one-byte elements that is just 1 MiB.
        fill_all_bins();
        varray_release(va, c.from);
        for (unsigned i = 0; i < bins::kCount; ++i) {
            EXPECT_EQ(va->bins[i] != nullptr, i < c.kept) << "bin " << i;
        }
    }
}

TEST_F(Varray, ReleasedBinComesBackZeroedKeptBinsKeepContents) {
    make(sizeof(int));
    // Index 5 is in bin 0, 40 in bin 1, and 64 and 100 share bin 2, so releasing from 33 drops
    // only the last two.
    for (uint32_t idx : {5u, 40u, 64u, 100u}) {
        auto *p = static_cast<int *>(varray_get(va, idx));
        ASSERT_NE(p, nullptr);
        *p = static_cast<int>(idx);
    }
    varray_release(va, 33);
    EXPECT_EQ(bins_held(), 2u);
    EXPECT_EQ(*static_cast<int *>(varray_get(va, 5)), 5);
    EXPECT_EQ(*static_cast<int *>(varray_get(va, 40)), 40); // at or above from, but in a kept bin
    // This get allocates bin 2 afresh, so the 64 written earlier must be gone.
    EXPECT_EQ(*static_cast<int *>(varray_get(va, 64)), 0);
    EXPECT_EQ(*static_cast<int *>(varray_get(va, 100)), 0);
    varray_release(va, 0);
    EXPECT_EQ(bins_held(), 0u);
    EXPECT_EQ(*static_cast<int *>(varray_get(va, 5)), 0);
}

TEST_F(Varray, IterationYieldsWholeAllocatedBinsInIndexOrder) {
    make(sizeof(int));
    // Junk in the fields shows that varray_iterate sets up the whole state, whatever the iterator
    // held before.
    iter_state it{99, 99, 99};
    varray_iterate(va, &it);
    EXPECT_EQ(varray_next(va, &it), nullptr);

    *static_cast<int *>(varray_get(va, 100)) = 42;
    varray_iterate(va, &it);
    // Touching index 100 allocated bin 2, so the walk covers indices 64 to 127, including the
    // elements that nobody wrote.
    for (uint32_t idx = 64; idx < 128; ++idx) {
        auto *p = static_cast<int *>(varray_next(va, &it));
        ASSERT_EQ(p, varray_get(va, idx));
        EXPECT_EQ(*p, idx == 100 ? 42 : 0);
    }
    EXPECT_EQ(varray_next(va, &it), nullptr);
    EXPECT_EQ(varray_next(va, &it), nullptr); // a finished walk stays finished

    // Bins 0 and 3, with bins 1 and 2 skipped between them.
    varray_release(va, 0);
    ASSERT_NE(varray_get(va, 0), nullptr);
    ASSERT_NE(varray_get(va, 200), nullptr);
    varray_iterate(va, &it);
    uint32_t n = 0;
    while (void *p = varray_next(va, &it)) {
        // The first 32 steps are bin 0 and the rest bin 3, which starts at 128: step 32 maps to
        // index 128 and step 159 to index 255. The get here hits bins that exist, so it adds
        // nothing to the walk.
        ASSERT_EQ(p, varray_get(va, n < 32 ? n : 128 + (n - 32))) << n;
        ++n;
    }
    EXPECT_EQ(n, 32u + 128u);
}

TEST_F(Varray, IterationOverAllBinsYieldsEveryIndex) {
    make(1);
    fill_all_bins();
    iter_state it;
    varray_iterate(va, &it);
    uint32_t n = 0;
    while (void *p = varray_next(va, &it)) {
        ASSERT_EQ(p, varray_get(va, n)) << n;
        ++n;
    }
    EXPECT_EQ(n, 1048576u);
}

TEST_F(Varray, NullArgumentsSetErrnoQuietly) {
    errno = 0;
    EXPECT_EQ(varray_get(nullptr, 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    // Release and delete return nothing and treat null as a no-op, so errno must still be 0 after
    // both.
    varray_release(nullptr, 0);
    varray_del(nullptr);
    EXPECT_EQ(errno, 0);
    iter_state it{};
    EXPECT_EQ(varray_next(nullptr, &it), nullptr);
    EXPECT_EQ(errno, EINVAL);

    // A null iter: nothing to reset or advance, only errno says so.
    varray *va = varray_new(4);
    ASSERT_NE(va, nullptr);
    ASSERT_NE(varray_get(va, 0), nullptr);
    errno = 0;
    varray_iterate(va, nullptr);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(varray_next(va, nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    // This va is a local that hides the fixture's member. The member stays null, so TearDown would
    // not free this array.
    varray_del(va);
}

TEST_F(Varray, AllocationFailuresLeaveNoBinAndNoLeak) {
    // The body makes its own array and deletes it, so each run stands alone. When varray_new fails
    // there is nothing to delete, hence the early return.
    kbtest::alloc_sweep([] {
        errno = 0;
        varray *a = varray_new(16);
        if (a == nullptr) {
            EXPECT_EQ(errno, ENOMEM);
            return;
        }
        for (uint32_t idx : {0u, 40u, 1048575u}) {
            errno = 0;
            void *p = varray_get(a, idx);
            if (p == nullptr) {
                EXPECT_EQ(errno, ENOMEM);
                // Names the bin that each of the three indices belongs to: 0 in bin 0, 40 in bin 1
                // and 1048575 in bin 15. A failed get must leave that slot null, or a later get
                // would take it for an allocated bin.
                unsigned bin = idx == 0 ? 0 : idx == 40 ? 1 : 15;
                EXPECT_EQ(a->bins[bin], nullptr);
                // A later get retries the allocation.
                EXPECT_NE(varray_get(a, idx), nullptr);
            }
        }
        varray_del(a);
    });
}

} // namespace
