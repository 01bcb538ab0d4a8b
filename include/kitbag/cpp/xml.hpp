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
//
// Editing: set_value, set_text and rename change a node in place;
// insert_before and append put an owned_node (made afresh, or taken out of
// a tree with take_child or take_attribute) into a node's children;
// remove_child and remove_attribute release what they take out. In a walk
// of children() or attributes() (a range-for), the body may remove or take
// out the node it stands on, insert nodes before it and append nodes: the
// walk goes on with the node that followed it, appended ones included.
// Any other change to the list ends what the walk can promise.
#ifndef KITBAG_CPP_XML_HPP
#define KITBAG_CPP_XML_HPP

#include <kitbag/cpp/core.hpp>
#include <kitbag/cpp/text.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
// Windows has no memory streams: a string is read and written through a
// temporary file that the C run-time deletes when it is closed. Declared
// here as <windows.h> declares them, so that this header needs it not.
extern "C" {
__declspec(dllimport) unsigned long __stdcall GetTempPathW(unsigned long, wchar_t *);
__declspec(dllimport) unsigned __stdcall GetTempFileNameW(const wchar_t *, const wchar_t *, unsigned,
                                                          wchar_t *);
}
#endif

namespace kitbag {
namespace xml {
namespace detail {

// A stream that holds text, for reading; null with errno on failure.
inline FILE *open_text(std::string_view text) noexcept {
#ifdef _WIN32
    wchar_t dir[262], name[262];
    const unsigned long n = GetTempPathW(262, dir);
    if (n == 0 || n >= 262 || GetTempFileNameW(dir, L"kb", 0, name) == 0) {
        errno = EACCES;
        return nullptr;
    }
    FILE *f = _wfopen(name, L"w+bTD");
    if (f == nullptr) {
        return nullptr;
    }
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        errno = EIO;
        return nullptr;
    }
    return f;
#else
    // An empty memory stream is refused; one blank reads as no document
    // all the same.
    const bool empty = text.empty();
    return fmemopen(const_cast<char *>(empty ? " " : text.data()), empty ? 1 : text.size(), "r");
#endif
}

} // namespace detail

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
                seek(0);
            }
        }
        inline node operator*() const noexcept;
        // The next node after the one stood on, found again by position:
        // nodes inserted before it have moved it on by as many places as
        // the list grew, and when it is gone, the node that followed it
        // has taken its place.
        iterator &operator++() noexcept {
            const uint32_t size = linkedlist_size(l_);
            const uint32_t grown = size > size_ ? size - size_ : 0;
            for (uint32_t at = idx_; at <= idx_ + grown && at < size; ++at) {
                if (linkedlist_get(l_, at) == cur_) {
                    seek(at + 1);
                    return *this;
                }
            }
            seek(idx_);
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
        // Stands on the first node from position at on (null elements are
        // passed over), or at the end.
        void seek(uint32_t at) noexcept {
            size_ = linkedlist_size(l_);
            cur_ = nullptr;
            for (idx_ = at; idx_ < size_ && cur_ == nullptr; ++idx_) {
                cur_ = static_cast<domnode *>(linkedlist_get(l_, idx_));
            }
            idx_ -= cur_ != nullptr ? 1 : 0;
        }
        linkedlist *l_ = nullptr;
        uint32_t idx_ = 0;  // the position of cur_ when it was reached
        uint32_t size_ = 0; // the list's size then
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
#if KITBAG_CPP_WCHAR16
    text_arg(std::wstring_view s) : s_(as_u16(s)) {}
    text_arg(const wchar_t *s) : s_(as_u16(s)) {}
    text_arg(const std::wstring &s) : s_(as_u16(s)) {}
#endif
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

// A failure of the layer's own, with the report a C call would make.
inline failure refused(const char *call, const char *why) {
    return failure(EINVAL, call, {std::string("Invalid argument: : ") + why});
}

struct node_del {
    void operator()(domnode *n) const noexcept { domnode_del(n); }
};

} // namespace detail

// A node out of any tree, with everything under it, which it owns and
// releases: made afresh, or taken out of a tree (node::take_child,
// node::take_attribute). node::insert_before and node::append put it into
// a tree, which then owns it.
class owned_node {
  public:
    owned_node() noexcept = default;
    // A new element called name, text, or comment.
    static result<owned_node> try_element(const detail::text_arg &name) noexcept {
        return make(name, nullptr);
    }
    static result<owned_node> try_text(const detail::text_arg &text) noexcept {
        return make(detail::text_arg(u"#text"), &text);
    }
    static result<owned_node> try_comment(const detail::text_arg &text) noexcept {
        return make(detail::text_arg(u"#comment"), &text);
    }
#if KITBAG_CPP_EXCEPTIONS
    static owned_node element(const detail::text_arg &name) { return try_element(name).value(); }
    static owned_node text(const detail::text_arg &text) { return try_text(text).value(); }
    static owned_node comment(const detail::text_arg &text) { return try_comment(text).value(); }
#endif
    // Takes over n, which must be in no list.
    static owned_node adopt(domnode *n) noexcept { return owned_node(n); }

