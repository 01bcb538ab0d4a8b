// Document nodes: construction, recursive release, attribute lists and the
// search by name.
#include <kitbag/domnode.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "chars.h"
#include "domnode_internal.h"
#include "report.h"

namespace kb::dom {

bool same_name(const char16_t *a, const char16_t *b) {
    return a != nullptr && b != nullptr && chars::wcscmp(a, b) == 0;
}

namespace {

// create() for strings whose lengths in units are known (each may be null).
domnode *create_sized(const char16_t *name, size_t name_n, const char16_t *value, size_t value_n, Lists how) {
    domnode *n = nullptr;
    if (how == Lists::inside) {
        auto *b = kb::alloc_one<ElementBlock>();
        if (b == nullptr) {
            return kb::fail(errno), nullptr;
        }
        b->node = domnode{nullptr, nullptr, linkedlist_init(&b->children, 0), linkedlist_init(&b->attrs, 0)};
        n = &b->node;
    } else {
        n = kb::alloc_one<domnode>();
        if (n == nullptr) {
            return kb::fail(errno), nullptr;
        }
        *n = domnode{nullptr, nullptr, nullptr, nullptr};
    }
    if ((name != nullptr && (n->name = chars::dup_units(name, name_n)) == nullptr) ||
        (value != nullptr && (n->value = chars::dup_units(value, value_n)) == nullptr)) {
        {
            const kb::ErrnoGuard keep;
            domnode_del(n);
        }
        return kb::fail(errno), nullptr;
    }
    return n;
}

size_t units_of(const char16_t *s) { return s != nullptr ? chars::wcslen(s) : 0; }

} // namespace

domnode *create(const char16_t *name, const char16_t *value, Lists how) {
    return create_sized(name, units_of(name), value, units_of(value), how);
}

char16_t *Maker::copy(const char16_t *s, size_t n) {
    if (arena_ == nullptr) {
        return chars::dup_units(s, n);
    }
    if (n > SIZE_MAX / sizeof(char16_t) - 1) {
        errno = ENOMEM;
        return nullptr;
    }
    auto *c = static_cast<char16_t *>(kb::arena_take(arena_, (n + 1) * sizeof(char16_t)));
    if (c != nullptr) {
        memcpy(c, s, n * sizeof(char16_t));
        c[n] = 0;
    }
    return c;
}

// A leaf's record: no children, as domnode_read makes leaves, and the
// frozen list for attributes, which marks the node as the arena's.
namespace {

constexpr uint32_t kFirstNames = 256;
// Past this many names the document is not one of a few repeated names:
// the rest are copied as they come.
constexpr uint32_t kMostNames = 1u << 15;
// Longer names are copied: they are rarely repeated, and hashing them
// costs more than it saves.
constexpr size_t kLongestInterned = 64;

uint32_t hash_units(const char16_t *s, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) {
        h = (h ^ s[i]) * 16777619u;
    }
    return h;
}

} // namespace

char16_t *Maker::intern(const char16_t *s, size_t n) {
    NameTable &t = *names_;
    if (n > kLongestInterned) {
        return copy(s, n);
    }
    const uint32_t h = hash_units(s, n);
    if (t.slots != nullptr) {
        for (uint32_t i = h & (t.cap - 1);; i = (i + 1) & (t.cap - 1)) {
            const NameTable::Slot &e = t.slots[i];
            if (e.name == nullptr) {
                break;
            }
            if (e.hash == h && e.units == n && memcmp(e.name, s, n * sizeof(char16_t)) == 0) {
                return const_cast<char16_t *>(e.name);
            }
        }
    }
    char16_t *c = copy(s, n);
    if (c == nullptr || t.used >= kMostNames) {
        return c;
    }
    if ((t.used + 1) * 2 > t.cap) {
        // A table twice as large, from the arena too (the old one stays
        // there unused: the tables of a read take twice the last one).
        const uint32_t cap = t.cap == 0 ? kFirstNames : t.cap * 2;
        auto *slots = static_cast<NameTable::Slot *>(kb::arena_take(arena_, cap * sizeof(NameTable::Slot)));
        if (slots == nullptr) {
            return c; // the name is copied all the same
        }
        memset(slots, 0, cap * sizeof(NameTable::Slot));
        for (uint32_t k = 0; k < t.cap; ++k) {
            const NameTable::Slot &e = t.slots[k];
            if (e.name != nullptr) {
                uint32_t i = e.hash & (cap - 1);
                while (slots[i].name != nullptr) {
                    i = (i + 1) & (cap - 1);
                }
                slots[i] = e;
            }
        }
        t.slots = slots;
        t.cap = cap;
    }
    uint32_t i = h & (t.cap - 1);
    while (t.slots[i].name != nullptr) {
        i = (i + 1) & (t.cap - 1);
    }
    t.slots[i] = NameTable::Slot{c, h, static_cast<uint32_t>(n)};
    ++t.used;
    return c;
}

