// A singly linked list of opaque pointers with a two-entry position cache.
#include <kitbag/linkedlist.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "alloc.h"
#include "linkedlist_internal.h"
#include "report.h"

using kb::cache_entry;
using kb::list_node;

namespace {

constexpr uint32_t kNoLimit = 0x7FFFFFFF;

list_node *new_node(void *data) {
    auto *n = kb::alloc_one<list_node>();
    if (n == nullptr) {
        kb::fail(errno);
        return nullptr;
    }
    n->next = nullptr;
    n->data = data;
    return n;
}

// The node at position idx (below size), walked from the front.
list_node *walk(const linkedlist *l, uint32_t idx) {
    list_node *n = l->first;
    while (idx-- > 0) {
        n = n->next;
    }
    return n;
}

// Keeps cached positions right after an insertion at p.
void cache_inserted(linkedlist *l, uint32_t p) {
    for (cache_entry &e : l->cache) {
        if (e.node != nullptr && e.idx >= p) {
            ++e.idx;
        }
    }
}

// Forgets a node that is being removed; with `shift`, positions behind the
// removed position p fall by one.
void cache_removed(linkedlist *l, const list_node *gone, uint32_t p, bool shift) {
    for (cache_entry &e : l->cache) {
        if (e.node == gone) {
            e.node = nullptr;
        } else if (shift && e.node != nullptr && e.idx >= p) {
            --e.idx;
        }
    }
}

// The data at idx (below size), away from the ends: the cache entry
// nearest behind idx (entry 0 on a tie; a distance of 0 wins at once)
// moves forward to idx; with none behind it, idx is walked from the front
// and kept in an empty entry (entry 1 when both are empty), else in entry
// 0.
[[gnu::noinline]] void *get_general(linkedlist *l, uint32_t idx) {
    cache_entry *chosen = nullptr;
    cache_entry *refill = nullptr;
    uint32_t best = UINT32_MAX;
    for (cache_entry &e : l->cache) {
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
        return chosen->node->data;
    }
    list_node *n = walk(l, idx);
    refill->idx = idx;
    refill->node = n;
    return n->data;
}

// The data at idx (below size). The ends are direct and leave the cache
// alone. A step of a walk by rising position, an entry just behind idx that
// the general rule would choose, is tested first on its own: it is what
// linkedlist_next meets at every step, and it needs only a few instructions
// when the general search stays out of line.
inline void *get_at(linkedlist *l, uint32_t idx) {
    if (idx == 0) {
        return l->first->data;
    }
    if (idx == l->size - 1) {
        return l->last->data;
    }
    cache_entry *const a = &l->cache[0];
    cache_entry *const b = &l->cache[1];
    const uint32_t prev = idx - 1;
    cache_entry *step = nullptr;
    if (a->node != nullptr && a->idx == prev) {
        // Entry 0 wins a tie; only entry 1 standing at idx beats it.
        if (b->node == nullptr || b->idx != idx) {
            step = a;
        }
    } else if (b->node != nullptr && b->idx == prev) {
        // Entry 0 is not at prev; at idx it would win.
        if (a->node == nullptr || a->idx != idx) {
            step = b;
        }
    }
    if (step != nullptr) {
        list_node *const n = step->node->next;
        step->node = n;
        step->idx = idx;
        return n->data;
    }
    return get_general(l, idx);
}

void release_nodes(linkedlist *l, dispose_fn dispose) {
    list_node *n = l->first;
    while (n != nullptr) {
        list_node *next = n->next;
        if (dispose != nullptr) {
            dispose(n->data);
        }
        free(n);
        n = next;
    }
}

// Unlinks the node behind prev (or the first node when prev is null) at
// position p, and returns its data.
void *unlink_after(linkedlist *l, list_node *prev, uint32_t p) {
    list_node *gone = prev == nullptr ? l->first : prev->next;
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
    free(gone);
    --l->size;
    return data;
}

// Links n in at position idx (at most size; the list below max_size).
void link_at(linkedlist *l, uint32_t idx, list_node *n) {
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
        list_node *prev = walk(l, idx - 1);
        n->next = prev->next;
        prev->next = n;
    }
    ++l->size;
    cache_inserted(l, idx);
}

} // namespace

linkedlist *linkedlist_new(uint32_t max_size) {
    auto *l = static_cast<linkedlist *>(calloc(1, sizeof(linkedlist)));
    if (l == nullptr) {
        kb::fail(errno);
        return nullptr;
    }
    kb::linkedlist_init(l, max_size);
    return l;
}

void linkedlist_clear(linkedlist *l, dispose_fn dispose) {
    if (l == nullptr) {
        return;
    }
    release_nodes(l, dispose);
    const uint32_t max_size = l->max_size;
    *l = linkedlist{};
    l->max_size = max_size;
}

void linkedlist_del(linkedlist *l, dispose_fn dispose) {
    if (l == nullptr) {
        return;
    }
    release_nodes(l, dispose);
    free(l);
}

int linkedlist_add(linkedlist *l, void *data) {
    if (l == nullptr) {
        return kb::fail(EINVAL, ": l=NULL");
    }
    if (l->size == l->max_size) {
        return kb::fail(ERANGE, ": size=%u,max_size=%u", l->size, l->max_size);
    }
    list_node *n = new_node(data);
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
    list_node *n = new_node(data);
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
    list_node *n = new_node(data);
    if (n == nullptr) {
        return -1;
    }
    list_node *prev = nullptr; // the last element passed over
    list_node *cur = l->first;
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
        free(cur);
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
    list_node *gone = l->last;
    if (l->size == 1) {
        l->first = l->last = nullptr;
    } else {
        list_node *prev = walk(l, l->size - 2);
        prev->next = nullptr;
        l->last = prev;
    }
    // Nothing is cached behind the last node, so no position moves.
    cache_removed(l, gone, l->size - 1, false);
    void *data = gone->data;
    free(gone);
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
    list_node *prev = nullptr;
    uint32_t pos = 0;
    for (list_node *n = l->first; n != nullptr; prev = n, n = n->next, ++pos) {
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
    for (list_node *n = l->first; n != nullptr; n = n->next) {
        array[i++] = n->data;
    }
    return 0;
}

namespace kb {

void linkedlist_init(linkedlist *l, uint32_t max_size) {
    *l = linkedlist{};
    l->max_size = max_size == 0 ? kNoLimit : max_size;
}

// Debugging aid: one line per node on stderr.
void linkedlist_print(const linkedlist *l) {
    int i = 0;
    for (const list_node *n = l->first; n != nullptr; n = n->next, ++i) {
        fprintf(stderr, "list node %d n=%p,data=%p\n", i, static_cast<const void *>(n), n->data);
    }
}

} // namespace kb
