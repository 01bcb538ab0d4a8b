// Document nodes: construction, recursive release, attribute lists and the
// search by name.
#include <kitbag/domnode.h>

#include <cerrno>
#include <cstdlib>

#include "chars.h"
#include "domnode_internal.h"
#include "report.h"

namespace kb::dom {

bool same_name(const char16_t *a, const char16_t *b) {
    return a != nullptr && b != nullptr && chars::wcscoll(a, b) == 0;
}

domnode *create(const char16_t *name, const char16_t *value, bool with_lists) {
    auto *n = static_cast<domnode *>(malloc(sizeof(domnode)));
    if (n == nullptr) {
        return kb::fail(errno), nullptr;
    }
    *n = domnode{nullptr, nullptr, nullptr, nullptr};
    if ((name != nullptr && (n->name = chars::wcsdup(name)) == nullptr) ||
        (value != nullptr && (n->value = chars::wcsdup(value)) == nullptr)) {
        const int err = errno;
        domnode_del(n);
        return kb::fail(err), nullptr;
    }
    if (with_lists &&
        ((n->children = linkedlist_new(0)) == nullptr || (n->attrs = linkedlist_new(0)) == nullptr)) {
        const int err = errno;
        domnode_del(n);
        errno = err;
        return kb::fail_up(), nullptr;
    }
    return n;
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

domnode *search(domnode *node, const char16_t *name) {
    domnode *found = nullptr;
    if (node->children != nullptr && (found = find(node->children, name, nullptr)) != nullptr) {
        return found;
    }
    if (node->attrs != nullptr && (found = find(node->attrs, name, nullptr)) != nullptr) {
        return found;
    }
    if (node->children == nullptr) {
        return nullptr;
    }
    iter_state it;
    linkedlist_iterate(node->children, &it);
    const uint32_t size = linkedlist_size(node->children);
    for (uint32_t i = 0; i < size; ++i) {
        auto *child = static_cast<domnode *>(linkedlist_next(node->children, &it));
        if (child != nullptr && (found = search(child, name)) != nullptr) {
            return found;
        }
    }
    return nullptr;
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
    return kb::dom::create(name, value, true);
}

void domnode_del(void *node) {
    auto *n = static_cast<domnode *>(node);
    if (n == nullptr) {
        return;
    }
    free(n->name);
    free(n->value);
    linkedlist_del(n->children, domnode_del);
    linkedlist_del(n->attrs, domnode_del);
    free(n);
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
    if (n != nullptr) {
        linkedlist_remove(atts, pos);
    }
    return n;
}

domnode *domnode_search(domnode *node, const char16_t *name) {
    if (node == nullptr || name == nullptr) {
        return kb::fail(EINVAL, ": this=%p,name=%p", static_cast<void *>(node),
                        static_cast<const void *>(name)),
               nullptr;
    }
    return search(node, name);
}
