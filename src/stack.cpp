// A stack of opaque pointers in one array that doubles when full and
// halves when mostly empty.
#include <kitbag/stack.h>

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "report.h"
#include "stack_internal.h"

namespace {

// Stands in for a max of 0 in stack_new, so the size and limit tests need no special case for an
// unlimited stack.
constexpr uint32_t kNoLimit = 0x7FFFFFFF;
constexpr uint32_t kFirstCapacity = 32;
// Shrinking starts only from this capacity, so a stack that hovers around
// one small size never reallocates on every call.
constexpr uint32_t kShrinkFrom = 128;

void **resize(void **array, uint32_t slots) { return kb::realloc_array(array, slots); }

// Goes from the top down. sp drops before dispose runs, so a callback that looks at the stack no
// longer finds the element it was given.
void pop_all(stack *s, dispose_fn dispose) {
    while (s->sp > 0) {
        dispose(s->array[--s->sp]);
    }
}

} // namespace

stack *stack_new(uint32_t max) {
    auto *s = static_cast<stack *>(calloc(1, sizeof(stack)));
    if (s == nullptr) {
        return kb::fail(errno), nullptr;
    }
    s->max = max == 0 ? kNoLimit : max;
    // A small max caps the first array too: max 10 starts with 10 slots, max 0 or 100 with 32.
    // Neither choice gives 0, which doubling could never grow.
    s->size = s->max < kFirstCapacity ? s->max : kFirstCapacity;
    s->array = kb::alloc_array<void *>(s->size);
    if (s->array == nullptr) {
        kb::fail(errno);
        stack_del(s, nullptr); // the one undo path: free keeps errno
        return nullptr;
    }
    return s;
}

// Keeps the array at its current capacity for reuse; only stack_pop shrinks it.
void stack_clear(stack *s, dispose_fn dispose) {
    if (s == nullptr) {
        return;
    }
    if (dispose != nullptr) {
        pop_all(s, dispose);
    }
    // Without dispose the elements are dropped: a cleared stack is empty.
    s->sp = 0;
}

// With a null dispose only the array and the record are freed, and whatever the elements point to
// is left alone.
void stack_del(stack *s, dispose_fn dispose) {
    if (s == nullptr) {
        return;
    }
    if (dispose != nullptr) {
        pop_all(s, dispose);
    }
    free(s->array);
    free(s);
}

int stack_push(stack *s, void *data) {
    if (s == nullptr) {
        return kb::fail(EINVAL, ": s=NULL");
    }
    if (s->sp == s->size) {
        if (s->size == s->max) {
            return kb::fail(ERANGE, ": size=%u,max=%u", s->size, s->max);
        }
        // Comparing with half of max first means the doubling can neither pass max nor overflow.
        // With max 100 the capacity goes 32, 64, then 100, since 64 is above 50.
        const uint32_t new_size = s->size > s->max / 2 ? s->max : s->size * 2;
        void **new_array = resize(s->array, new_size);
        if (new_array == nullptr) {
            return kb::fail(errno, ": new_size=%u,new_array=NULL,sp=%u", new_size, s->sp);
        }
        // Changed only once the resize has succeeded, so a failed push leaves the stack as it was.
        s->size = new_size;
        s->array = new_array;
    }
    assert(s->sp <= s->size);
    s->array[s->sp++] = data;
    return 0;
}

void *stack_pop(stack *s) {
    if (s == nullptr || s->sp == 0) {
        return nullptr;
    }
    // Shrinking at a quarter but only by half leaves slack against an early regrowth: at 128
    // slots, a pop with 31 elements held cuts to 64.
    if (s->size >= kShrinkFrom && s->sp < s->size / 4) {
        const uint32_t new_size = s->size / 2;
        void **new_array = resize(s->array, new_size);
        if (new_array == nullptr) {
            return kb::fail(errno, ": new_size=%u,new_array=NULL", new_size), nullptr;
        }
        s->size = new_size;
        s->array = new_array;
    }
    assert(s->sp > 0 && s->sp <= s->size);
    return s->array[--s->sp];
}

void *stack_peek(const stack *s) {
    if (s == nullptr || s->sp == 0) {
        return nullptr;
    }
    return s->array[s->sp - 1];
}

void *stack_get(const stack *s, uint32_t idx) {
    if (s == nullptr || idx >= s->sp) {
        return kb::fail(ERANGE), nullptr;
    }
    return s->array[idx];
}

int stack_is_empty(const stack *s) {
    return s == nullptr || s->sp == 0 ? 1 : 0;
}

uint32_t stack_size(const stack *s) {
    return s == nullptr ? 0 : s->sp;
}

void stack_iterate(const stack *s, iter_state *iter) {
    if (iter == nullptr) {
        kb::fail(EINVAL, ": s=%p", static_cast<const void *>(s));
        return;
    }
    if (s != nullptr) {
        iter->w0 = 0;
    }
}

// Goes from the bottom up and tests sp on each call, so elements pushed during a walk are visited
// too. A stored null looks like the end; stack_next_n returns a count instead.
void *stack_next(const stack *s, iter_state *iter) {
    if (iter == nullptr) {
        return kb::fail(EINVAL, ": s=%p", static_cast<const void *>(s)), nullptr;
    }
    if (s == nullptr || iter->w0 >= s->sp) {
        return nullptr;
    }
    return s->array[iter->w0++];
}

int stack_next_n(const stack *s, iter_state *iter, void **out, uint32_t max) {
    if (iter == nullptr || (out == nullptr && max > 0)) {
        return kb::fail(EINVAL, ": s=%p", static_cast<const void *>(s));
    }
    if (s == nullptr || iter->w0 >= s->sp || max == 0) {
        return 0;
    }
    // Cannot wrap, as w0 is below sp here. With sp 10, w0 7 and max 5, 3 elements are copied and
    // the next call returns 0.
    uint32_t n = s->sp - iter->w0;
    n = n < max ? n : max;
    // The count is returned as an int, so one call hands out at most INT_MAX elements.
    n = n < INT_MAX ? n : INT_MAX;
    memcpy(out, s->array + iter->w0, size_t{n} * sizeof *out);
    iter->w0 += n;
    return static_cast<int>(n);
}
