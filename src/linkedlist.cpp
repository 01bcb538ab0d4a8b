// A singly linked list of opaque pointers with a two-entry position cache.
#include <kitbag/linkedlist.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "alloc.h"
#include "arena.h"
#include "linkedlist_internal.h"
#include "report.h"

using kb::CacheEntry;
using kb::ListNode;

namespace {

constexpr uint32_t kNoLimit = 0x7FFFFFFF;

// The idx of an empty cache entry. No position reaches it, nor does the
// position before 0 (UINT32_MAX), so that a step can test an entry's idx
// alone.
constexpr uint32_t kNoPosition = UINT32_MAX - 1;

void empty_entry(CacheEntry &e) {
    e.idx = kNoPosition;
    e.node = nullptr;
}

// Node store. A list keeps its first two nodes in its record (in_record)
// and frees nothing on their removal, so that the many short lists of a
// document cost no memory of their own. The third element moves them out:
// into the arena of a list that takes its nodes from one, else into a
// first slab, and from then on every node comes from the list's slabs:
// from the newest slab's free list (the nodes removed since), else its
// next unused slot, else a new slab as large as the list (kFirstSlab to
// kMaxSlab nodes, so that slabs stay below the heap's mmap threshold).
// Nodes of a slab are handed out in address order, which lets a walk guess
// each successor (see step_to). Slabs go back to the heap only in
// linkedlist_clear and linkedlist_del.
constexpr uint32_t kInRecord = 2;
static_assert(offsetof(linkedlist, cache[0].idx) == offsetof(linkedlist, in_record[0].next) &&
                  offsetof(linkedlist, cache[1].idx) == offsetof(linkedlist, in_record[1].next),
              "get_at reads a link where a cache entry's idx would be");
constexpr uint32_t kFirstSlab = 4;
constexpr uint32_t kMaxSlab = 4096;

struct Slab {
    Slab *prev;      // the slab made before this one
    ListNode *free; // removed nodes, for reuse; kept in the newest slab
    uint32_t cap;    // nodes in this slab
    uint32_t used;   // slots handed out, from the first
};
static_assert(sizeof(Slab) % alignof(ListNode) == 0);
static_assert(sizeof(linkedlist) <= sizeof(linkedlist_space) && alignof(linkedlist) <= alignof(linkedlist_space),
              "a list made by linkedlist_init fits the room its header promises");

ListNode *slots(Slab *s) { return reinterpret_cast<ListNode *>(s + 1); }

// The store word. Its lowest bit marks a record in memory the list does
// not own (linkedlist_init); the next one a list whose nodes come from an
// arena (linkedlist_init_arena), which the rest of the word then points
// to; otherwise the rest is the newest slab. The third bit: the nodes are
// in the record.
constexpr uintptr_t kInPlace = 1;
constexpr uintptr_t kArena = 2;
constexpr uintptr_t kNodesInRecord = 4;
constexpr uintptr_t kFlags = kInPlace | kArena | kNodesInRecord;

kb::Arena *arena_of(const linkedlist *l) {
    return (l->store & kArena) != 0 ? reinterpret_cast<kb::Arena *>(l->store & ~kFlags) : nullptr;
}

Slab *store_of(const linkedlist *l) {
    return (l->store & kArena) != 0 ? nullptr : reinterpret_cast<Slab *>(l->store & ~kFlags);
}

bool in_place(const linkedlist *l) { return (l->store & kInPlace) != 0; }

bool in_record(const linkedlist *l) { return (l->store & kNodesInRecord) != 0; }

void set_store(linkedlist *l, Slab *s) { l->store = reinterpret_cast<uintptr_t>(s) | (l->store & kInPlace); }

// What a reset keeps of the store word: where the record lives and where
// its nodes come from, but no slab; the nodes start in the record again.
uintptr_t kept(const linkedlist *l) {
    return ((l->store & kArena) != 0 ? l->store : l->store & kInPlace) | kNodesInRecord;
}

// An empty list of at most max_size elements (0: no limit) whose store
// word starts as `store` (see kept).
void reset(linkedlist *l, uint32_t max_size, uintptr_t store) {
    *l = linkedlist{};
    for (CacheEntry &e : l->cache) {
        empty_entry(e);
    }
    l->max_size = max_size == 0 ? kNoLimit : max_size;
    l->store = store | kNodesInRecord;
}

// Empties the record of l, which keeps its max_size as stored (a frozen
// list's 0 included) and where it and its nodes live.
void emptied(linkedlist *l) {
    const uint32_t max_size = l->max_size;
    reset(l, max_size, kept(l));
    l->max_size = max_size;
}

// A new slab of cap nodes, none handed out; reported when it fails.
Slab *new_slab(uint32_t cap, Slab *prev) {
    void *block = kb::alloc_array<char>(sizeof(Slab) + size_t{cap} * sizeof(ListNode));
    if (block == nullptr) {
        kb::fail(errno);
        return nullptr;
    }
    auto *s = static_cast<Slab *>(block);
    *s = Slab{prev, nullptr, cap, 0};
    return s;
}

// Moves the two nodes of l's record into its store (its arena, or a
// first slab), in list order, and starts the cache. Fails (reported) with
// the list untouched.
bool out_of_record(linkedlist *l) {
    ListNode *to = nullptr;
    Slab *s = nullptr;
    if (kb::Arena *a = arena_of(l)) {
        to = static_cast<ListNode *>(kb::arena_take(a, 2 * sizeof(ListNode)));
        if (to == nullptr) {
            kb::fail(errno);
            return false;
        }
    } else {
        if ((s = new_slab(kFirstSlab, nullptr)) == nullptr) {
            return false;
        }
        to = slots(s);
        s->used = kInRecord;
    }
    to[0] = ListNode{&to[1], l->first->data};
    to[1] = ListNode{nullptr, l->first->next->data};
    l->first = &to[0];
    l->last = &to[1];
    l->store &= ~kNodesInRecord;
    for (CacheEntry &e : l->cache) {
        empty_entry(e);
    }
    if (s != nullptr) {
        set_store(l, s);
    }
    return true;
}

// An unlinked node holding data, or null (reported) with the list
// untouched.
ListNode *new_node(linkedlist *l, void *data) {
    ListNode *n = nullptr;
    if (in_record(l)) {
        if (l->size < kInRecord) {
            // The slot that the one element there (if any) leaves free.
            n = &l->in_record[l->size == 1 && l->first == &l->in_record[0] ? 1 : 0];
            n->next = nullptr;
            n->data = data;
            return n;
        }
        if (!out_of_record(l)) {
            return nullptr;
        }
    }
    if (kb::Arena *a = arena_of(l)) {
        n = static_cast<ListNode *>(kb::arena_take(a, sizeof(ListNode)));
        if (n == nullptr) {
            kb::fail(errno);
            return nullptr;
        }
    } else {
        Slab *s = store_of(l);
        if (s->free != nullptr) {
            n = s->free;
            s->free = n->next;
        } else if (s->used < s->cap) {
            n = &slots(s)[s->used++];
        } else {
            // Every node is in use, so the list's size is what its slabs hold.
            const uint32_t cap = l->size < kFirstSlab ? kFirstSlab : l->size > kMaxSlab ? kMaxSlab : l->size;
            Slab *grown = new_slab(cap, s);
            if (grown == nullptr) {
                return nullptr;
            }
            set_store(l, grown);
            n = &slots(grown)[grown->used++];
        }
    }
    n->next = nullptr;
    n->data = data;
    return n;
}

// Takes back a node that is no longer linked.
void drop_node(linkedlist *l, ListNode *n) {
    Slab *s = store_of(l);
    if (in_record(l) || s == nullptr) {
        return; // a slot of the record, or a node that goes back with the arena
    }
    n->next = s->free;
    s->free = n;
}

// Calls dispose on every element, first to last, and gives all node memory
// back to the heap; the record is left for the caller to reset.
void release_nodes(linkedlist *l, dispose_fn dispose) {
    Slab *s = store_of(l);
    if (dispose != nullptr) {
        for (ListNode *n = l->first; n != nullptr;) {
            ListNode *next = n->next;
            dispose(n->data);
            n = next;
        }
    }
    while (s != nullptr) {
        Slab *prev = s->prev;
        free(s);
        s = prev;
    }
}

// The node at position idx (below size), walked from the front.
ListNode *walk(const linkedlist *l, uint32_t idx) {
    ListNode *n = l->first;
    while (idx-- > 0) {
        n = n->next;
    }
    return n;
}

// Keeps cached positions right after an insertion at p.
void cache_inserted(linkedlist *l, uint32_t p) {
    if (in_record(l)) {
        return;
    }
    for (CacheEntry &e : l->cache) {
        if (e.node != nullptr && e.idx >= p) {
            ++e.idx;
        }
    }
}

// Forgets a node that is being removed; with `shift`, positions behind the
// removed position p fall by one.
void cache_removed(linkedlist *l, const ListNode *gone, uint32_t p, bool shift) {
    if (in_record(l)) {
        return;
    }
    for (CacheEntry &e : l->cache) {
        if (e.node == gone) {
            empty_entry(e);
        } else if (shift && e.node != nullptr && e.idx >= p) {
            --e.idx;
        }
    }
}

// The cache entry standing at idx (below size), by the lookup rule: the
// entry nearest behind idx (entry 0 on a tie; a distance of 0 wins at
// once) moves forward to idx; with none behind it, idx is walked from the
// front and kept in an empty entry (entry 1 when both are empty), else in
// entry 0.
CacheEntry *seek(linkedlist *l, uint32_t idx) {
    CacheEntry *chosen = nullptr;
    CacheEntry *refill = nullptr;
    uint32_t best = UINT32_MAX;
    for (CacheEntry &e : l->cache) {
        if (e.node == nullptr) {
            refill = &e;
        } else if (e.idx <= idx && idx - e.idx < best) {
            chosen = &e;
            best = idx - e.idx;
            if (best == 0) {
                break;
            }
        } else if (refill == nullptr) {
            refill = &e;
        }
    }
    if (chosen != nullptr) {
        while (chosen->idx < idx) {
            chosen->node = chosen->node->next;
            ++chosen->idx;
        }
        return chosen;
    }
    refill->idx = idx;
    refill->node = walk(l, idx);
    return refill;
}

// The data at idx (below size), away from the ends; position 0 is read
// from the front and leaves the cache alone.
[[gnu::noinline]] void *get_general(linkedlist *l, uint32_t idx) {
    if (idx == 0) {
        return l->first->data;
    }
    return seek(l, idx)->node->data;
}

// The node after n, when the guess of a walk (the next slot) was wrong.
[[gnu::noinline, gnu::cold]] ListNode *follow(const ListNode *n) { return n->next; }

// A step of entry I from idx - 1 to idx by the link (below).
template <int I> [[gnu::noinline, gnu::cold]] void *step_by_link(linkedlist *l, uint32_t idx) {
    ListNode *const n = l->cache[I].node->next;
    l->cache[I].node = n;
    l->cache[I].idx = idx;
    return n->data;
}

// A step of entry I from idx - 1 to idx. Nodes handed out one after the
// other from a slab lie one after the other, so the successor is usually
// the next slot: taking that guess, and only checking it against the link,
// keeps the load of the link out of the chain that runs from one step of a
// walk to the next (the node a step stores is what the next step starts
// from). A wrong guess steps by the link, out of line, so that the
// compiler cannot trade the guess for the loaded link. Each entry has its
// own copy, so that the store of its node and the next step's load of it
// name the same field directly, which lets the processor hand the value
// over without the round trip through memory.
template <int I> void *step_to(linkedlist *l, uint32_t idx) {
    ListNode *const from = l->cache[I].node;
    const auto at = reinterpret_cast<uintptr_t>(from);
    if (reinterpret_cast<uintptr_t>(from->next) - at != sizeof(ListNode)) {
        return step_by_link<I>(l, idx);
    }
    auto *const n = reinterpret_cast<ListNode *>(at + sizeof(ListNode));
    l->cache[I].node = n;
    l->cache[I].idx = idx;
    return n->data;
}

// The data at idx (below size). The ends are direct and leave the cache
// alone. A step of a walk by rising position, an entry just behind idx that
// the general rule would choose, is tested first on its own: it is what
// linkedlist_next meets at every step, and it needs only a few instructions
// when the general search stays out of line. (Position 0 has no entry
// behind it, so it falls through to the general search.)
inline void *get_at(linkedlist *l, uint32_t idx) {
    if (idx == l->size - 1) {
        return l->last->data;
    }
    // A list whose nodes are in its record has no cache, and every position
    // is an end: position 0 here. It needs no test of its own: the idx of
    // each entry then lies over a node's link, an aligned pointer or null,
    // which never reads as idx - 1 (UINT32_MAX), so the general search
    // takes position 0 from the front.
    const CacheEntry &a = l->cache[0];
    const CacheEntry &b = l->cache[1];
    if (a.idx == idx - 1) {
        // Entry 0 wins a tie; only entry 1 standing at idx beats it.
        if (b.idx != idx) {
            return step_to<0>(l, idx);
        }
    } else if (b.idx == idx - 1 && a.idx != idx) {
        // Entry 0 is not at idx - 1; at idx it would win.
        return step_to<1>(l, idx);
    }
    return get_general(l, idx);
}

// Unlinks the node behind prev (or the first node when prev is null) at
// position p, and returns its data.
void *unlink_after(linkedlist *l, ListNode *prev, uint32_t p) {
    ListNode *gone = prev == nullptr ? l->first : prev->next;
    if (prev == nullptr) {
        l->first = gone->next;
    } else {
        prev->next = gone->next;
    }
    if (l->last == gone) {
        l->last = prev;
    }
    cache_removed(l, gone, p, true);
    void *data = gone->data;
    drop_node(l, gone);
    --l->size;
    return data;
}

// Links n in at position idx (at most size; the list below max_size).
void link_at(linkedlist *l, uint32_t idx, ListNode *n) {
    if (l->size == 0) {
        n->next = nullptr;
        l->first = l->last = n;
    } else if (idx == 0) {
        n->next = l->first;
        l->first = n;
    } else if (idx == l->size) {
        n->next = nullptr;
        l->last->next = n;
        l->last = n;
    } else {
        ListNode *prev = walk(l, idx - 1);
        n->next = prev->next;
        prev->next = n;
    }
    ++l->size;
    cache_inserted(l, idx);
}

} // namespace

