// Helpers for the document tree tests: streams over strings that can fail
// at a chosen byte, tree building and comparison.
#ifndef KITBAG_TESTS_DOMNODE_SUPPORT_H
#define KITBAG_TESTS_DOMNODE_SUPPORT_H

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kitbag/domnode.h>

#include "support/capture.h"
#include "support/posix.h"

namespace kbtest::dom {

// A read stream over a copy of text; with fail_at set, reading fails (EIO)
// once that many bytes have been handed out.
struct Source {
    std::string text;
    size_t pos = 0;
    size_t fail_at = SIZE_MAX;
    size_t *largest = nullptr; // when set, the largest read asked for
};

inline ssize_t source_read(void *cookie, char *buf, size_t size) {
    auto *s = static_cast<Source *>(cookie);
    if (s->largest != nullptr && size > *s->largest) {
        *s->largest = size;
    }
    if (s->pos >= s->fail_at) {
        errno = EIO;
        return -1;
    }
    size_t n = s->text.size() - s->pos;
    n = n < size ? n : size;
    n = n < s->fail_at - s->pos ? n : s->fail_at - s->pos;
    memcpy(buf, s->text.data() + s->pos, n);
    s->pos += n;
    return static_cast<ssize_t>(n);
}

inline int source_close(void *cookie) {
    delete static_cast<Source *>(cookie);
    return 0;
}

inline FILE *open_source(std::string text, size_t fail_at = SIZE_MAX, size_t *largest = nullptr) {
#ifdef _WIN32
    // A stream that only reads needs no cookie; one that fails or measures
    // its reads cannot be made (kbtest::kNoFaultStreams).
    if (fail_at != SIZE_MAX || largest != nullptr) {
        return nullptr;
    }
    return kbtest::open_bytes(text.data(), text.size());
#else
    auto *s = new Source{std::move(text), 0, fail_at, largest};
    cookie_io_functions_t io{source_read, nullptr, nullptr, source_close};
    return fopencookie(s, "r", io);
#endif
}

// A write stream that takes at most budget bytes into *out, then fails
// with ENOSPC. Unbuffered, so that each write of the library meets it.
struct Sink {
    std::string *out;
    size_t budget;
};

inline ssize_t sink_write(void *cookie, const char *buf, size_t size) {
    auto *s = static_cast<Sink *>(cookie);
    if (s->out->size() >= s->budget) {
        errno = ENOSPC;
        return -1;
    }
    size_t n = s->budget - s->out->size();
    if (n < size) {
        errno = ENOSPC; // a short write: the device is full from here on
    } else {
        n = size;
    }
    s->out->append(buf, n);
    return static_cast<ssize_t>(n);
}

inline int sink_close(void *cookie) {
    delete static_cast<Sink *>(cookie);
    return 0;
}

inline FILE *open_sink(std::string *out, size_t budget = SIZE_MAX) {
#ifdef _WIN32
    static_cast<void>(out);
    static_cast<void>(budget);
    return nullptr; // kbtest::kNoFaultStreams
#else
    cookie_io_functions_t io{nullptr, sink_write, nullptr, sink_close};
    FILE *f = fopencookie(new Sink{out, budget}, "w", io);
    setvbuf(f, nullptr, _IONBF, 0);
    return f;
#endif
}

// A fixture that reads documents into node_ and releases it at the end.
class ReadInto : public kbtest::Capture {
protected:
    void TearDown() override {
        domnode_del(node_);
        kbtest::Capture::TearDown();
    }

    // domnode_read of doc into node_, errno as the read left it.
    int read_into(const std::string &doc, size_t fail_at = SIZE_MAX) {
        FILE *f = open_source(doc, fail_at);
        const int r = domnode_read(node_, f);
        const int err = errno;
        fclose(f);
        errno = err;
        return r;
    }

    domnode *node_ = nullptr;
};

// UTF-16 of a code point sequence written as a std::u16string literal.
using u16 = std::u16string;

inline domnode *elem(const char16_t *name) { return domnode_new(name, nullptr); }

inline domnode *leaf(const char16_t *kind, const char16_t *value) {
    return domnode_new(kind, value);
}

inline domnode *add(domnode *parent, domnode *child) {
    linkedlist_add(parent->children, child);
    return child;
}

inline domnode *attr(domnode *el, const char16_t *name, const char16_t *value) {
    domnode *a = domnode_new(name, value);
    domnode_attrs_put(el->attrs, a);
    return a;
}

// A chain of depth elements named e, each the only child of the one above;
// *bottom is the last.
inline domnode *chain(int depth, domnode **bottom) {
    domnode *root = elem(u"e");
    domnode *n = root;
    for (int i = 1; i < depth; ++i) {
        n = add(n, elem(u"e"));
    }
    *bottom = n;
    return root;
}

// Runs fn on a thread whose stack is only `bytes` long, which a walk that
// recursed once per level of a deep tree would overflow.
template <class F> void on_small_stack(size_t bytes, F fn) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t t;
    auto run = [](void *p) -> void * {
        (*static_cast<F *>(p))();
        return nullptr;
    };
    if (pthread_create(&t, &attr, run, &fn) == 0) {
        pthread_join(t, nullptr);
    } else {
        ADD_FAILURE() << "no thread";
    }
    pthread_attr_destroy(&attr);
}

inline std::vector<domnode *> items(linkedlist *l) {
    std::vector<domnode *> v(linkedlist_size(l));
    if (!v.empty()) {
        linkedlist_toarray(l, reinterpret_cast<void **>(v.data()));
    }
    return v;
}

inline u16 str(const char16_t *s) { return s == nullptr ? u16(u"(null)") : u16(s); }

// A readable description of a tree, for comparing two trees in one
// assertion: names, values, attributes and children in order.
inline std::string show(const domnode *n) {
    std::string out;
    auto put = [&out](const char16_t *s) {
        if (s == nullptr) {
            out += "~";
            return;
        }
        out += '"';
        for (; *s != 0; ++s) {
            char b[8];
            if (*s >= 0x20 && *s < 0x7F && *s != '"' && *s != '\\') {
                out += static_cast<char>(*s);
            } else {
                snprintf(b, sizeof b, "\\u%04X", static_cast<unsigned>(*s));
                out += b;
            }
        }
        out += '"';
    };
    put(n->name);
    out += '=';
    put(n->value);
    if (!linkedlist_is_empty(n->attrs)) {
        out += '[';
        for (domnode *a : items(n->attrs)) {
            put(a->name);
            out += '=';
            put(a->value);
            out += ' ';
        }
        out += ']';
    }
    if (!linkedlist_is_empty(n->children)) {
        out += '{';
        for (domnode *c : items(n->children)) {
            out += show(c);
            out += ' ';
        }
        out += '}';
    }
    return out;
}

// The tree domnode_doc_read makes of doc, as show() gives it, or
// "(no document)" when the read fails; errno and the reports as the read
// left them.
inline std::string arena_tree(const std::string &doc) {
    FILE *f = open_source(doc);
    domnode_doc *d = domnode_doc_read(f);
    const int err = errno;
    fclose(f);
    const std::string tree = d != nullptr ? show(domnode_doc_root(d)) : "(no document)";
    domnode_doc_del(d);
    errno = err;
    return tree;
}

} // namespace kbtest::dom

#endif
