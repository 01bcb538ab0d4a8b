// Internal: what the multibyte string functions share with the tests.
#ifndef KITBAG_SRC_MBS_INTERNAL_H
#define KITBAG_SRC_MBS_INTERNAL_H

#include <cstdint>

namespace kb::mbs {

// The result of wcs_width or utf8_width for a valid text without control
// characters that added up to sum columns: the sum, or -1 with EOVERFLOW
// reported when an int cannot hold it.
int width_total(uint64_t sum);

} // namespace kb::mbs

#endif
