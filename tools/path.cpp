// The library's path canonicalisation and character widths, which it keeps
// internal (they are not part of the shared library's interface), made
// callable from the tool's C.
#include "path_internal.h"
#include "width_internal.h"

extern "C" int tool_canonical_path(const char *src, const char *src_end, char *dst,
                                   char *dst_end, int sep) {
    return kb::canonical_path(src, src_end, dst, dst_end, sep);
}

extern "C" int tool_char_width(char16_t wc) {
    return kb::char_width(wc);
}
