// Internal: the variable array record and its bin geometry, visible to the
// tests that check which bins exist.
#ifndef KITBAG_SRC_VARRAY_INTERNAL_H
#define KITBAG_SRC_VARRAY_INTERNAL_H

#include <bit>
#include <cstddef>
#include <cstdint>

#include <kitbag/varray.h>

namespace kb::varray_bins {

constexpr unsigned kCount = 16;
constexpr uint32_t kFirstLimit = 32;          // bin 0 holds 0 .. 31
constexpr uint32_t kLargest = 524288;         // elements in bin 15
constexpr uint32_t kIndexLimit = 1048576;     // first index out of range

// Elements in bin i: 32 for bins 0 and 1, then doubling.
constexpr uint32_t length(unsigned i) { return i == 0 ? kFirstLimit : uint32_t{1} << (i + 4); }

// Index of the first element of bin i.
constexpr uint32_t first(unsigned i) { return i == 0 ? 0 : length(i); }

// Whether every bin of elem_size-byte elements fits an allocation of at
// most max_bytes bytes. The largest bin decides; the test is a division,
// so it cannot overflow itself whatever the width of max_bytes.
constexpr bool fit(uint32_t elem_size, uint64_t max_bytes) {
    return elem_size <= max_bytes / kLargest;
}

// The bin that holds index idx, below kIndexLimit: bins double from 32 on,
// so the bit width of an index past bin 0 names its bin.
constexpr unsigned bin_of(uint32_t idx) {
    return idx < kFirstLimit ? 0 : static_cast<unsigned>(std::bit_width(idx)) - 5;
}

constexpr bool bins_follow_each_other() {
    for (unsigned i = 0; i < kCount; ++i) {
        const uint32_t end = first(i) + length(i);
        if (bin_of(first(i)) != i || bin_of(end - 1) != i ||
            end != (i + 1 < kCount ? first(i + 1) : kIndexLimit)) {
            return false;
        }
    }
    return true;
}
static_assert(bins_follow_each_other());

} // namespace kb::varray_bins

// Invariant: a non-null bins[i] holds length(i) * elem_size bytes, zeroed
// when allocated and never moved until it is released.
struct varray {
    uint32_t elem_size;                       // bytes per element, never 0
    void *bins[kb::varray_bins::kCount];      // null until first used
};

#endif