domnode *Maker::record() {
    auto *n = static_cast<domnode *>(kb::arena_take(arena_, sizeof(domnode)));
    if (n != nullptr) {
        *n = domnode{nullptr, nullptr, nullptr, frozen_};
    }
    return n;
}

// In the arena, a node and its strings are made together or not at all:
// what was taken of the arena before a failure goes back with it.
domnode *Maker::element(const char16_t *name) {
    const size_t n = chars::wcslen(name);
    if (arena_ == nullptr) {
        return create_sized(name, n, nullptr, 0, Lists::inside);
    }
    auto *b = static_cast<ElementBlock *>(kb::arena_take(arena_, sizeof(ElementBlock)));
    char16_t *copied = b != nullptr ? intern(name, n) : nullptr;
    if (copied == nullptr) {
        return kb::fail(errno), nullptr;
    }
    b->node = domnode{copied, nullptr, kb::linkedlist_init_arena(&b->children, arena_, false),
                      kb::linkedlist_init_arena(&b->attrs, arena_, false)};
    return &b->node;
}

domnode *Maker::leaf(const char16_t *kind, const char16_t *value) {
    const size_t n = chars::wcslen(value);
    if (arena_ == nullptr) {
        return create_sized(kind, chars::wcslen(kind), value, n, Lists::none);
    }
    domnode *d = record();
    if (d == nullptr || (d->name = intern(kind, chars::wcslen(kind))) == nullptr ||
        (d->value = copy(value, n)) == nullptr) {
        return kb::fail(errno), nullptr;
    }
    return d;
}

char16_t *Maker::name(const char16_t *s, size_t n) { return arena_ == nullptr ? copy(s, n) : intern(s, n); }

domnode *Maker::attribute(char16_t *name, const char16_t *value) {
    const size_t n = chars::wcslen(value);
    if (arena_ == nullptr) {
        domnode *a = create_sized(nullptr, 0, value, n, Lists::none);
        if (a == nullptr) {
            free(name);
            return nullptr;
        }
        a->name = name;
        return a;
    }
    domnode *d = record();
    if (d == nullptr || (d->value = copy(value, n)) == nullptr) {
        return kb::fail(errno), nullptr;
    }
    d->name = name;
    return d;
}

domnode *next_child(Frame &f) {
    const uint32_t size = linkedlist_size(f.node->children);
    while (f.it.w0 < size) {
        if (auto *c = static_cast<domnode *>(linkedlist_next(f.node->children, &f.it))) {
            return c;
        }
    }
    return nullptr;
}

} // namespace kb::dom

