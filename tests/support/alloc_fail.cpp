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
    return should_fail() ? nullptr : __real_malloc(size);
}

extern "C" void *__wrap_calloc(size_t n, size_t size) {
    return should_fail() ? nullptr : __real_calloc(n, size);
}

extern "C" void *__wrap_realloc(void *p, size_t size) {
    return should_fail() ? nullptr : __real_realloc(p, size);
}

namespace kbtest {

void alloc_fail_at(unsigned n, bool persistent) {
    fail_at = n;
    fail_persistent = persistent;
    seen = 0;
    hit = false;
}

void alloc_disarm() { fail_at = 0; }
bool alloc_fail_hit() { return hit; }
unsigned alloc_count() { return seen; }

} // namespace kbtest