linkedlist *linkedlist_new(uint32_t max_size) {
    auto *l = kb::alloc_one<linkedlist>();
    if (l == nullptr) {
        kb::fail(errno);
        return nullptr;
    }
    reset(l, max_size, 0);
    return l;
}

void linkedlist_clear(linkedlist *l, dispose_fn dispose) {
    if (l == nullptr) {
        return;
    }
    release_nodes(l, dispose);
    emptied(l);
}

void linkedlist_del(linkedlist *l, dispose_fn dispose) {
    if (l == nullptr) {
        return;
    }
    release_nodes(l, dispose);
    // A record in the caller's memory (linkedlist_init) is only emptied: its
    // memory goes back with whatever holds it.
    if (in_place(l)) {
        emptied(l);
        return;
    }
    free(l);
}

linkedlist *linkedlist_init(linkedlist_space *space, uint32_t max_size) {
    if (space == nullptr) {
        return kb::fail(EINVAL, ": space=NULL"), nullptr;
    }
    auto *l = new (space) linkedlist{};
    reset(l, max_size, kInPlace);
    return l;
}

void linkedlist_release(linkedlist *l, dispose_fn dispose) { linkedlist_del(l, dispose); }

int linkedlist_add(linkedlist *l, void *data) {
    if (l == nullptr) {
        return kb::fail(EINVAL, ": l=NULL");
    }
    if (l->size == l->max_size) {
        return kb::fail(ERANGE, ": size=%u,max_size=%u", l->size, l->max_size);
    }
    ListNode *n = new_node(l, data);
    if (n == nullptr) {
        return -1;
    }
    if (l->last == nullptr) {
        l->first = n;
    } else {
        l->last->next = n;
    }
    l->last = n;
    ++l->size;
    return 0;
}

