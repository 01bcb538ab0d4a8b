// Shared pieces of the fuzz harnesses: a quiet message handler that keeps the
// last report line (so that two ways to the same failure can be compared),
// a reader of parameter bytes at the front of the input, and a check that
// aborts with a message so that libFuzzer records the input.
#ifndef KITBAG_FUZZ_SUPPORT_H
#define KITBAG_FUZZ_SUPPORT_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <kitbag/msgno.h>

namespace kbfuzz {

// Report lines reach the handler as ("%s", line) or ("") for a failure
// passed up; the handler keeps a count and the last non-empty line.
inline int report_count = 0;
inline char last_report[4200];

inline int quiet_handler(const char *fmt, ...) {
    ++report_count;
    va_list ap;
    va_start(ap, fmt);
    char line[sizeof last_report];
    const int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n > 0) {
        memcpy(last_report, line, sizeof line);
    }
    return 0;
}

inline void quiet() {
    msgno_hdlr = quiet_handler;
    report_count = 0;
    last_report[0] = '\0';
}

[[noreturn]] inline void fail(const char *what, int line) {
    fprintf(stderr, "harness check failed at line %d: %s\n", line, what);
    abort();
}

#define FUZZ_CHECK(cond)                                                                     \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            ::kbfuzz::fail(#cond, __LINE__);                                                 \
        }                                                                                    \
    } while (0)

// Parameter bytes are taken from the front of the input; what is left is the
// text under test. Past the end, a parameter reads as 0.
struct Input {
    const uint8_t *data;
    size_t size;

    uint8_t byte() {
        if (size == 0) {
            return 0;
        }
        --size;
        return *data++;
    }
    uint16_t u16() {
        const uint16_t lo = byte();
        return static_cast<uint16_t>(lo | (byte() << 8));
    }
    // Takes n bytes (fewer when the input is shorter).
    const uint8_t *take(size_t n, size_t *got) {
        *got = n < size ? n : size;
        const uint8_t *p = data;
        data += *got;
        size -= *got;
        return p;
    }
};

// A heap copy of exactly n units, so that AddressSanitizer catches a read or
// write one past the end.
template <class U> U *exact_copy(const U *src, size_t n) {
    U *p = static_cast<U *>(malloc(n * sizeof(U))); // malloc(0) is a 0-byte block
    if (p == nullptr && n != 0) {
        abort();
    }
    if (n != 0) {
        memcpy(p, src, n * sizeof(U));
    }
    return p;
}

} // namespace kbfuzz

#endif