namespace {

// The first node in l named name, with its position. A null element is
// passed over rather than taken for the end of the list.
domnode *find(linkedlist *l, const char16_t *name, uint32_t *pos) {
    iter_state it;
    linkedlist_iterate(l, &it);
    const uint32_t size = linkedlist_size(l);
    for (uint32_t i = 0; i < size; ++i) {
        auto *n = static_cast<domnode *>(linkedlist_next(l, &it));
        if (n != nullptr && kb::dom::same_name(n->name, name)) {
            if (pos != nullptr) {
                *pos = i;
            }
            return n;
        }
    }
    return nullptr;
}

// The first node named name among node's children, then its attributes.
domnode *find_at_level(domnode *node, const char16_t *name) {
    domnode *found = nullptr;
    if (node->children != nullptr && (found = find(node->children, name, nullptr)) != nullptr) {
        return found;
    }
    if (node->attrs != nullptr) {
        found = find(node->attrs, name, nullptr);
    }
    return found;
}

// Takes a node out of n's children, else out of its attributes, without
// allocating; null when both are empty. Null elements are dropped.
domnode *take_child(domnode *n) {
    linkedlist *const lists[] = {n->children, n->attrs};
    for (linkedlist *l : lists) {
        while (linkedlist_size(l) > 0) {
            if (auto *c = static_cast<domnode *>(linkedlist_remove(l, 0))) {
                return c;
            }
        }
    }
    return nullptr;
}

bool has_content(const domnode *n) {
    return !linkedlist_is_empty(n->children) || !linkedlist_is_empty(n->attrs);
}

// Releases a node whose lists are empty (or missing).
void release_emptied(domnode *n) {
    free(n->name);
    free(n->value);
    linkedlist_del(n->children, nullptr);
    linkedlist_del(n->attrs, nullptr);
    free(n);
}

// While a node waits for its subtree to be released, its name field (its
// strings are gone already) links it to the node it was taken from.
domnode *above(const domnode *n) { return reinterpret_cast<domnode *>(n->name); }

void set_above(domnode *n, domnode *up) {
    free(n->name);
    free(n->value);
    n->value = nullptr;
    n->name = reinterpret_cast<char16_t *>(up);
}

bool bad_name(const char16_t *name) { return name == nullptr || name[0] == 0; }

// Whether a lookup by name in an attribute list cannot be made (a null list
// or a null or empty name); reported with EINVAL when so.
bool refused(const linkedlist *atts, const char16_t *name) {
    if (atts != nullptr && !bad_name(name)) {
        return false;
    }
    kb::fail(EINVAL, ": atts=%p,name=%p", static_cast<const void *>(atts),
             static_cast<const void *>(name));
    return true;
}

} // namespace

domnode *domnode_new(const char16_t *name, const char16_t *value) {
    return kb::dom::create(name, value, kb::dom::Lists::inside);
}

void domnode_del(void *node) {
    auto *n = static_cast<domnode *>(node);
    // A node of a document's arena goes back with the document.
    if (n == nullptr || kb::dom::in_arena(n)) {
        return;
    }
    // No recursion and no memory: the nodes whose subtrees are being
    // released form a chain through their name fields, so that a tree of
    // any depth is released and the call cannot fail.
    set_above(n, nullptr);
    domnode *top = n;
    while (top != nullptr) {
        domnode *c = take_child(top);
        if (c != nullptr && kb::dom::in_arena(c)) {
            continue;
        }
        if (c == nullptr) {
            domnode *up = above(top);
            top->name = nullptr;
            release_emptied(top);
            top = up;
        } else if (has_content(c)) {
            set_above(c, top);
            top = c;
        } else {
            release_emptied(c);
        }
    }
}

int domnode_attrs_put(linkedlist *attrs, domnode *attr) {
    if (attrs == nullptr || attr == nullptr || attr->value == nullptr) {
        return kb::fail(EINVAL, ": attrs=%p,attr=%p", static_cast<void *>(attrs),
                        static_cast<void *>(attr));
    }
    uint32_t pos = 0;
    domnode *old = find(attrs, attr->name, &pos);
    if (old == nullptr) {
        return linkedlist_add(attrs, attr);
    }
    if (old == attr) {
        // Putting an attribute that is already there: releasing the old one
        // would release attr itself.
        return 0;
    }
    linkedlist_remove(attrs, pos);
    domnode_del(old);
    return linkedlist_insert(attrs, pos, attr);
}

domnode *domnode_attrs_get(linkedlist *atts, const char16_t *name) {
    if (refused(atts, name)) {
        return nullptr;
    }
    return find(atts, name, nullptr);
}

domnode *domnode_attrs_remove(linkedlist *atts, const char16_t *name) {
    if (refused(atts, name)) {
        return nullptr;
    }
    uint32_t pos = 0;
    domnode *n = find(atts, name, &pos);
    if (n != nullptr && kb::dom::in_arena(n)) {
        // The caller is to own what comes out, and a document's node is the
        // document's: the caller gets a copy, and the list keeps the
        // attribute when none can be made.
        domnode *copy = kb::dom::create(n->name, n->value, kb::dom::Lists::none);
        if (copy == nullptr) {
            return nullptr;
        }
        n = copy;
    }
    if (n != nullptr) {
        linkedlist_remove(atts, pos);
    }
    return n;
}