    explicit operator bool() const noexcept { return n_ != nullptr; }
    inline node get() const noexcept;
    domnode *release() noexcept { return n_.release(); }

  private:
    explicit owned_node(domnode *n) noexcept : n_(n) {}
    static result<owned_node> make(const detail::text_arg &name, const detail::text_arg *value) noexcept {
        return kitbag::detail::guarded("domnode_new", [&]() -> result<owned_node> {
            if (!name.ok() || (value && !value->ok())) {
                return !name.ok() ? name.error() : value->error();
            }
            kitbag::detail::capture cap;
            domnode *n = domnode_new(name.c_str(), value ? value->c_str() : nullptr);
            if (n == nullptr) {
                return cap.fail("domnode_new", errno);
            }
            return owned_node(n);
        });
    }
    std::unique_ptr<domnode, detail::node_del> n_;
};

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
    // node. EINVAL for a node that cannot hold children (see insert_before).
    result<node> try_append_element(const detail::text_arg &name) noexcept {
        return append_made(owned_node::try_element(name));
    }
    result<node> try_append_text(const detail::text_arg &text) noexcept {
        return append_made(owned_node::try_text(text));
    }
    result<node> try_append_comment(const detail::text_arg &text) noexcept {
        return append_made(owned_node::try_comment(text));
    }

    // Puts child into this node's children before the child `before`, or
    // at the end when before is empty; the result is the node put, which
    // the tree now owns. EINVAL, with child left as it was, for a node that
    // cannot hold children (one without a child list, or a text, comment or
    // other node whose name begins with '#' but a document), a `before`
    // that is not one of its children, an empty child, or a child that
    // holds this node (the tree would hold itself); or the list's failure.
    result<node> try_insert_before(node before, owned_node &&child) noexcept {
        return kitbag::detail::guarded("linkedlist_insert", [&]() -> result<node> {
            if (!holds_children() || !child) {
                return detail::refused("linkedlist_insert", "no node that holds children, or no child");
            }
            uint32_t at = 0;
            if (before && !position(n_->children, before.n_, &at)) {
                return detail::refused("linkedlist_insert", "before is not a child of the node");
            }
            if (!before) {
                at = linkedlist_size(n_->children);
            }
            if (holds(child.get().n_, n_)) {
                return detail::refused("linkedlist_insert", "the child holds the node");
            }
            kitbag::detail::capture cap;
            if (linkedlist_insert(n_->children, at, child.get().n_) != 0) {
                return cap.fail("linkedlist_insert", errno);
            }
            return node(child.release());
        });
    }
    result<node> try_append(owned_node &&child) noexcept { return try_insert_before(node(), std::move(child)); }

    // Takes child out of this node's children; the result owns it (empty
    // when child is not one of them). remove_child releases it instead,
    // and tells whether it was there.
    // A node of a loaded document (arena mode) stays the document's: the
    // result lives as long as the document does.
    owned_node take_child(node child) noexcept {
        if (n_ == nullptr || n_->children == nullptr || !child ||
            linkedlist_remove_data(n_->children, child.n_) == nullptr) {
            return owned_node();
        }
        return owned_node::adopt(child.n_);
    }
    bool remove_child(node child) noexcept { return static_cast<bool>(take_child(child)); }
    // Takes the attribute called name out; the result owns it (empty when
    // there is none).
    owned_node take_attribute(const detail::text_arg &name) noexcept {
        if (n_ == nullptr || n_->attrs == nullptr || !name.ok() || name.c_str()[0] == 0) {
            return owned_node();
        }
        return owned_node::adopt(domnode_attrs_remove(n_->attrs, name.c_str()));
    }

    // Sets the value: the text of a text, comment, CDATA section or
    // processing instruction, the value of an attribute (an element's
    // value is not written). ENOMEM, with the node as it was.
    result<void> try_set_value(const detail::text_arg &value) noexcept {
        return replace(n_ ? &n_->value : nullptr, value, "set_value");
    }
    // Renames the node; EINVAL for an empty name.
    result<void> try_rename(const detail::text_arg &name) noexcept {
        if (name.ok() && name.c_str()[0] == 0) {
            return detail::refused("rename", "an empty name");
        }
        return replace(n_ ? &n_->name : nullptr, name, "rename");
    }
    // The content of an element becomes text alone (no node for an empty
    // text); for a node whose name begins with '#' (a text, a comment...),
    // set_text is set_value. On failure the node is as it was.
    result<void> try_set_text(const detail::text_arg &text) noexcept {
        if (n_ == nullptr || n_->name == nullptr || n_->name[0] == u'#') {
            return try_set_value(text);
        }
        return kitbag::detail::guarded("set_text", [&]() -> result<void> {
            uint32_t keep = 0;
            if (!text.ok() || text.c_str()[0] != 0) {
                auto added = append_made(owned_node::try_text(text));
                if (!added) {
                    return added.error();
                }
                keep = 1;
            } else if (n_->children == nullptr) {
                return {};
            }
            // Everything before the new text goes.
            while (linkedlist_size(n_->children) > keep) {
                domnode_del(linkedlist_remove(n_->children, 0));
            }
            return {};
        });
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
    node insert_before(node before, owned_node &&child) { return try_insert_before(before, std::move(child)).value(); }
    node append(owned_node &&child) { return try_append(std::move(child)).value(); }
    void set_value(const detail::text_arg &value) { try_set_value(value).value(); }
    void rename(const detail::text_arg &name) { try_rename(name).value(); }
    void set_text(const detail::text_arg &text) { try_set_text(text).value(); }
#endif

    friend bool operator==(node a, node b) noexcept { return a.n_ == b.n_; }
    friend bool operator!=(node a, node b) noexcept { return a.n_ != b.n_; }

  private:
    result<node> append_made(result<owned_node> made) noexcept {
        if (!made) {
            return made.error();
        }
        if (!holds_children()) {
            return failure(EINVAL, "linkedlist_add", {"Invalid argument: : node without children"});
        }
        return try_append(std::move(*made));
    }
    // Whether the node may hold children: an element, a nameless node or a
    // document (a text or a comment written with children would lose them).
    bool holds_children() const noexcept {
        return n_ != nullptr && n_->children != nullptr &&
               (n_->name == nullptr || n_->name[0] != u'#' || name() == u"#document");
    }
    // Where n stands in l.
    static bool position(linkedlist *l, const domnode *n, uint32_t *at) noexcept {
        iter_state it;
        linkedlist_iterate(l, &it);
        const uint32_t size = linkedlist_size(l);
        for (uint32_t i = 0; i < size; ++i) {
            if (linkedlist_next(l, &it) == n) {
                *at = i;
                return true;
            }
        }
        return false;
    }
    // Whether target is root or stands anywhere under it, attributes
    // included. A walk, not a recursion: trees may be of any depth.
    static bool holds(domnode *root, const domnode *target) {
        std::vector<domnode *> todo{root};
        while (!todo.empty()) {
            domnode *n = todo.back();
            todo.pop_back();
            if (n == target) {
                return true;
            }
            for (linkedlist *l : {n->children, n->attrs}) {
                if (l == nullptr) {
                    continue;
                }
                iter_state it;
                linkedlist_iterate(l, &it);
                for (uint32_t i = linkedlist_size(l); i > 0; --i) {
                    if (auto *c = static_cast<domnode *>(linkedlist_next(l, &it))) {
                        todo.push_back(c);
                    }
                }
            }
        }
        return false;
    }
    // Replaces the string *field with a copy of text, which the tree owns:
    // through domnode_set_name and domnode_set_value, which make the copy
    // as the node's own strings are made (a document's from its arena).
    result<void> replace(char16_t **field, const detail::text_arg &text, const char *call) noexcept {
        if (!text.ok()) {
            return text.error();
        }
        if (field == nullptr) {
            return detail::refused(call, "no node");
        }
        kitbag::detail::capture cap;
        const int rc = field == &n_->name ? domnode_set_name(n_, text.c_str()) : domnode_set_value(n_, text.c_str());
        if (rc != 0) {
            return cap.fail(call, errno);
        }
        return {};
    }
    domnode *n_ = nullptr;
};

inline node node_range::iterator::operator*() const noexcept { return node(cur_); }
inline node owned_node::get() const noexcept { return node(n_.get()); }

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
// nodes behave as any through node (its strings change through
// domnode_set_name and domnode_set_value); what get() gives of such a tree
// (and node::get()) follows the arena rules of domnode.h, a node taken out
// (take_child) lives as long as the document, and release() hands over a
// copy from the heap.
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
        FILE *f = detail::open_text(text);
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
#ifdef _WIN32
            FILE *f = detail::open_text({});
            if (f == nullptr) {
                return failure(errno, "open_memstream");
            }
            auto r = try_write(f);
            std::string text;
            if (r) {
                const long len = std::ftell(f);
                text.resize(len > 0 ? static_cast<size_t>(len) : 0);
                if (len < 0 || std::fseek(f, 0, SEEK_SET) != 0 ||
                    std::fread(text.data(), 1, text.size(), f) != text.size()) {
                    std::fclose(f);
                    return failure(EIO, "open_memstream");
                }
            }
            std::fclose(f);
            if (!r) {
                return r.error();
            }
            return text;
#else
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
#endif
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
