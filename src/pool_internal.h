// Internal: the pool record, visible to the tests that check its bitmap.
#ifndef KITBAG_SRC_POOL_INTERNAL_H
#define KITBAG_SRC_POOL_INTERNAL_H

#include <kitbag/pool.h>
#include <kitbag/stack.h>

namespace kb {

constexpr uint32_t kPoolLargest = 2040; // objects; the bitmap then has 256 bytes

} // namespace kb

// Invariants: objects holds the objects made, object number n at entry n,
// never null, at most max_size of them; bit n % 8 of in_use[n / 8] is set
// exactly when object n is handed out, so no bit from max_size on is ever
// set; free_count plus the set bits is the number of objects made.
struct pool {
    pool_construct_fn construct; // never null
    dispose_fn destroy;          // may be null
    void *context;               // handed to every construct call
    unsigned char *in_use;       // max_size / 8 + 1 bytes
    uint32_t max_size;           // 1 to 2040
    uint32_t free_count;         // made and not handed out
    stack *objects;              // in the order of making
};

#endif
