// Internal: a region of memory handed out in pieces and given back whole,
// for trees whose parts all die together (a document read in arena mode).
#ifndef KITBAG_SRC_ARENA_H
#define KITBAG_SRC_ARENA_H

#include <cstddef>
#include <cstdint>

namespace kb {

struct ArenaChunk;

// The caller's record; zero-filled is an empty arena. Pieces are aligned
// for any object the library keeps there (8 bytes) and never move. Chunks
// grow geometrically from 64 KiB to 4 MiB, so a large tree costs a few
// hundred allocations in all and wastes less than one chunk.
struct Arena {
    char *at;            // the next free byte of the newest chunk
    char *end;           // the end of the newest chunk
    ArenaChunk *chunks; // newest first
    size_t next;         // size of the next chunk; 0 before the first
};

// The slow path of arena_take: a new chunk with room for n bytes. Null
// with errno ENOMEM when it cannot be had. Reports nothing, as alloc.h
// does not: the caller reports in its own words.
void *arena_grow(Arena *a, size_t n);

// n bytes (n rounded up to 8), or null with errno ENOMEM (not reported).
inline void *arena_take(Arena *a, size_t n) {
    if (n > SIZE_MAX - 7) {
        return arena_grow(a, n);
    }
    n = (n + 7) & ~size_t{7};
    if (static_cast<size_t>(a->end - a->at) >= n) {
        void *p = a->at;
        a->at += n;
        return p;
    }
    return arena_grow(a, n);
}

// Gives every chunk back; the arena is empty again.
void arena_release(Arena *a);

} // namespace kb

#endif