int linkedlist_insert(linkedlist *l, uint32_t idx, void *data) {
    if (l == nullptr || data == nullptr) {
        return kb::fail(EINVAL, ": l=%p,data=%p", static_cast<void *>(l), data);
    }
    if (idx > l->size || l->size == l->max_size) {
        return kb::fail(ERANGE, ": idx=%u,size=%u,max_size=%u", idx, l->size, l->max_size);
    }
    ListNode *n = new_node(l, data);
    if (n == nullptr) {
        return -1;
    }
    link_at(l, idx, n);
    return 0;
}

int linkedlist_insert_sorted(linkedlist *l, compar_fn compar, void **replaced, void *data) {
    if (l == nullptr || compar == nullptr || data == nullptr) {
        return kb::fail(EINVAL, ": l=%p,compar=%p,data=%p", static_cast<void *>(l),
                        reinterpret_cast<void *>(compar), data);
    }
    if (l->size == l->max_size) {
        return kb::fail(ERANGE, ": size=%u,max_size=%u", l->size, l->max_size);
    }
    // The node is made before anything changes, so that a failed allocation
    // leaves the list (and an element that would be replaced) untouched.
    ListNode *n = new_node(l, data);
    if (n == nullptr) {
        return -1;
    }
    ListNode *prev = nullptr; // the last element passed over
    ListNode *cur = l->first;
    uint32_t pos = 0;
    bool replacing = false;
    while (cur != nullptr) {
        const int c = compar(data, cur->data);
        if (c < 0) {
            break;
        }
        if (c == 0 && replaced != nullptr) {
            replacing = true;
            break;
        }
        prev = cur;
        cur = cur->next;
        ++pos;
    }
    if (replacing) {
        *replaced = cur->data;
        n->next = cur->next;
        cache_removed(l, cur, pos, false);
        if (l->last == cur) {
            l->last = n;
        }
        drop_node(l, cur);
    } else {
        n->next = cur;
        if (cur == nullptr) {
            l->last = n;
        }
        ++l->size;
        cache_inserted(l, pos);
    }
    if (prev == nullptr) {
        l->first = n;
    } else {
        prev->next = n;
    }
    return static_cast<int>(pos);
}

