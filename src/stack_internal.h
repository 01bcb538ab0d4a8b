// Internal: the stack record, visible to the modules built on it and to
// the tests that check its capacity.
#ifndef KITBAG_SRC_STACK_INTERNAL_H
#define KITBAG_SRC_STACK_INTERNAL_H

#include <kitbag/stack.h>

// Invariant: sp <= size <= max, and size >= 1.
struct stack {
    uint32_t max;  // most elements ever held
    uint32_t sp;   // elements held; the slot the next push fills
    uint32_t size; // capacity of array, in slots
    void **array;  // slot 0 is the bottom, slot sp - 1 the top
};

#endif