namespace {

// Stores a copy of s (null: none) in *field, one of n's strings, made as
// n's strings are: in its document's arena (where the old one stays), or
// from the heap (the old one freed).
int set_string(domnode *n, char16_t **field, const char16_t *s) {
    char16_t *copy = nullptr;
    kb::Arena *a = kb::dom::in_arena(n) ? kb::linkedlist_arena(n->attrs != nullptr ? n->attrs : n->children)
                                        : nullptr;
    if (s != nullptr) {
        const size_t units = kb::chars::wcslen(s);
        if (a == nullptr) {
            copy = kb::chars::dup_units(s, units);
        } else if ((copy = static_cast<char16_t *>(kb::arena_take(a, (units + 1) * sizeof(char16_t)))) != nullptr) {
            memcpy(copy, s, (units + 1) * sizeof(char16_t));
        }
        if (copy == nullptr) {
            return kb::fail(errno != 0 ? errno : ENOMEM);
        }
    }
    if (a == nullptr) {
        free(*field);
    }
    *field = copy;
    return 0;
}

} // namespace

int domnode_set_name(domnode *node, const char16_t *name) {
    if (node == nullptr) {
        return kb::fail(EINVAL, ": this=NULL");
    }
    return set_string(node, &node->name, name);
}

int domnode_set_value(domnode *node, const char16_t *value) {
    if (node == nullptr) {
        return kb::fail(EINVAL, ": this=NULL");
    }
    return set_string(node, &node->value, value);
}

int domnode_in_doc(const domnode *node) { return node != nullptr && kb::dom::in_arena(node) ? 1 : 0; }

domnode_doc *kb::dom::new_doc() {
    auto *d = kb::alloc_one<domnode_doc>();
    if (d == nullptr) {
        return kb::fail(errno), nullptr;
    }
    d->arena = kb::Arena{};
    d->root = nullptr;
    d->names = kb::dom::NameTable{nullptr, 0, 0};
    d->frozen = kb::linkedlist_init_arena(&d->room, &d->arena, true);
    return d;
}

domnode *domnode_doc_root(const domnode_doc *doc) {
    if (doc == nullptr) {
        return kb::fail(EINVAL, ": doc=NULL"), nullptr;
    }
    return doc->root;
}

void domnode_doc_del(domnode_doc *doc) {
    if (doc == nullptr) {
        return;
    }
    // The arena's nodes go back with it; what the caller put into the tree
    // from the heap is found and released. The walk takes every node out of
    // its list as it goes and keeps its way back up in the name fields of
    // the nodes it stands in (their strings are the arena's), so that it
    // needs no memory at any depth.
    domnode *top = doc->root;
    if (top != nullptr) {
        top->name = nullptr;
    }
    while (top != nullptr) {
        domnode *c = take_child(top);
        if (c == nullptr) {
            // Emptied: a list the caller stored in the node is released.
            for (linkedlist *l : {top->children, top->attrs}) {
                if (!kb::linkedlist_in_arena(l)) {
                    linkedlist_del(l, nullptr);
                }
            }
            top = above(top);
        } else if (!kb::dom::in_arena(c)) {
            domnode_del(c);
        } else {
            c->name = reinterpret_cast<char16_t *>(top);
            top = c;
        }
    }
    kb::arena_release(&doc->arena);
    free(doc);
}

domnode *domnode_search(domnode *node, const char16_t *name) {
    if (node == nullptr || name == nullptr) {
        return kb::fail(EINVAL, ": this=%p,name=%p", static_cast<void *>(node),
                        static_cast<const void *>(name)),
               nullptr;
    }
    // Each level is looked at before the walk goes below it; the walk then
    // takes the children one after the other, each with its whole subtree.
    domnode *found = find_at_level(node, name);
    if (found != nullptr || node->children == nullptr) {
        return found;
    }
    kb::dom::WalkStack walk;
    walk.push(node); // the first frames need no memory
    while (!walk.empty()) {
        domnode *c = kb::dom::next_child(walk.top());
        if (c == nullptr) {
            walk.pop();
            continue;
        }
        if ((found = find_at_level(c, name)) != nullptr) {
            return found;
        }
        if (!linkedlist_is_empty(c->children) && !walk.push(c)) {
            return kb::fail(errno), nullptr;
        }
    }
    return nullptr;
}
