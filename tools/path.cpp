// The library's path canonicalisation, which it keeps internal (it is not
// part of the shared library's interface), made callable from the tool's C.
#include "path_internal.h"

extern "C" int tool_canonical_path(const char *src, const char *src_end, char *dst,
                                   char *dst_end, int sep) {
    return kb::canonical_path(src, src_end, dst, dst_end, sep);
}
