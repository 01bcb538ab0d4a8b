// XML: the input read with domnode_read through fmemopen; when that
// succeeds, the tree is written to memory with domnode_write and read again,
// and the second tree must equal the first (unless the first holds two texts
// side by side, which a reader joins), and writing it must give the same
// bytes. Every attribute is then found by name, and searches for the names
// in the tree find a node of that name.
//
// Read verbatim, the tree must be written verbatim and read back the same,
// and written again as the same bytes.
//
// The same input is also a recipe for a tree built through the API, whose
// names and values may hold any units at all, of every kind of node: the
// write, indented or verbatim, must refuse it (EINVAL or EILSEQ, with a
// report) or write a document that expat reads.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <expat.h>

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

Written write_tree(domnode *n, unsigned opts = 0) {
    Written w{};
    FILE *f = open_memstream(&w.text, &w.len);
    FUZZ_CHECK(f != nullptr);
    kbfuzz::quiet();
    w.rc = domnode_write_opts(n, f, opts);
    fclose(f);
    return w;
}

domnode *read_tree(const char *text, size_t len, int *rc, unsigned opts = 0) {
    domnode *n = domnode_new(nullptr, nullptr);
    FUZZ_CHECK(n != nullptr);
    FILE *f = len != 0 ? fmemopen(const_cast<char *>(text), len, "r") : fopen("/dev/null", "r");
    FUZZ_CHECK(f != nullptr);
    kbfuzz::quiet();
    errno = 0;
    *rc = domnode_read_opts(n, f, opts);
    fclose(f);
    return n;
}

// Units a recipe draws from most of the time: name characters, markup,
// white space, a name character beyond ASCII and some that are not, a
// noncharacter, and the halves of a surrogate pair.
constexpr char16_t kUnits[] = {u'a',    u'Z',    u':',    u'_',    u'-',    u'.',    u'1',
                               u' ',    u'<',    u'>',    u'&',    u'"',    u'=',    u'\t',
                               u'\r',   u'#',    0x00E9, 0x00D7, 0x0300, 0x4E2D, 0xFFFE,
                               0xD83D, 0xDE00, 0x0001};

struct Recipe {
    const uint8_t *data;
    size_t size;
    size_t i = 0;

    bool more() const { return i < size; }
    uint8_t byte() { return i < size ? data[i++] : 0; }
    // A string of up to 15 units.
    void string(char16_t *out) {
        const size_t n = byte() % 16;
        size_t k = 0;
        for (; k < n && more(); ++k) {
            const uint8_t b = byte();
            out[k] = b < 0xE0 ? kUnits[b % (sizeof kUnits / sizeof kUnits[0])]
                              : static_cast<char16_t>(b << 8 | byte());
        }
        out[k] = 0;
    }
};

void check_verbatim(const char *text, size_t size) {
    int rc = 0;
    domnode *first = read_tree(text, size, &rc, DOMNODE_VERBATIM);
    if (rc >= 0) {
        FUZZ_CHECK(kbfuzz::report_count == 0 && same_string(first->name, u"#document"));
        Written w = write_tree(first, DOMNODE_VERBATIM);
        FUZZ_CHECK(w.rc == 0 && kbfuzz::report_count == 0);
        int rc2 = 0;
        domnode *second = read_tree(w.text, w.len, &rc2, DOMNODE_VERBATIM);
        FUZZ_CHECK(rc2 == static_cast<int>(w.len));
        FUZZ_CHECK(same_tree(first, second));
        Written w2 = write_tree(second, DOMNODE_VERBATIM);
        FUZZ_CHECK(w2.rc == 0 && w2.len == w.len && memcmp(w2.text, w.text, w.len) == 0);
        free(w2.text);
        free(w.text);
        domnode_del(second);
    }
    domnode_del(first);
}

void check_built(const uint8_t *data, size_t size) {
    Recipe r{data, size};
    char16_t s[16];
    const uint8_t how = r.byte();
    const bool text_root = (how & 0x80) != 0;
    const bool document_root = (how & 0x40) != 0;
    const unsigned opts = (how & 0x20) != 0 ? DOMNODE_VERBATIM : 0;
    r.string(s);
    domnode *root = document_root ? domnode_new(u"#document", nullptr)
                                  : domnode_new(text_root ? u"#text" : s, text_root ? s : nullptr);
    FUZZ_CHECK(root != nullptr);
    domnode *open[64] = {root};
    int depth = 0;
    while (r.more()) {
        const int op = r.byte() % 9;
        r.string(s);
        domnode *cur = open[depth];
        switch (op) {
        case 0: {
            domnode *e = domnode_new(s, nullptr);
            FUZZ_CHECK(e != nullptr && linkedlist_add(cur->children, e) == 0);
            if (depth < 63) {
                open[++depth] = e;
            }
            break;
        }
        // Added without domnode_attrs_put, so names may repeat.
        case 1: FUZZ_CHECK(linkedlist_add(cur->attrs, domnode_new(s, s)) == 0); break;
        case 2: FUZZ_CHECK(linkedlist_add(cur->children, domnode_new(u"#text", s)) == 0); break;
        case 3: FUZZ_CHECK(linkedlist_add(cur->children, domnode_new(u"#comment", s)) == 0); break;
        case 5: FUZZ_CHECK(linkedlist_add(cur->children, domnode_new(u"#cdata-section", s)) == 0); break;
        case 6: FUZZ_CHECK(linkedlist_add(cur->children, domnode_new(u"#processing-instruction", s)) == 0); break;
        case 7: FUZZ_CHECK(linkedlist_add(cur->children, domnode_new(u"#doctype", s)) == 0); break;
        case 8: FUZZ_CHECK(linkedlist_add(cur->children, domnode_new(u"#entity-reference", s)) == 0); break;
        default: depth -= depth > 0 ? 1 : 0; break;
        }
    }
    errno = 0;
    Written w = write_tree(root, opts);
    const int err = errno;
    if (w.rc == 0) {
        FUZZ_CHECK(kbfuzz::report_count == 0);
        XML_Parser p = XML_ParserCreate(nullptr);
        FUZZ_CHECK(p != nullptr);
        FUZZ_CHECK(XML_Parse(p, w.text, static_cast<int>(w.len), XML_TRUE) == XML_STATUS_OK);
        XML_ParserFree(p);
    } else {
        FUZZ_CHECK(w.rc == -1 && kbfuzz::report_count >= 1);
        FUZZ_CHECK(err == EINVAL || err == EILSEQ);
    }
    free(w.text);
    domnode_del(root);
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
    check_verbatim(text, size);
    check_built(data, size);
    return 0;
}
