// kitbag C++ layer: the XML document tree (domnode.h).
//
//   auto doc = kitbag::xml::document::load("in.xml");
//   for (kitbag::xml::node book : doc.root().children())
//       if (auto id = book.attribute(u"id")) use(*id);
//   doc.save("out.xml");
//
// A document owns the tree of its document element; a node is a view into
// it, valid while the document lives and the node stays in the tree. Names
// and values are UTF-16 (name(), value()); name_utf8() and value_utf8()
// convert, and every building call also takes UTF-8 std::string_view text.
// children() and attributes() are ranges of nodes, empty for a node that
// has no such list (a text or comment node as read).
#ifndef KITBAG_CPP_XML_HPP
#define KITBAG_CPP_XML_HPP

#include <kitbag/cpp/core.hpp>
#include <kitbag/cpp/text.hpp>

#include <cstdio>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kitbag {
namespace xml {

class node;

// The nodes of one list of a node: its children or its attributes.
class node_range {
  public:
    class iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = node;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = node;

        iterator() noexcept = default;
        explicit iterator(linkedlist *l) noexcept : l_(l) {
            if (l_ != nullptr) {
                linkedlist_iterate(l_, &it_);
                ++*this;
            }
        }
        inline node operator*() const noexcept;
        iterator &operator++() noexcept {
            cur_ = static_cast<domnode *>(linkedlist_next(l_, &it_));
            return *this;
        }
        iterator operator++(int) noexcept {
            iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const iterator &a, const iterator &b) noexcept { return a.cur_ == b.cur_; }
        friend bool operator!=(const iterator &a, const iterator &b) noexcept { return a.cur_ != b.cur_; }

      private:
        linkedlist *l_ = nullptr;
        iter_state it_{};
        domnode *cur_ = nullptr;
    };

    explicit node_range(linkedlist *l) noexcept : l_(l) {}
    iterator begin() const noexcept { return iterator(l_); }
    iterator end() const noexcept { return iterator(); }
    size_t size() const noexcept { return linkedlist_size(l_); }
    bool empty() const noexcept { return linkedlist_is_empty(l_) != 0; }
    linkedlist *get() const noexcept { return l_; }

  private:
    linkedlist *l_;
};

namespace detail {

// A UTF-16 text, or a UTF-8 one converted.
class text_arg {
  public:
    text_arg(std::u16string_view s) : s_(s) {}
    text_arg(const char16_t *s) : s_(s) {}
    text_arg(const std::u16string &s) : s_(s) {}
    text_arg(std::string_view utf8) : s_(convert(utf8)) {}
    text_arg(const char *utf8) : s_(convert(utf8)) {}
    text_arg(const std::string &utf8) : s_(convert(utf8)) {}
    const char16_t *c_str() const noexcept { return s_.c_str(); }
    bool ok() const noexcept { return !bad_; }
    const failure &error() const noexcept { return f_; }

  private:
    std::u16string convert(std::string_view utf8) {
        auto r = try_utf16(utf8);
        if (!r) {
            bad_ = true;
            f_ = r.error();
            return {};
        }
        return std::move(*r);
    }
    // Before s_, which convert() fills in the initialiser list.
    bool bad_ = false;
    failure f_;
    std::u16string s_;
};

inline std::u16string_view view(const char16_t *s) noexcept {
    return s != nullptr ? std::u16string_view(s) : std::u16string_view();
}

} // namespace detail

class node {
  public:
    node() noexcept = default;
    explicit node(domnode *n) noexcept : n_(n) {}
    explicit operator bool() const noexcept { return n_ != nullptr; }
    domnode *get() const noexcept { return n_; }

    // The name (empty for a nameless node) and value (empty for an element
    // as read).
    std::u16string_view name() const noexcept { return n_ ? detail::view(n_->name) : std::u16string_view(); }
    std::u16string_view value() const noexcept { return n_ ? detail::view(n_->value) : std::u16string_view(); }
    bool has_value() const noexcept { return n_ != nullptr && n_->value != nullptr; }
    bool is_text() const noexcept { return name() == u"#text"; }
    bool is_comment() const noexcept { return name() == u"#comment"; }
    bool is_element() const noexcept {
        return n_ != nullptr && n_->name != nullptr && n_->name[0] != u'#' && n_->children != nullptr;
    }

