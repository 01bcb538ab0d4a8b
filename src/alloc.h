// Internal: the one way the library allocates arrays, so that no count
// times size can wrap around.
#ifndef KITBAG_SRC_ALLOC_H
#define KITBAG_SRC_ALLOC_H

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace kb {

// malloc for n objects of T: null with ENOMEM when n * sizeof(T) does not
// fit a size_t, as when malloc itself fails. Reports nothing: the caller
// reports in its own words.
template <class T> T *alloc_array(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) {
        errno = ENOMEM;
        return nullptr;
    }
    return static_cast<T *>(std::malloc(n * sizeof(T)));
}

// realloc of an array to n objects of T, checked in the same way; the old
// block stays valid when this fails.
template <class T> T *realloc_array(T *p, size_t n) {
    if (n > SIZE_MAX / sizeof(T)) {
        errno = ENOMEM;
        return nullptr;
    }
    return static_cast<T *>(std::realloc(p, n * sizeof(T)));
}

// One object of T, uninitialised.
template <class T> T *alloc_one() { return static_cast<T *>(std::malloc(sizeof(T))); }

} // namespace kb

#endif
