// Internal: the measure and the bounded form of the buffer dump, which the
// tests reach with limits of their own.
#ifndef KITBAG_SRC_HEXDUMP_INTERNAL_H
#define KITBAG_SRC_HEXDUMP_INTERNAL_H

#include <cstddef>

namespace kb {

// The length of the dump text of nbytes bytes at per_line a line, without
// a terminator; SIZE_MAX when it does not fit a size_t, 0 for a per_line
// of 0.
size_t hexdump_length(size_t nbytes, size_t per_line);

// shexdump with the most characters it may store and count as limit
// (INT_MAX for shexdump; the tests take a small one): a dump that would
// store more fails with EOVERFLOW, storing only the NUL at dst.
int hexdump_into(const void *src, size_t nbytes, size_t per_line, char *dst, char *dst_end,
                 size_t limit);

} // namespace kb

#endif