int linkedlist_next_n(linkedlist *l, iter_state *iter, void **out, uint32_t max) {
    if (l == nullptr || iter == nullptr || (out == nullptr && max > 0)) {
        return kb::fail(EINVAL, ": l=%p", static_cast<void *>(l));
    }
    const uint32_t idx = iter->w0;
    if (idx >= l->size || max == 0) {
        return 0;
    }
    uint32_t n = l->size - idx;
    n = n < max ? n : max;
    n = n < INT_MAX ? n : INT_MAX;
    if (in_record(l)) {
        // No cache to leave: every position is an end.
        ListNode *p = idx == 0 ? l->first : l->last;
        for (uint32_t i = 0; i < n; ++i, p = p->next) {
            out[i] = p->data;
        }
        iter->w0 = idx + n;
        return static_cast<int>(n);
    }
    CacheEntry *const e = seek(l, idx);
    ListNode *p = e->node;
    out[0] = p->data;
    // Nodes handed out one after the other from a slab lie one after the
    // other, so the step takes the next slot and only checks it against
    // the link: the load of the link stays out of the chain from one step
    // to the next, and the loads of a batch overlap.
    for (uint32_t i = 1; i < n; ++i) {
        ListNode *const guess = p + 1;
        p = p->next == guess ? guess : follow(p);
        out[i] = p->data;
    }
    // The cache stands at the batch's last element, so that the next batch,
    // linkedlist_next or linkedlist_get goes on from there by one link.
    e->node = p;
    e->idx = idx + n - 1;
    iter->w0 = idx + n;
    return static_cast<int>(n);
}

