// XML writing: a tree of nodes as an indented UTF-8 document.
//
// The output is well-formed or the call fails: each node is checked whole
// (its names, its characters, its attributes) before a byte of it is
// written, so a refused node leaves the document cut cleanly before it.
// Success is judged by the writes themselves: bytes gather in a small
// buffer on the stack and go to the stream with fwrite, whose result is
// checked, and the stream is flushed at the end, so a failure anywhere (the
// last node and the final line feed included) fails the call whatever
// errno held before it.
#include <kitbag/domnode.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <expat.h>

#include "alloc.h"
#include "chars.h"
#include "domnode_internal.h"
#include "file_io.h"
#include "report.h"

namespace {

using kb::dom::kComment;
using kb::dom::kText;

// How a string is written: names and comments unchanged; texts and
// attribute values with references for the characters that would end them
// or that the reader would not get back as they are.
enum class Escape { none, text, attr };

// Attribute lists up to this long are checked for a repeated name pair by
// pair; longer ones through a sorted copy of their names.
constexpr uint32_t kPairwiseMax = 16;

struct Writer {
    FILE *stream;
    // The stream's error indicator was set before the call, so only the
    // results of fwrite can tell (some streams, such as glibc's cookie
    // streams without a buffer, count bytes as written that failed).
    bool had_error;
    size_t len = 0;            // bytes waiting in buf
    int err = 0;               // errno of the first failure; 0 while none
    bool write_failed = false; // the stream refused bytes
    XML_Parser names = nullptr;          // judges names beyond ASCII; made when first needed
    const char16_t **sorted = nullptr;   // attribute names of a long list
    size_t sorted_cap = 0;
    char buf[1024];

    explicit Writer(FILE *s) : stream(s), had_error(ferror(s) != 0) {}
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    ~Writer() {
        if (names != nullptr) {
            XML_ParserFree(names);
        }
        free(sorted);
    }

    bool failed() const { return err != 0; }

    // Reports the failure (its own line) and stops every later write.
    void fail(int e) {
        err = e;
        kb::fail(e);
    }

    // Hands the gathered bytes to the stream; after a failure that was not
    // the stream's, the bytes before the fault still go out.
    // The buffer is empty afterwards in every case.
    void flush() {
        const size_t waiting = len;
        len = 0;
        if (write_failed || waiting == 0) {
            return;
        }
        errno = 0;
        const size_t n = fwrite(buf, 1, waiting, stream);
        if (n != waiting || (!had_error && ferror(stream))) {
            write_failed = true;
            const int e = errno != 0 ? errno : EIO;
            if (failed()) {
                errno = err;
            } else {
                fail(e);
            }
        }
    }

    void put(const char *s, size_t n) {
        while (n > 0 && !failed()) {
            if (len == sizeof buf) {
                flush();
                continue;
            }
            const size_t take = n < sizeof buf - len ? n : sizeof buf - len;
            memcpy(buf + len, s, take);
            len += take;
            s += take;
            n -= take;
        }
    }

    void put(const char *s) { put(s, strlen(s)); }

    void put(char c) {
        if (len == sizeof buf) {
            flush();
        }
        if (!failed()) {
            buf[len++] = c;
        }
    }