    result<std::string> try_name_utf8() const noexcept { return try_utf8(name()); }
    result<std::string> try_value_utf8() const noexcept { return try_utf8(value()); }

    node_range children() const noexcept { return node_range(n_ ? n_->children : nullptr); }
    node_range attributes() const noexcept { return node_range(n_ ? n_->attrs : nullptr); }

    // The value of the attribute called name, if there is one.
    std::optional<std::u16string_view> attribute(const detail::text_arg &name) const {
        if (n_ == nullptr || n_->attrs == nullptr || !name.ok() || name.c_str()[0] == 0) {
            return std::nullopt;
        }
        domnode *a = domnode_attrs_get(n_->attrs, name.c_str());
        if (a == nullptr) {
            return std::nullopt;
        }
        return detail::view(a->value);
    }
    // The first node called name below this one: its children, then its
    // attributes, then each child's subtree in turn.
    result<std::optional<node>> try_find(const detail::text_arg &name) const noexcept {
        return kitbag::detail::guarded("domnode_search", [&]() -> result<std::optional<node>> {
            if (!name.ok()) {
                return name.error();
            }
            kitbag::detail::capture cap;
            errno = 0;
            domnode *found = domnode_search(n_, name.c_str());
            if (found == nullptr && cap.reported()) {
                return cap.fail("domnode_search", errno);
            }
            return found ? std::optional<node>(node(found)) : std::nullopt;
        });
    }

    // Appends a new child element, text or comment; the result is the new
    // node. EINVAL for a node without a child list.
    result<node> try_append_element(const detail::text_arg &name) noexcept {
        return append(name, nullptr);
    }
    result<node> try_append_text(const detail::text_arg &text) noexcept {
        return append(detail::text_arg(u"#text"), &text);
    }
    result<node> try_append_comment(const detail::text_arg &text) noexcept {
        return append(detail::text_arg(u"#comment"), &text);
    }
    // Sets an attribute, replacing one of the same name in place.
    result<void> try_set_attribute(const detail::text_arg &name, const detail::text_arg &value) noexcept {
        return kitbag::detail::guarded("domnode_attrs_put", [&]() -> result<void> {
            if (!name.ok() || !value.ok()) {
                return name.ok() ? value.error() : name.error();
            }
            kitbag::detail::capture cap;
            domnode *a = domnode_new(name.c_str(), value.c_str());
            if (a == nullptr) {
                return cap.fail("domnode_new", errno);
            }
            if (domnode_attrs_put(n_ ? n_->attrs : nullptr, a) != 0) {
                const int err = errno;
                domnode_del(a);
                return cap.fail("domnode_attrs_put", err);
            }
            return {};
        });
    }
    // Removes the attribute called name; false when there is none.
    bool remove_attribute(const detail::text_arg &name) noexcept {
        if (n_ == nullptr || n_->attrs == nullptr || !name.ok() || name.c_str()[0] == 0) {
            return false;
        }
        domnode *a = domnode_attrs_remove(n_->attrs, name.c_str());
        domnode_del(a);
        return a != nullptr;
    }

#if KITBAG_CPP_EXCEPTIONS
    std::string name_utf8() const { return try_name_utf8().value(); }
    std::string value_utf8() const { return try_value_utf8().value(); }
    std::optional<node> find(const detail::text_arg &name) const { return try_find(name).value(); }
    node append_element(const detail::text_arg &name) { return try_append_element(name).value(); }
    node append_text(const detail::text_arg &text) { return try_append_text(text).value(); }
    node append_comment(const detail::text_arg &text) { return try_append_comment(text).value(); }
    void set_attribute(const detail::text_arg &name, const detail::text_arg &value) {
        try_set_attribute(name, value).value();
    }
#endif

    friend bool operator==(node a, node b) noexcept { return a.n_ == b.n_; }
    friend bool operator!=(node a, node b) noexcept { return a.n_ != b.n_; }

