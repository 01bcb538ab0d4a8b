// A character decoder for the multibyte templates, independent of the
// library's own, so that their tests do not rest on what they test.
#ifndef KITBAG_TESTS_SUPPORT_TEST_DECODE_H
#define KITBAG_TESTS_SUPPORT_TEST_DECODE_H

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace kbtest {

// One to three bytes a character, as UTF-8 without its checks on range;
// 0xFF, a short sequence or a bad continuation byte is invalid. Reads
// nothing at or past s + n.
inline int test_decode(char16_t *pwc, const char *s, size_t n) {
    if (s == nullptr || n == 0) {
        errno = EILSEQ;
        return -1;
    }
    const auto b = static_cast<unsigned char>(s[0]);
    if (b == 0) {
        *pwc = 0;
        return 0;
    }
    const size_t len = b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC0 && b <= 0xDF ? 2 : 1;
    if (b == 0xFF || len > n) {
        errno = EILSEQ;
        return -1;
    }
    uint32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : (b & 0x0F);
    for (size_t i = 1; i < len; ++i) {
        const auto cb = static_cast<unsigned char>(s[i]);
        if ((cb & 0xC0) != 0x80) {
            errno = EILSEQ;
            return -1;
        }
        c = (c << 6) | (cb & 0x3F);
    }
    *pwc = static_cast<char16_t>(c);
    return static_cast<int>(len);
}

} // namespace kbtest

#endif
