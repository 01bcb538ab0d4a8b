// A sparse array of fixed-size elements in 16 bins of doubling size.
#include <kitbag/varray.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "varray_internal.h"

namespace kb {
namespace {

namespace bins = varray_bins;

// Start of element pos of bin i. The product is taken in size_t: with big
// elements an offset inside the largest bin exceeds 32 bits.
void *element(const varray *va, unsigned i, uint32_t pos) {
    return static_cast<unsigned char *>(va->bins[i]) + static_cast<size_t>(pos) * va->elem_size;
}

void free_bins(varray *va, unsigned from_bin) {
    for (unsigned i = from_bin; i < bins::kCount; ++i) {
        free(va->bins[i]);
        va->bins[i] = nullptr;
    }
}

} // namespace
} // namespace kb

using namespace kb;

varray *varray_new(uint32_t elem_size) {
    if (elem_size == 0) {
        errno = EINVAL;
        return nullptr;
    }
    // malloc refuses any object above PTRDIFF_MAX bytes; an elem_size whose
    // largest bin would not fit is refused here rather than failing (or, on
    // a narrow size_t, wrapping to a short bin) at some later get.
    if (!bins::fit(elem_size, PTRDIFF_MAX)) {
        errno = ENOMEM;
        return nullptr;
    }
    // Zero-filled, every bin unallocated. Nothing after this can fail, so
    // there is no partial record to undo through varray_del.
    auto *va = static_cast<varray *>(calloc(1, sizeof(varray)));
    if (va == nullptr) {
        return nullptr;
    }
    va->elem_size = elem_size;
    return va;
}

void varray_release(varray *va, uint32_t from) {
    if (va == nullptr) {
        return;
    }
    // The first bin whose limit reaches from; every bin after it starts at
    // or above from. from 0 has no bin below it, so all go.
    unsigned i = 0;
    uint32_t limit = bins::kFirstLimit;
    while (i < bins::kCount && from > limit) {
        ++i;
        limit *= 2;
    }
    if (from != 0) {
        ++i;
    }
    free_bins(va, i);
}

void varray_del(varray *va) {
    if (va == nullptr) {
        return;
    }
    free_bins(va, 0);
    free(va);
}

void *varray_get(varray *va, uint32_t idx) {
    if (va == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    if (idx >= bins::kIndexLimit) {
        errno = ERANGE;
        return nullptr;
    }
    const unsigned i = bins::bin_of(idx);
    if (va->bins[i] == nullptr) {
        // calloc checks the product for overflow and zero-fills.
        void *bin = calloc(bins::length(i), va->elem_size);
        if (bin == nullptr) {
            errno = ENOMEM;
            return nullptr;
        }
        va->bins[i] = bin;
    }
    return element(va, i, idx - bins::first(i));
}

void varray_iterate(varray * /*va*/, iter_state *iter) {
    if (iter == nullptr) {
        errno = EINVAL;
        return;
    }
    iter->w0 = 0;
    iter->w1 = 0;
}

void *varray_next(varray *va, iter_state *iter) {
    if (va == nullptr || iter == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    // w0: current bin, w1: position in it. A finished walk stays finished.
    if (iter->w0 >= bins::kCount) {
        return nullptr;
    }
    if (iter->w1 >= bins::length(iter->w0)) {
        iter->w1 = 0;
        ++iter->w0;
    }
    while (iter->w0 < bins::kCount && va->bins[iter->w0] == nullptr) {
        ++iter->w0;
        iter->w1 = 0;
    }
    if (iter->w0 == bins::kCount) {
        return nullptr;
    }
    return element(va, iter->w0, iter->w1++);
}
