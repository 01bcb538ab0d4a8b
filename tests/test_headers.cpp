// The public headers together, compiled as the project's C++, keep their
// shared records C-compatible. (Each header alone, as C11 and as C++11, is
// the header_* tests' job: tests/check_header.cmake.)
#include <kitbag/kitbag.h>

#include <type_traits>

#include <gtest/gtest.h>

namespace {

TEST(Headers, SharedRecordsAreCCompatible) {
    static_assert(std::is_standard_layout_v<iter_state> && std::is_trivial_v<iter_state>);
    static_assert(sizeof(iter_state) == 3 * sizeof(uint32_t));
    static_assert(std::is_standard_layout_v<msgno_code>);
    static_assert(std::is_same_v<dispose_fn, void (*)(void *)>);
    SUCCEED();
}

} // namespace
