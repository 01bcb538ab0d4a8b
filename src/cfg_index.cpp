// kitbag cfg: the name index, which finds the first line of a name without
// walking the lines before it.
#include <cerrno>
#include <cstdlib>

#include "alloc.h"
#include "cfg_internal.h"
#include "chars.h"
#include "report.h"

namespace kb::cfgi {

namespace {

constexpr size_t kMinSlots = 8;

// Whether the name at p (a line's) is the len units of name: equal units,
// and the line's name ends right after them.
bool same_name(const char16_t *p, const char16_t *name, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        if (p[i] != name[i]) {
            return false;
        }
    }
    return p[len] == u'=' || chars::is_space(p[len]);
}

// Puts the name at p into slots unless a line of that name is there
// already: the first line of a name is the one lookups give.
bool insert(const char16_t **slots, size_t mask, const char16_t *p, size_t len, uint32_t hash) {
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        if (slots[i] == nullptr) {
            slots[i] = p;
            return true;
        }
        if (same_name(slots[i], p, len)) {
            return false;
        }
    }
}

// Replaces the slots by an empty table of mask + 1 slots holding the same
// names. False, changing nothing, when there is no memory.
bool resize(NameIndex &index, size_t mask) {
    auto **slots = static_cast<const char16_t **>(calloc(mask + 1, sizeof(const char16_t *)));
    if (slots == nullptr) {
        return false;
    }
    if (index.slots != nullptr) {
        for (size_t i = 0; i <= index.mask; ++i) {
            if (const char16_t *p = index.slots[i]) {
                const size_t len = name_length(p);
                insert(slots, mask, p, len, name_hash(p, len));
            }
        }
        free(index.slots);
    }
    index.slots = slots;
    index.mask = mask;
    return true;
}

// Adds the name of line, if it has one, to an index with room for it.
void add_name(NameIndex &index, const char16_t *line) {
    const char16_t *p = name_start(line);
    if (p != nullptr) {
        const size_t len = name_length(p);
        index.count += insert(index.slots, index.mask, p, len, name_hash(p, len)) ? 1 : 0;
    }
}

} // namespace

const char16_t *name_start(const char16_t *line) {
    while (chars::is_space(*line)) {
        ++line;
    }
    return *line == 0 || *line == u'#' || *line == u'!' ? nullptr : line;
}

size_t name_length(const char16_t *p) {
    size_t n = 1;
    while (!ends_name(p[n])) {
        ++n;
    }
    return n;
}

bool index_build(cfg *store) {
    const kb::ErrnoGuard keep;
    // Room for every line at half load: each line may bring a name.
    size_t slots = kMinSlots;
    while (slots / 2 < linkedlist_size(store->lines)) {
        slots *= 2;
    }
    if (!resize(store->index, slots - 1)) {
        return false;
    }
    iter_state iter;
    linkedlist_iterate(store->lines, &iter);
    while (const auto *line = static_cast<const char16_t *>(linkedlist_next(store->lines, &iter))) {
        add_name(store->index, line);
    }
    return true;
}

void index_insert(cfg *store, const char16_t *line) {
    NameIndex &index = store->index;
    if (index.count + 1 > (index.mask + 1) / 2) {
        const kb::ErrnoGuard keep;
        if (index.mask > SIZE_MAX / 4 || !resize(index, index.mask * 2 + 1)) {
            index_drop(store);
            return;
        }
    }
    add_name(index, line);
}

void index_drop(cfg *store) {
    free(store->index.slots);
    store->index = NameIndex{};
}

void index_replace(cfg *store, const char16_t *old_name, const char16_t *new_name) {
    NameIndex &index = store->index;
    if (index.slots == nullptr) {
        return;
    }
    const size_t mask = index.mask;
    const size_t len = name_length(old_name);
    size_t i = name_hash(old_name, len) & mask;
    while (index.slots[i] != old_name) {
        if (index.slots[i] == nullptr) {
            return; // not the first line of its name: nothing points at it
        }
        i = (i + 1) & mask;
    }
    if (new_name != nullptr) {
        index.slots[i] = new_name;
        return;
    }
    // Emptying a slot would cut the probe run of every name placed past it,
    // so each of those moves back into the hole unless its home slot lies
    // between the hole and where it stands.
    index.slots[i] = nullptr;
    --index.count;
    for (size_t j = (i + 1) & mask; index.slots[j] != nullptr; j = (j + 1) & mask) {
        const char16_t *p = index.slots[j];
        const size_t home = name_hash(p, name_length(p)) & mask;
        if (((j - home) & mask) >= ((j - i) & mask)) {
            index.slots[i] = p;
            index.slots[j] = nullptr;
            i = j;
        }
    }
}

const char16_t *index_find(const cfg *store, const char16_t *name, size_t len, uint32_t hash) {
    const NameIndex &index = store->index;
    for (size_t i = hash & index.mask;; i = (i + 1) & index.mask) {
        const char16_t *p = index.slots[i];
        if (p == nullptr || same_name(p, name, len)) {
            return p;
        }
    }
}

} // namespace kb::cfgi
