// Allocation fault injection for the tests. The test binary is linked with
// --wrap for malloc, calloc and realloc, so every allocation that the
// library (or the test) makes passes through a counter. Armed, the n-th
// allocation from that moment returns null with errno ENOMEM.
#ifndef KITBAG_TESTS_ALLOC_FAIL_H
#define KITBAG_TESTS_ALLOC_FAIL_H

#include <cstddef>

namespace kbtest {

// Fails the n-th allocation from now (n >= 1), and with `persistent` every
// one after it too. 0 disarms.
void alloc_fail_at(unsigned n, bool persistent = false);
void alloc_disarm();
// Whether an armed failure has been injected since the last arming.
bool alloc_fail_hit();
// Allocations seen since the last arming (counted while armed or not).
unsigned alloc_count();
// The size asked for by the latest of the last 1024 allocations since the
// last arming (alloc_fail_at(0) starts a count without arming) that
// returned p; 0 when none of them did.
size_t alloc_size(const void *p);

// Runs body() with the 1st, 2nd, ... allocation inside it failing, until a
// run completes without an injected failure; body must check its own
// results and clean up. Returns the number of runs that had a failure.
// A sweep that never finishes (more than `limit` runs) fails the test.
template <class F> unsigned alloc_sweep(F &&body, unsigned limit = 100000) {
    unsigned n = 1;
    for (; n <= limit; ++n) {
        alloc_fail_at(n);
        body();
        const bool hit = alloc_fail_hit();
        alloc_disarm();
        if (!hit) {
            return n - 1;
        }
    }
    return limit;
}

} // namespace kbtest

#endif
