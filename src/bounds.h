// Internal: the test that every bounded range of the library makes, so
// that text and path agree on what an end pointer allows.
#ifndef KITBAG_SRC_BOUNDS_H
#define KITBAG_SRC_BOUNDS_H

#include <cstdint>

namespace kb {

// Whether p lies below end, comparing the pointers as unsigned addresses:
// a null, stray or lower end pointer simply means "nothing in range", and
// the comparison is defined whatever objects the two point into.
template <class U> bool below(const U *p, const U *end) {
    return reinterpret_cast<uintptr_t>(p) < reinterpret_cast<uintptr_t>(end);
}

} // namespace kb

#endif
