// A region of memory handed out in pieces and given back whole.
#include "arena.h"

#include <cerrno>
#include <cstdlib>


namespace kb {

struct ArenaChunk {
    ArenaChunk *prev; // the chunk made before this one
};

namespace {

constexpr size_t kFirstChunk = size_t{64} << 10;
constexpr size_t kMaxChunk = size_t{4} << 20;
constexpr size_t kHeader = (sizeof(ArenaChunk) + 7) & ~size_t{7};

} // namespace

void *arena_grow(Arena *a, size_t n) {
    size_t size = a->next == 0 ? kFirstChunk : a->next;
    if (n > SIZE_MAX - kHeader) {
        errno = ENOMEM;
        return nullptr;
    }
    // A piece larger than a chunk gets a chunk of its own size.
    const size_t want = n + kHeader > size ? n + kHeader : size;
    auto *c = static_cast<ArenaChunk *>(std::malloc(want));
    if (c == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    c->prev = a->chunks;
    a->chunks = c;
    a->next = size < kMaxChunk ? size * 2 : kMaxChunk;
    char *const start = reinterpret_cast<char *>(c) + kHeader;
    a->at = start + n;
    a->end = reinterpret_cast<char *>(c) + want;
    return start;
}

void arena_release(Arena *a) {
    for (ArenaChunk *c = a->chunks; c != nullptr;) {
        ArenaChunk *prev = c->prev;
        std::free(c);
        c = prev;
    }
    *a = Arena{};
}

} // namespace kb