  private:
    result<node> append(const detail::text_arg &name, const detail::text_arg *value) noexcept {
        return kitbag::detail::guarded("linkedlist_add", [&]() -> result<node> {
            if (!name.ok() || (value && !value->ok())) {
                return !name.ok() ? name.error() : value->error();
            }
            if (n_ == nullptr || n_->children == nullptr) {
                return failure(EINVAL, "linkedlist_add", {"Invalid argument: : node without children"});
            }
            kitbag::detail::capture cap;
            domnode *c = domnode_new(name.c_str(), value ? value->c_str() : nullptr);
            if (c == nullptr) {
                return cap.fail("domnode_new", errno);
            }
            if (linkedlist_add(n_->children, c) != 0) {
                const int err = errno;
                domnode_del(c);
                return cap.fail("linkedlist_add", err);
            }
            return node(c);
        });
    }
    domnode *n_ = nullptr;
};

inline node node_range::iterator::operator*() const noexcept { return node(cur_); }

namespace detail {

// A copy of the tree of n from the heap, as domnode_read makes one (the
// nodes without lists as read keep none), for a caller who is to own it
// with domnode_del. Null when memory runs out (nothing is left behind).
inline domnode *heap_copy(const domnode *n) noexcept {
    struct del {
        void operator()(domnode *d) const noexcept { domnode_del(d); }
    };
    const auto copy_one = [](const domnode *from, bool leaf) noexcept -> domnode * {
        domnode *to = domnode_new(from->name, from->value);
        if (to != nullptr && leaf) {
            to->children = nullptr; // the lists stay unused in its allocation
            to->attrs = nullptr;
        }
        return to;
    };
    // A leaf: a node in an attribute list, or one named by a '#' kind.
    const auto is_leaf = [](const domnode *d) noexcept {
        return d->name != nullptr && d->name[0] == u'#';
    };
    std::unique_ptr<domnode, del> root(copy_one(n, false));
    if (!root) {
        return nullptr;
    }
    struct step {
        const domnode *from;
        domnode *to;
    };
    // Depth first with a stack of its own, so that a tree of any depth is
    // copied; false when memory runs out.
    const auto copy_all = [&]() -> bool {
        std::vector<step> todo{{n, root.get()}};
        while (!todo.empty()) {
            const step s = todo.back();
            todo.pop_back();
            for (int which = 0; which < 2; ++which) {
                linkedlist *from = which == 0 ? s.from->attrs : s.from->children;
                linkedlist *to = which == 0 ? s.to->attrs : s.to->children;
                linkedlist_cursor c;
                void *p;
                linkedlist_cursor_start(&c, from);
                while (from != nullptr && linkedlist_cursor_next(&c, &p)) {
                    const auto *f = static_cast<const domnode *>(p);
                    const bool leaf = which == 0 || is_leaf(f);
                    domnode *t = copy_one(f, leaf);
                    if (t == nullptr || linkedlist_add(to, t) != 0) {
                        domnode_del(t);
                        return false;
                    }
                    if (!leaf) {
                        todo.push_back({f, t});
                    }
                }
            }
        }
        return true;
    };
#if KITBAG_CPP_EXCEPTIONS
    bool copied = false;
    try {
        copied = copy_all();
    } catch (...) {
    }
#else
    const bool copied = copy_all();
#endif
    if (!copied) {
        return nullptr;
    }
    return root.release();
}

} // namespace detail

// A document: the tree of its document element, which it owns. A document
// that is loaded or read takes its whole tree from memory of its own (the
// arena mode of domnode.h): faster, smaller, and released at once. Its
// nodes behave as any through node; what get() gives of such a tree (and
// node::get()) follows the arena rules of domnode.h (its strings are the
// document's), and release() hands over a copy from the heap.
class document {
    struct del {
        void operator()(domnode *n) const noexcept { domnode_del(n); }
    };
    struct doc_del {
        void operator()(domnode_doc *d) const noexcept { domnode_doc_del(d); }
    };

