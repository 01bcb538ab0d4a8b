// XML: the input read with domnode_read through fmemopen; when that
// succeeds, the tree is written to memory with domnode_write and read again,
// and the second tree must equal the first (unless the first holds two texts
// side by side, which a reader joins), and writing it must give the same
// bytes. Every attribute is then found by name, and searches for the names
// in the tree find a node of that name.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <kitbag/domnode.h>
#include <kitbag/linkedlist.h>

#include "fuzz_support.h"

namespace {

bool same_string(const char16_t *a, const char16_t *b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

bool is_text(const domnode *n) { return n->name != nullptr && same_string(n->name, u"#text"); }

bool same_tree(const domnode *a, const domnode *b);

bool same_list(linkedlist *a, linkedlist *b) {
    const uint32_t na = a ? linkedlist_size(a) : 0, nb = b ? linkedlist_size(b) : 0;
    if (na != nb) {
        return false;
    }
    for (uint32_t i = 0; i < na; ++i) {
        if (!same_tree(static_cast<domnode *>(linkedlist_get(a, i)),
                       static_cast<domnode *>(linkedlist_get(b, i)))) {
            return false;
        }
    }
    return true;
}

bool same_tree(const domnode *a, const domnode *b) {
    return same_string(a->name, b->name) && same_string(a->value, b->value) &&
           same_list(a->children, b->children) && same_list(a->attrs, b->attrs);
}

// Whether two texts stand side by side anywhere below n.
bool adjacent_texts(domnode *n) {
    if (n->children == nullptr) {
        return false;
    }
    bool prev_text = false;
    iter_state it;
    linkedlist_iterate(n->children, &it);
    while (auto *c = static_cast<domnode *>(linkedlist_next(n->children, &it))) {
        const bool t = is_text(c);
        if ((t && prev_text) || adjacent_texts(c)) {
            return true;
        }
        prev_text = t;
    }
    return false;
}

void check_lookups(domnode *root, domnode *n, int depth) {
    if (depth > 600) {
        return;
    }
    if (n->attrs != nullptr) {
        iter_state it;
        linkedlist_iterate(n->attrs, &it);
        while (auto *a = static_cast<domnode *>(linkedlist_next(n->attrs, &it))) {
            FUZZ_CHECK(a->name != nullptr && a->value != nullptr);
            FUZZ_CHECK(domnode_attrs_get(n->attrs, a->name) == a); // XML names are unique
            domnode *found = domnode_search(root, a->name);
            FUZZ_CHECK(found != nullptr && same_string(found->name, a->name));
        }
    }
    if (n->children != nullptr) {
        iter_state it;
        linkedlist_iterate(n->children, &it);
        while (auto *c = static_cast<domnode *>(linkedlist_next(n->children, &it))) {
            FUZZ_CHECK(c->name != nullptr);
            domnode *found = domnode_search(root, c->name);
            FUZZ_CHECK(found != nullptr && same_string(found->name, c->name));
            check_lookups(root, c, depth + 1);
        }
    }
}

struct Written {
    int rc;
    char *text;
    size_t len;
};

Written write_tree(domnode *n) {
    Written w{};
    FILE *f = open_memstream(&w.text, &w.len);
    FUZZ_CHECK(f != nullptr);
    kbfuzz::quiet();
    w.rc = domnode_write(n, f);
    fclose(f);
    return w;
}

domnode *read_tree(const char *text, size_t len, int *rc) {
    domnode *n = domnode_new(nullptr, nullptr);
    FUZZ_CHECK(n != nullptr);
    FILE *f = len != 0 ? fmemopen(const_cast<char *>(text), len, "r") : fopen("/dev/null", "r");
    FUZZ_CHECK(f != nullptr);
    kbfuzz::quiet();
    errno = 0;
    *rc = domnode_read(n, f);
    fclose(f);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char *text = kbfuzz::exact_copy(reinterpret_cast<const char *>(data), size);
    int rc = 0;
    domnode *first = read_tree(text, size, &rc);
    const int err = errno;
    if (rc < 0) {
        FUZZ_CHECK(kbfuzz::report_count >= 1);
        FUZZ_CHECK(err == EILSEQ || err == ERANGE || err == EIO || err == ENOMEM);
    } else {
        FUZZ_CHECK(static_cast<size_t>(rc) <= size);
        FUZZ_CHECK(kbfuzz::report_count == 0 && first->name != nullptr);
        check_lookups(first, first, 0);
        Written w = write_tree(first);
        FUZZ_CHECK(w.rc == 0 && kbfuzz::report_count == 0);
        int rc2 = 0;
        domnode *second = read_tree(w.text, w.len, &rc2);
        FUZZ_CHECK(rc2 == static_cast<int>(w.len));
        if (!adjacent_texts(first)) {
            FUZZ_CHECK(same_tree(first, second));
            Written w2 = write_tree(second);
            FUZZ_CHECK(w2.rc == 0 && w2.len == w.len && memcmp(w2.text, w.text, w.len) == 0);
            free(w2.text);
        }
        domnode_del(second);
        free(w.text);
    }
    domnode_del(first);
    free(text);
    return 0;
}
