// The --wrap targets behind alloc_fail.h.
#include "support/alloc_fail.h"

#include <cerrno>
#include <cstddef>

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t n, size_t size);
void *__real_realloc(void *p, size_t size);
void *__wrap_malloc(size_t size);
void *__wrap_calloc(size_t n, size_t size);
void *__wrap_realloc(void *p, size_t size);
}

namespace {

unsigned fail_at = 0;    // 0: disarmed
bool fail_persistent = false;
unsigned seen = 0;
bool hit = false;

// The latest allocations, by pointer, for alloc_size: a ring written at
// seen % kKept (a fixed array, as the wraps must not allocate).
constexpr unsigned kKept = 1024;
struct Block {
    const void *p;
    size_t size;
};
Block kept[kKept];

void *note(void *p, size_t size) {
    if (p != nullptr) {
        kept[(seen - 1) % kKept] = {p, size};
    }
    return p;
}

bool should_fail() {
    ++seen;
    if (fail_at == 0) {
        return false;
    }
    if (seen == fail_at || (fail_persistent && seen > fail_at)) {
        hit = true;
        errno = ENOMEM;
        return true;
    }
    return false;
}

} // namespace

extern "C" void *__wrap_malloc(size_t size) {
    return should_fail() ? nullptr : note(__real_malloc(size), size);
}

extern "C" void *__wrap_calloc(size_t n, size_t size) {
    // A product that overflows fails in calloc, so it is never noted.
    return should_fail() ? nullptr : note(__real_calloc(n, size), n * size);
}

extern "C" void *__wrap_realloc(void *p, size_t size) {
    return should_fail() ? nullptr : note(__real_realloc(p, size), size);
}

namespace kbtest {

void alloc_fail_at(unsigned n, bool persistent) {
    fail_at = n;
    fail_persistent = persistent;
    seen = 0;
    hit = false;
    for (Block &b : kept) {
        b = {nullptr, 0};
    }
}

void alloc_disarm() { fail_at = 0; }
bool alloc_fail_hit() { return hit; }
unsigned alloc_count() { return seen; }

size_t alloc_size(const void *p) {
    const unsigned n = seen < kKept ? seen : kKept;
    for (unsigned i = 1; i <= n; ++i) { // newest first
        const Block &b = kept[(seen - i) % kKept];
        if (b.p == p) {
            return b.size;
        }
    }
    return 0;
}

} // namespace kbtest
