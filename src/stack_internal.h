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

namespace kb {

namespace detail {
// The slow path of stack_cursor::push: stores the count back and pushes
// through stack_push, which grows the array or refuses a full stack (and
// reports). Out of line, so that the fast path stays small.
[[gnu::noinline]] inline int stack_push_growing(stack *s, uint32_t count, void *data) {
    s->sp = count;
    return stack_push(s, data);
}
} // namespace detail

// A stack worked by one caller in a tight loop. The cursor copies the
// slots, the count and the room into a value that the caller keeps as a
// local, so that they stay in registers across the caller's stores into
// the elements. While a cursor is out, only the cursor works the stack
// (store() puts the count back before anything else may look), and
// dropping elements through it never shrinks the array: the room of the
// deepest use is kept, as by stack_clear.
class stack_cursor {
  public:
    explicit stack_cursor(stack *s) : s_(s), slots_(s->array), count_(s->sp), room_(s->size) {}

    // Puts the count back into the stack.
    void store() const { s_->sp = count_; }

    uint32_t size() const { return count_; }
    // The top element; the stack must not be empty.
    void *top() const { return slots_[count_ - 1]; }
    // Element i from the bottom; i must be below size().
    void *at(uint32_t i) const { return slots_[i]; }
    // Keeps the n bottom elements; n must not exceed size().
    void truncate(uint32_t n) { count_ = n; }

    // 0, or -1 when the stack is full or cannot grow (reported by
    // stack_push).
    int push(void *data) {
        if (count_ < room_) [[likely]] {
            slots_[count_++] = data;
            return 0;
        }
        const int rc = detail::stack_push_growing(s_, count_, data);
        *this = stack_cursor(s_);
        return rc;
    }

  private:
    stack *s_;
    void **slots_;
    uint32_t count_;
    uint32_t room_;
};

} // namespace kb

#endif