int linkedlist_is_empty(const linkedlist *l) {
    return l == nullptr || l->size == 0 ? 1 : 0;
}

uint32_t linkedlist_size(const linkedlist *l) {
    return l == nullptr ? 0 : l->size;
}

void linkedlist_iterate(linkedlist *l, iter_state *iter) {
    if (l == nullptr || iter == nullptr) {
        kb::fail(EINVAL, ": l=%p", static_cast<void *>(l));
        return;
    }
    iter->w0 = 0;
}

void *linkedlist_next(linkedlist *l, iter_state *iter) {
    if (l == nullptr || iter == nullptr) {
        return kb::fail(EINVAL, ": l=%p", static_cast<void *>(l)), nullptr;
    }
    const uint32_t idx = iter->w0;
    if (idx >= l->size) {
        return nullptr;
    }
    iter->w0 = idx + 1;
    return get_at(l, idx);
}

void *linkedlist_get(linkedlist *l, uint32_t idx) {
    if (l == nullptr) {
        return kb::fail(EINVAL, ": l=%p", static_cast<void *>(l)), nullptr;
    }
    if (idx >= l->size) {
        return kb::fail(ERANGE, ": idx=%u,size=%u", idx, l->size), nullptr;
    }
    return get_at(l, idx);
}

void *linkedlist_get_last(const linkedlist *l) {
    if (l == nullptr) {
        return kb::fail(EINVAL, ": l=%p", static_cast<const void *>(l)), nullptr;
    }
    return l->last == nullptr ? nullptr : l->last->data;
}