  public:
    // A new document whose element is called root_name.
    static result<document> try_make(const detail::text_arg &root_name) noexcept {
        return kitbag::detail::guarded("domnode_new", [&]() -> result<document> {
            if (!root_name.ok()) {
                return root_name.error();
            }
            kitbag::detail::capture cap;
            domnode *n = domnode_new(root_name.c_str(), nullptr);
            if (n == nullptr) {
                return cap.fail("domnode_new", errno);
            }
            return document(kitbag::detail::adopt_t(), n);
        });
    }
    // The document in the file at path.
    static result<document> try_load(const char *path) noexcept {
        return read_with("domnode_load", [&] { return domnode_doc_load(path); });
    }
    static result<document> try_load(const std::string &path) noexcept { return try_load(path.c_str()); }
    // The document read from stream (UTF-8, or the encoding it declares).
    static result<document> try_read(FILE *stream) noexcept {
        return read_with("domnode_read", [&] { return domnode_doc_read(stream); });
    }
    // The document in text.
    static result<document> try_read_string(std::string_view text) noexcept {
        // An empty memory stream is refused; one blank reads as no document
        // all the same.
        const bool empty = text.empty();
        FILE *f = fmemopen(const_cast<char *>(empty ? " " : text.data()), empty ? 1 : text.size(), "r");
        if (f == nullptr) {
            return failure(errno, "fmemopen");
        }
        auto r = try_read(f);
        std::fclose(f);
        return r;
    }
#if KITBAG_CPP_EXCEPTIONS
    explicit document(const detail::text_arg &root_name) : document(try_make(root_name).value()) {}
    static document load(const char *path) { return try_load(path).value(); }
    static document load(const std::string &path) { return try_load(path).value(); }
    static document read(FILE *stream) { return try_read(stream).value(); }
    static document read_string(std::string_view text) { return try_read_string(text).value(); }
#endif
    // Takes ownership of the tree of n.
    static document adopt(domnode *n) noexcept { return document(kitbag::detail::adopt_t(), n); }

    document(document &&) noexcept = default;
    document &operator=(document &&) noexcept = default;

    node root() const noexcept { return node(get()); }

    // Writes the document, indented, as UTF-8: to stream (flushed), to the
    // file at path, or into a string.
    result<void> try_write(FILE *stream) const noexcept {
        kitbag::detail::capture cap;
        if (domnode_write(get(), stream) != 0) {
            return cap.fail("domnode_write", errno);
        }
        return {};
    }
    result<void> try_save(const char *path) const noexcept {
        kitbag::detail::capture cap;
        if (domnode_store(get(), path) != 0) {
            return cap.fail("domnode_store", errno);
        }
        return {};
    }
    result<void> try_save(const std::string &path) const noexcept { return try_save(path.c_str()); }
    result<std::string> try_to_string() const noexcept {
        return kitbag::detail::guarded("domnode_write", [&]() -> result<std::string> {
            char *buf = nullptr;
            size_t len = 0;
            FILE *f = open_memstream(&buf, &len);
            if (f == nullptr) {
                return failure(errno, "open_memstream");
            }
            auto r = try_write(f);
            const bool closed = std::fclose(f) == 0;
            c_ptr<char> owned(buf);
            if (!r) {
                return r.error();
            }
            if (!closed) {
                return failure(ENOMEM, "open_memstream");
            }
            return std::string(buf, len);
        });
    }
#if KITBAG_CPP_EXCEPTIONS
    void write(FILE *stream) const { try_write(stream).value(); }
    void save(const char *path) const { try_save(path).value(); }
    void save(const std::string &path) const { try_save(path).value(); }
    std::string to_string() const { return try_to_string().value(); }
#endif

    domnode *get() const noexcept { return arena_ ? domnode_doc_root(arena_.get()) : h_.get(); }
    // The tree, now the caller's (domnode_del); null for a moved-from
    // document, or when the copy of a loaded one cannot get memory (the
    // document keeps its tree then).
    domnode *release() noexcept {
        if (!arena_) {
            return h_.release();
        }
        domnode *copy = xml::detail::heap_copy(domnode_doc_root(arena_.get()));
        if (copy != nullptr) {
            arena_.reset();
        }
        return copy;
    }

  private:
    document(kitbag::detail::adopt_t, domnode *n) noexcept : h_(n) {}
    document(kitbag::detail::adopt_t, domnode_doc *d) noexcept : arena_(d) {}
    template <class Read> static result<document> read_with(const char *call, Read read) noexcept {
        kitbag::detail::capture cap;
        domnode_doc *d = read();
        if (d == nullptr) {
            return cap.fail(call, errno);
        }
        return document(kitbag::detail::adopt_t(), d);
    }
    std::unique_ptr<domnode, del> h_;
    std::unique_ptr<domnode_doc, doc_del> arena_;
};

} // namespace xml
} // namespace kitbag

#endif // KITBAG_CPP_XML_HPP
