// The tool's path canonicalisation over an exact-size heap copy of the
// input, into a destination of a size taken from the front of the input,
// checked against what a canonical path is and run a second time on its own
// result, which it must keep.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "path_internal.h"

namespace {

bool is_component(const char *p, const char *end, const char *name, size_t len, char sep) {
    return static_cast<size_t>(end - p) >= len && memcmp(p, name, len) == 0 &&
           (p + len == end || p[len] == sep);
}

// No repeated separator; "." only as the whole path; ".." only in a run at
// the top of a relative path.
void check_canonical(const char *dst, int r, char sep) {
    const char *end = dst + r;
    bool only_up_so_far = dst[0] != sep;
    for (const char *p = dst; p < end; ++p) {
        FUZZ_CHECK(!(*p == sep && p > dst && p[-1] == sep));
        if (p != dst && p[-1] != sep) {
            continue; // not the start of a component
        }
        if (is_component(p, end, ".", 1, sep)) {
            FUZZ_CHECK(r == 1);
        }
        const bool up = is_component(p, end, "..", 2, sep);
        FUZZ_CHECK(!up || only_up_so_far);
        only_up_so_far = only_up_so_far && up;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kbfuzz::Input in{data, size};
    const size_t dst_size = in.byte();
    const uint8_t sel = in.byte();
    const int sep = (sel & 3) == 0 ? '/' : (sel & 3) == 1 ? '\\' : (sel & 3) == 2 ? '.' : sel;
    const size_t n = in.size;
    char *text = kbfuzz::exact_copy(reinterpret_cast<const char *>(in.data), n);
    char *dst = static_cast<char *>(malloc(dst_size));
    kbfuzz::quiet();
    errno = 0;
    const int r = kb::canonical_path(text, text + n, dst, dst + dst_size, sep);
    const size_t src_len = strnlen(text, n);
    if (r < 0) {
        // Only a source without a NUL, or a destination that cannot hold
        // the source or the "." of an empty result, is refused.
        FUZZ_CHECK(errno == ERANGE && kbfuzz::report_count == 1);
        FUZZ_CHECK(dst_size <= src_len || src_len == n || dst_size < 2);
    } else {
        FUZZ_CHECK(kbfuzz::report_count == 0);
        FUZZ_CHECK(src_len < n);
        FUZZ_CHECK(static_cast<size_t>(r) < dst_size && dst[r] == '\0' && strlen(dst) == size_t(r));
        FUZZ_CHECK(r >= 1 && static_cast<size_t>(r) <= (src_len > 0 ? src_len : 1));
        if (sep != '.' && sep != 0) {
            check_canonical(dst, r, static_cast<char>(sep));
            char *again = static_cast<char *>(malloc(static_cast<size_t>(r) + 4));
            const int r2 = kb::canonical_path(dst, dst + r + 1, again, again + r + 4, sep);
            FUZZ_CHECK(r2 == r && memcmp(again, dst, static_cast<size_t>(r) + 1) == 0);
            free(again);
        }
    }
    free(dst);
    free(text);
    return 0;
}
