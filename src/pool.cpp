// A bounded pool of reusable objects over a stack and a bitmap.
#include <kitbag/pool.h>

#include <cerrno>
#include <cstdlib>

#include "pool_internal.h"
#include "report.h"

namespace {

uint32_t bitmap_bytes(uint32_t max_size) { return max_size / 8 + 1; }

bool handed_out(const pool *p, uint32_t n) { return (p->in_use[n / 8] >> (n % 8)) & 1u; }

// The lowest clear bit. The bitmap has a byte more than max_size needs and
// no bit from max_size on is ever set, so one is always found, at most at
// max_size itself.
uint32_t lowest_free(const pool *p) {
    uint32_t i = 0;
    while (p->in_use[i] == 0xFF) {
        ++i;
    }
    uint32_t bit = 0;
    while ((p->in_use[i] >> bit) & 1u) {
        ++bit;
    }
    return i * 8 + bit;
}

} // namespace

pool *pool_new(uint32_t max_size, pool_construct_fn construct, void *context, dispose_fn destroy) {
    if (construct == nullptr) {
        return kb::fail(EINVAL), nullptr;
    }
    if (max_size == 0 || max_size > kb::kPoolLargest) {
        max_size = kb::kPoolLargest;
    }
    auto *p = static_cast<pool *>(calloc(1, sizeof(pool)));
    if (p == nullptr) {
        return kb::fail(errno), nullptr;
    }
    // On a failure below, pool_del undoes what was made: no object exists
    // yet, so destroy is not called.
    p->construct = construct;
    p->destroy = destroy;
    p->context = context;
    p->max_size = max_size;
    p->in_use = static_cast<unsigned char *>(calloc(bitmap_bytes(max_size), 1));
    if (p->in_use != nullptr) {
        p->objects = stack_new(max_size); // reports its own failure first
    }
    if (p->objects == nullptr) {
        // Not fail_up: when the stack failed it has reported, and the pool
        // still makes a line with the code, as for its own two
        // allocations, so that a failed pool_new always ends with the
        // pool's own report (two lines for a stack that failed).
        kb::fail(errno);
        pool_del(p); // free keeps errno
        return nullptr;
    }
    return p;
}

void pool_del(pool *p) {
    if (p == nullptr) {
        return;
    }
    // The stack disposes from the top: the newest object first.
    stack_del(p->objects, p->destroy);
    free(p->in_use);
    free(p);
}

void *pool_get(pool *p) {
    if (p == nullptr) {
        return kb::fail(EINVAL), nullptr;
    }
    const uint32_t made = stack_size(p->objects);
    if (p->free_count == 0 && made == p->max_size) {
        return kb::fail(ERANGE), nullptr;
    }
    const uint32_t n = lowest_free(p);
    if (n == p->max_size) {
        return kb::fail(ERANGE), nullptr;
    }
    void *obj = nullptr;
    if (n == made) {
        // Every object made so far is handed out: make one more.
        obj = p->construct(p->context);
        if (obj == nullptr) {
            return kb::fail(ENOMEM), nullptr;
        }
        if (stack_push(p->objects, obj) != 0) {
            kb::fail_up();
            const kb::ErrnoGuard keep; // the caller's destroy must not change it
            if (p->destroy != nullptr) {
                p->destroy(obj);
            }
            return nullptr;
        }
    } else {
        obj = stack_get(p->objects, n);
        if (obj == nullptr) {
            return kb::fail_up(), nullptr;
        }
        --p->free_count;
    }
    p->in_use[n / 8] = static_cast<unsigned char>(p->in_use[n / 8] | (1u << (n % 8)));
    return obj;
}

int pool_release(pool *p, void *obj) {
    if (p == nullptr || obj == nullptr) {
        return kb::fail(EINVAL);
    }
    iter_state it;
    stack_iterate(p->objects, &it);
    for (uint32_t n = 0;; ++n) {
        void *entry = stack_next(p->objects, &it);
        if (entry == nullptr) {
            return kb::fail(EINVAL); // not one of ours
        }
        if (entry == obj) {
            // Handing back a free object would count it free twice and let
            // two callers get it; refuse it and keep the counts true.
            if (!handed_out(p, n)) {
                return kb::fail(EINVAL);
            }
            p->in_use[n / 8] = static_cast<unsigned char>(p->in_use[n / 8] & ~(1u << (n % 8)));
            ++p->free_count;
            return 0;
        }
    }
}

uint32_t pool_size(const pool *p) {
    return p == nullptr ? 0 : stack_size(p->objects);
}

uint32_t pool_unused(const pool *p) {
    return p == nullptr ? 0 : p->free_count;
}

void pool_iterate(const pool *p, iter_state *iter) {
    if (iter == nullptr) {
        kb::fail(EINVAL, ": p=%p", static_cast<const void *>(p));
        return;
    }
    if (p != nullptr) {
        stack_iterate(p->objects, iter);
    }
}

void *pool_next(const pool *p, iter_state *iter) {
    // A null pool is a caller's mistake, not an empty walk: a quiet null
    // would end the caller's loop as if the pool held nothing.
    if (p == nullptr || iter == nullptr) {
        return kb::fail(EINVAL, ": p=%p", static_cast<const void *>(p)), nullptr;
    }
    return stack_next(p->objects, iter);
}