    void put_string(const char16_t *s, Escape esc);
};

// Characters XML 1.0 cannot carry at all, not even as references.
constexpr bool unwritable(uint32_t c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
}

constexpr bool is_high(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool is_low(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The UTF-8 of c (at most U+10FFFF) in out; returns its length.
size_t encode(uint32_t c, char out[4]) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// Whether every character of s can be written: surrogates only in pairs,
// and none of the characters XML cannot carry.
bool writable(const char16_t *s) {
    for (; *s != 0; ++s) {
        const uint32_t c = *s;
        if (is_high(c) && is_low(s[1])) {
            ++s;
        } else if (is_low(c) || is_high(c) || unwritable(c)) {
            return false;
        }
    }
    return true;
}

// s written as UTF-8; its characters have been checked with writable().
void Writer::put_string(const char16_t *s, Escape esc) {
    for (; *s != 0 && !failed(); ++s) {
        uint32_t c = *s;
        if (c < 0x80) {
            const char *ref = nullptr;
            if (esc != Escape::none) {
                switch (c) {
                case '&': ref = "&amp;"; break;
                case '<': ref = "&lt;"; break;
                case '>': ref = "&gt;"; break;
                // A carriage return would come back as a line feed, and in
                // an attribute value tab and line feed would come back as
                // spaces.
                case '\r': ref = "&#13;"; break;
                case '"': ref = esc == Escape::attr ? "&quot;" : nullptr; break;
                case '\t': ref = esc == Escape::attr ? "&#9;" : nullptr; break;
                case '\n': ref = esc == Escape::attr ? "&#10;" : nullptr; break;
                default: break;
                }
            }
            if (ref != nullptr) {
                put(ref);
            } else {
                put(static_cast<char>(c));
            }
            continue;
        }
        if (is_high(c)) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00u);
            ++s;
        }
        char u[4];
        put(u, encode(c, u));
    }
}

// ---- Names --------------------------------------------------------------------

constexpr bool ascii_name_start(uint32_t c) {
    return kb::chars::is_alpha(c) || c == '_' || c == ':';
}

constexpr bool ascii_name_char(uint32_t c) {
    return ascii_name_start(c) || kb::chars::is_digit(c) || c == '-' || c == '.';
}

void XMLCALL count_start(void *data, const XML_Char *, const XML_Char **atts) {
    auto *starts = static_cast<int *>(data);
    *starts += atts[0] == nullptr ? 1 : 2; // an attribute would be no name at all
}

// Whether the XML reader (expat, whose character tables the library's own
// reader uses) takes s as an element name: a document "<s/>" must be read
// as that one element. Only the characters above ASCII are left for it to
// judge; markup characters never reach it. 0, EINVAL, or ENOMEM when the
// parser cannot be had.
int expat_name(Writer &w, const char16_t *s) {
    if (w.names == nullptr) {
        if ((w.names = XML_ParserCreate("UTF-8")) == nullptr) {
            return ENOMEM;
        }
    } else if (XML_ParserReset(w.names, "UTF-8") == XML_FALSE) {
        return ENOMEM;
    }
    int starts = 0;
    XML_SetStartElementHandler(w.names, count_start);
    XML_SetUserData(w.names, &starts);
    char bytes[256];
    size_t n = 0;
    bytes[n++] = '<';
    for (; *s != 0; ++s) {
        if (n > sizeof bytes - 4) {
            if (XML_Parse(w.names, bytes, static_cast<int>(n), XML_FALSE) != XML_STATUS_OK) {
                return EINVAL;
            }
            n = 0;
        }
        n += encode(*s, bytes + n);
    }
    if (n > sizeof bytes - 2) {
        if (XML_Parse(w.names, bytes, static_cast<int>(n), XML_FALSE) != XML_STATUS_OK) {
            return EINVAL;
        }
        n = 0;
    }
    bytes[n++] = '/';
    bytes[n++] = '>';
    if (XML_Parse(w.names, bytes, static_cast<int>(n), XML_TRUE) != XML_STATUS_OK) {
        return XML_GetErrorCode(w.names) == XML_ERROR_NO_MEMORY ? ENOMEM : EINVAL;
    }
    return starts == 1 ? 0 : EINVAL;
}

// 0 when s is an XML name; EINVAL when it is not (empty, a character that
// no name may hold, or a first character that may not begin one); ENOMEM.
// Characters above U+FFFF are refused: the reader cannot take them in a
// name.
int check_name(Writer &w, const char16_t *s) {
    if (s[0] == 0 || (s[0] < 0x80 && !ascii_name_start(s[0]))) {
        return EINVAL;
    }
    bool beyond_ascii = false;
    for (const char16_t *p = s; *p != 0; ++p) {
        if (*p >= 0x80) {
            if (is_high(*p) || is_low(*p)) {
                return EINVAL;
            }
            beyond_ascii = true;
        } else if (!ascii_name_char(*p)) {
            return EINVAL;
        }
    }
    return beyond_ascii ? expat_name(w, s) : 0;
}

// ---- Checks before a node is written --------------------------------------------

// A node that cannot be written: its own report, and the walk stops.
void refuse(Writer &w, const domnode *n) {
    w.err = EINVAL;
    kb::fail(EINVAL, ": node=%p,name=%p,value=%p", static_cast<const void *>(n),
             static_cast<const void *>(n->name), static_cast<const void *>(n->value));
}

void refuse_name(Writer &w, const domnode *n, int err) {
    w.err = err;
    if (err == EINVAL) {
        kb::fail(EINVAL, ": node=%p: not an XML name: %s", static_cast<const void *>(n),
                 kb::chars::Rendered<128>(n->name, 40).c_str());
    } else {
        kb::fail(err);
    }
}

bool is_kind(const domnode *n, const char16_t *kind) {
    return n->name != nullptr && kb::chars::wcscmp(n->name, kind) == 0;
}

int compare_names(const void *a, const void *b) {
    return kb::chars::wcscmp(*static_cast<const char16_t *const *>(a),
                             *static_cast<const char16_t *const *>(b));
}

// Whether two attributes of el share a name. Long lists are sorted into
// w.sorted, which can fail (ENOMEM, reported).
bool repeated_attr(Writer &w, domnode *el, uint32_t count, bool *found) {
    iter_state it;
    *found = false;
    if (count <= kPairwiseMax) {
        const domnode *seen[kPairwiseMax];
        uint32_t k = 0;
        linkedlist_iterate(el->attrs, &it);
        for (uint32_t i = 0; i < count; ++i) {
            auto *a = static_cast<const domnode *>(linkedlist_next(el->attrs, &it));
            if (a == nullptr) {
                continue;
            }
            for (uint32_t j = 0; j < k; ++j) {
                if (kb::chars::wcscmp(seen[j]->name, a->name) == 0) {
                    *found = true;
                    return true;
                }
            }
            seen[k++] = a;
        }
        return true;
    }
    if (count > w.sorted_cap) {
        auto *bigger = kb::realloc_array(w.sorted, count);
        if (bigger == nullptr) {
            w.fail(ENOMEM);
            return false;
        }
        w.sorted = bigger;
        w.sorted_cap = count;
    }
    size_t k = 0;
    linkedlist_iterate(el->attrs, &it);
    for (uint32_t i = 0; i < count; ++i) {
        if (auto *a = static_cast<const domnode *>(linkedlist_next(el->attrs, &it))) {
            w.sorted[k++] = a->name;
        }
    }
    qsort(w.sorted, k, sizeof *w.sorted, compare_names);
    for (size_t i = 1; i < k; ++i) {
        if (kb::chars::wcscmp(w.sorted[i - 1], w.sorted[i]) == 0) {
            *found = true;
            break;
        }
    }
    return true;
}

// Whether an element, its name and its attributes can be written.
bool element_ok(Writer &w, domnode *el) {
    if (const int e = check_name(w, el->name); e != 0) {
        refuse_name(w, el, e);
        return false;
    }
    const uint32_t count = linkedlist_size(el->attrs);
    if (count == 0) {
        return true;
    }
    iter_state it;
    linkedlist_iterate(el->attrs, &it);
    for (uint32_t i = 0; i < count; ++i) {
        auto *a = static_cast<const domnode *>(linkedlist_next(el->attrs, &it));
        if (a == nullptr) {
            continue;
        }
        if (a->name == nullptr || a->value == nullptr) {
            refuse(w, a);
            return false;
        }
        if (const int e = check_name(w, a->name); e != 0) {
            refuse_name(w, a, e);
            return false;
        }
        if (!writable(a->value)) {
            w.fail(EILSEQ);
            return false;
        }
    }
    bool repeated = false;
    if (count > 1 && !repeated_attr(w, el, count, &repeated)) {
        return false;
    }
    if (repeated) {
        w.err = EINVAL;
        kb::fail(EINVAL, ": node=%p: two attributes of one name", static_cast<const void *>(el));
        return false;
    }
    return true;
}

// Whether n can be written as it stands.
bool node_ok(Writer &w, domnode *n) {
    if (n->name == nullptr) {
        refuse(w, n);
        return false;
    }
    const bool comment = is_kind(n, kComment);
    if (!comment && !is_kind(n, kText)) {
        return element_ok(w, n);
    }
    if (n->value == nullptr) {
        refuse(w, n);
        return false;
    }
    if (!writable(n->value)) {
        w.fail(EILSEQ);
        return false;
    }
    // "--" would end the comment early and let its text read as markup.
    if (comment) {
        for (const char16_t *p = n->value; *p != 0; ++p) {
            if (p[0] == u'-' && p[1] == u'-') {
                w.err = EILSEQ;
                kb::fail(EILSEQ, ": node=%p: \"--\" in a comment", static_cast<const void *>(n));
                return false;
            }
        }
    }
    return true;
}

// ---- Writing ----------------------------------------------------------------

void indent(Writer &w, size_t depth) {
    w.put('\n');
    for (size_t i = 0; i < depth; ++i) {
        w.put("    ", 4);
    }
}

// Writes n (checked) at depth: a text or a comment whole, an element's
// start tag, closed with "/>" when it has no children.
void open_node(Writer &w, const domnode *n, size_t depth) {
    indent(w, depth);
    if (is_kind(n, kComment)) {
        w.put("<!--", 4);
        w.put_string(n->value, Escape::none);
        // A comment may not end in '-' ("--->" is not well-formed); the
        // space keeps it readable and the reader trims it off again.
        const size_t len = kb::chars::wcslen(n->value);
        if (len > 0 && n->value[len - 1] == u'-') {
            w.put(' ');
        }
        w.put("-->", 3);
        return;
    }
    if (is_kind(n, kText)) {
        w.put_string(n->value, Escape::text);
        return;
    }
    w.put('<');
    w.put_string(n->name, Escape::none);
    const uint32_t nattrs = linkedlist_size(n->attrs);
    iter_state it;
    if (nattrs > 0) {
        linkedlist_iterate(n->attrs, &it);
    }
    for (uint32_t i = 0; i < nattrs; ++i) {
        if (auto *a = static_cast<const domnode *>(linkedlist_next(n->attrs, &it))) {
            w.put(' ');
            w.put_string(a->name, Escape::none);
            w.put("=\"", 2);
            w.put_string(a->value, Escape::attr);
            w.put('"');
        }
    }
    if (linkedlist_is_empty(n->children)) {
        w.put("/>", 2);
    } else {
        w.put('>');
    }
}

void close_element(Writer &w, const domnode *el, size_t depth) {
    indent(w, depth);
    w.put("</", 2);
    w.put_string(el->name, Escape::none);
    w.put('>');
}

// Whether n is an element whose children are to follow its start tag.
bool opens(const domnode *n) {
    return !is_kind(n, kText) && !is_kind(n, kComment) && !linkedlist_is_empty(n->children);
}

// The walk without recursion: a tree of any depth is written; a frame that
// cannot be had fails the call before the element that needs it.
void write_tree(Writer &w, domnode *root) {
    kb::dom::walk_stack walk;
    open_node(w, root, 0);
    if (opens(root)) {
        walk.push(root); // the first frames need no memory
    }
    while (!w.failed() && !walk.empty()) {
        domnode *c = kb::dom::next_child(walk.top());
        if (c == nullptr) {
            close_element(w, walk.top().node, walk.size() - 1);
            walk.pop();
            continue;
        }
        if (!node_ok(w, c)) {
            return;
        }
        const size_t depth = walk.size();
        if (opens(c) && !walk.push(c)) {
            w.fail(ENOMEM);
            return;
        }
        open_node(w, c, depth);
    }
}

} // namespace