void *linkedlist_remove(linkedlist *l, uint32_t idx) {
    if (l == nullptr) {
        return kb::fail(EINVAL, ": l=%p", static_cast<void *>(l)), nullptr;
    }
    if (idx >= l->size) {
        return nullptr;
    }
    return unlink_after(l, idx == 0 ? nullptr : walk(l, idx - 1), idx);
}

void *linkedlist_remove_last(linkedlist *l) {
    if (l == nullptr) {
        return kb::fail(EINVAL, ": l=%p", static_cast<void *>(l)), nullptr;
    }
    if (l->size == 0) {
        return nullptr;
    }
    ListNode *gone = l->last;
    if (l->size == 1) {
        l->first = l->last = nullptr;
    } else {
        ListNode *prev = walk(l, l->size - 2);
        prev->next = nullptr;
        l->last = prev;
    }
    // Nothing is cached behind the last node, so no position moves.
    cache_removed(l, gone, l->size - 1, false);
    void *data = gone->data;
    drop_node(l, gone);
    --l->size;
    return data;
}

void *linkedlist_remove_data(linkedlist *l, const void *data) {
    if (l == nullptr) {
        return kb::fail(EINVAL, ": l=%p", static_cast<void *>(l)), nullptr;
    }
    if (data == nullptr) {
        return nullptr;
    }
    ListNode *prev = nullptr;
    uint32_t pos = 0;
    for (ListNode *n = l->first; n != nullptr; prev = n, n = n->next, ++pos) {
        if (n->data == data) {
            return unlink_after(l, prev, pos);
        }
    }
    return nullptr;
}

int linkedlist_toarray(linkedlist *l, void **array) {
    if (l == nullptr || array == nullptr) {
        return kb::fail(EINVAL, ": l=%p", static_cast<void *>(l));
    }
    size_t i = 0;
    for (ListNode *n = l->first; n != nullptr; n = n->next) {
        array[i++] = n->data;
    }
    return 0;
}

namespace kb {

linkedlist *linkedlist_init_arena(linkedlist_space *space, Arena *a, bool frozen) {
    auto *l = new (space) linkedlist{};
    reset(l, 0, reinterpret_cast<uintptr_t>(a) | kArena | kInPlace);
    if (frozen) {
        l->max_size = 0;
    }
    return l;
}

Arena *linkedlist_arena(const linkedlist *l) { return l != nullptr ? arena_of(l) : nullptr; }

bool linkedlist_nodes_in_record(const linkedlist *l) { return in_record(l); }

void linkedlist_move(linkedlist *to, linkedlist *from) {
    if (to->max_size < from->size) {
        to->max_size = from->max_size;
    }
    to->size = from->size;
    if (in_record(from)) {
        // The nodes move with the record's slots, in list order.
        ListNode *n = from->first;
        for (uint32_t i = 0; i < from->size; ++i, n = n->next) {
            to->in_record[i] = ListNode{i + 1 < from->size ? &to->in_record[i + 1] : nullptr, n->data};
        }
        to->first = from->size > 0 ? &to->in_record[0] : nullptr;
        to->last = from->size > 0 ? &to->in_record[from->size - 1] : nullptr;
    } else {
        to->first = from->first;
        to->last = from->last;
        for (int i = 0; i < 2; ++i) {
            to->cache[i] = from->cache[i];
        }
        set_store(to, store_of(from));
    }
    emptied(from);
}

} // namespace kb
