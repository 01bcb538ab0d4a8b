// The tool's reading of UTF-8 one character at a time, through the
// library's own codec (src/text_internal.h), so that the tool and the
// library never disagree on what is UTF-8.
#include <cstddef>

#include "text_internal.h"

extern "C" size_t tool_utf8_char(const char *s, size_t *bad) {
    char32_t cp = 0;
    // The codec reads only the bytes a character needs and stops at the
    // first that cannot continue it, so the NUL that ends s bounds it.
    const int n = kb::utf8::decode(s, 4, &cp);
    if (n > 0) {
        return static_cast<size_t>(n);
    }
    // The longest start of a character that s begins: the codec gives 0
    // for a start that the end alone cuts short.
    size_t k = 1;
    while (k < 3 && kb::utf8::decode(s, k + 1, &cp) == 0) {
        ++k;
    }
    *bad = k;
    return 0;
}
