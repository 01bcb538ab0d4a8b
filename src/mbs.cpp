// Multibyte strings by columns and characters: the exported wrappers over
// the walks, decoding with the character layer's decode_byte.
#include <kitbag/mbs.h>

#include "chars.h"
#include "mbs_internal.h"

namespace kb::mbs {
namespace {
// Being above kNoLimit, this makes the character walks stop at the NUL; mbsoff's walk also ends
// after 65535 bytes, the budget noff puts in its place.
constexpr uint32_t kAnyBytes = UINT32_MAX;
constexpr int kAnyCount = -1;
} // namespace
} // namespace kb::mbs

namespace mbs = kb::mbs;
using kb::chars::decode_byte;
using mbs::kAnyBytes;
using mbs::kAnyCount;

// A null src gives 0 unreported, here and in mbsnsize and mbswidth; the functions returning
// pointers report EINVAL.
int mbsnlen(const char *src, uint32_t max_bytes, int max_columns) {
    return mbs::nlen<decode_byte>(src, max_bytes, max_columns);
}

int mbslen(const char *src) { return mbsnlen(src, kAnyBytes, kAnyCount); }

int mbsnsize(const char *src, uint32_t max_bytes, int max_columns) {
    return mbs::nsize<decode_byte>(src, max_bytes, max_columns);
}

int mbssize(const char *src) { return mbsnsize(src, kAnyBytes, kAnyCount); }

// A control character gives -1 without a report, an invalid sequence -1 with one.
int mbswidth(const char *src, uint32_t max_bytes, int max_columns) {
    return mbs::width<decode_byte>(src, max_bytes, max_columns);
}

char *mbsndup(const char *src, uint32_t max_bytes, int max_columns) {
    return mbs::ndup<decode_byte>(src, max_bytes, max_columns);
}

char *mbsdup(const char *src) { return mbsndup(src, kAnyBytes, kAnyCount); }

char *mbssub(const char *src, uint32_t max_bytes, int max_columns) {
    return mbs::sub<decode_byte>(src, max_bytes, max_columns);
}

// With max_bytes 5, offset 3 into "ab\0cd" counts the NUL as the third character and returns the
// address of "c".
char *mbsnoff(const char *src, int offset, uint32_t max_bytes) {
    return mbs::noff<decode_byte>(src, offset, max_bytes);
}

char *mbsoff(const char *src, int offset) { return mbsnoff(src, offset, kAnyBytes); }

// Under an explicit byte limit the search continues past a NUL.
char *mbsnchr(const char *src, uint32_t max_bytes, int max_chars, char16_t wc) {
    return mbs::nchr<decode_byte>(src, max_bytes, max_chars, wc);
}

char *mbschr(const char *src, char16_t wc) { return mbsnchr(src, kAnyBytes, kAnyCount, wc); }