int domnode_write(domnode *node, FILE *stream) {
    if (node == nullptr || stream == nullptr) {
        return kb::fail(EINVAL, ": this=%p,stream=%p", static_cast<void *>(node),
                        static_cast<void *>(stream));
    }
    const int saved = errno;
    Writer w(stream);
    if (node->name != nullptr && (is_kind(node, kText) || is_kind(node, kComment))) {
        w.err = EINVAL;
        kb::fail(EINVAL, ": this=%p: not an element", static_cast<void *>(node));
    } else if (node_ok(w, node)) {
        w.put("<?xml version=\"1.0", 18);
        w.put("\"?>\n\n", 5);
        write_tree(w, node);
        w.put('\n');
    }
    w.flush();
    // The bytes count as written only once they have left the stream's
    // buffer: a full disk shows here.
    if (!w.failed()) {
        errno = 0;
        if (fflush(stream) != 0) {
            w.fail(errno != 0 ? errno : EIO);
        }
    }
    if (w.failed()) {
        kb::report_keep(EIO);
        errno = w.err;
        return kb::fail_up();
    }
    errno = saved;
    return 0;
}

int domnode_store(domnode *node, const char *path) {
    const int saved = errno;
    FILE *f = kb::open_for(node, path, "w");
    if (f == nullptr) {
        return -1;
    }
    if (domnode_write(node, f) != 0) {
        const int err = errno;
        fclose(f);
        errno = err;
        return kb::fail_up();
    }
    errno = saved;
    return kb::close_written(f, path);
}
