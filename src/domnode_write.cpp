// XML writing: a tree of nodes as an indented UTF-8 document.
//
// The output is well-formed or the call fails: each node is checked whole
// (its names, its characters, its attributes) before a byte of it reaches
// the stream, so a refused node leaves the document cut cleanly before it.
// Most nodes go into the buffer in one pass that checks as it writes, and
// are taken back out whole when something is wrong; a node too big for
// the room left is checked first and written after.
//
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
#include "text_internal.h"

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
    // The attributes of the element being written, as its check found
    // them, when they are few (else the list is walked again).
    const domnode *attrs[kPairwiseMax];
    uint32_t nattrs = 0;
    bool attrs_kept = false;
    char buf[4096];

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
            if (!failed()) {
                fail(errno != 0 ? errno : EIO);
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
    bool try_string(const char16_t *s, Escape esc, bool comment);
    bool try_name(const char16_t *s);
    bool try_bytes(const char *s, size_t n) {
        if (n > kTryLimit - len) {
            return false;
        }
        memcpy(buf + len, s, n);
        len += n;
        return true;
    }
    // The buffer's end for try_*: room stays for the longest character.
    static constexpr size_t kTryLimit = sizeof(buf) - 8;
};

// Characters XML 1.0 cannot carry at all, not even as references.
constexpr bool unwritable(uint32_t c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
}

using kb::utf8::is_high_surrogate;
using kb::utf8::is_low_surrogate;

// The UTF-8 of c (at most U+10FFFF) in out; returns its length.
inline size_t encode(uint32_t c, char *out) { return kb::utf8::encode(out, c); }

// Whether every character of s can be written: surrogates only in pairs,
// and none of the characters XML cannot carry. With no_double_dash, "--"
// is refused too (comments); *double_dash then tells which fault it was.
bool writable(const char16_t *s, bool no_double_dash = false, bool *double_dash = nullptr) {
    for (;; ++s) {
        const uint32_t c = *s;
        if (c >= 0x20 && c < 0xD800) {
            if (c == '-' && no_double_dash && s[1] == u'-') {
                *double_dash = true;
                return false;
            }
            continue;
        }
        if (c == 0) {
            return true;
        }
        if (is_high_surrogate(c) && is_low_surrogate(s[1])) {
            ++s;
        } else if (is_low_surrogate(c) || is_high_surrogate(c) || unwritable(c)) {
            return false;
        }
    }
}

constexpr uint64_t bit(char c) { return uint64_t{1} << static_cast<unsigned>(c); }

// The ASCII characters below 64 that a text, or an attribute value, writes
// as a reference.
constexpr uint64_t kTextRefs = bit('&') | bit('<') | bit('>') | bit('\r');
constexpr uint64_t kAttrRefs = kTextRefs | bit('"') | bit('\t') | bit('\n');

// The reference for c, one of those characters.
const char *reference(uint32_t c) {
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    // A carriage return would come back as a line feed, and in an attribute
    // value tab and line feed would come back as spaces.
    case '\r': return "&#13;";
    case '"': return "&quot;";
    case '\t': return "&#9;";
    default: return "&#10;";
    }
}

// s written as UTF-8; its characters have been checked with writable().
// Each character goes straight into the buffer, which keeps room for the
// longest one (a reference of six bytes).
void Writer::put_string(const char16_t *s, Escape esc) {
    const uint64_t refs = esc == Escape::text ? kTextRefs : esc == Escape::attr ? kAttrRefs : 0;
    // The position is kept in a local: every store into buf could change
    // len as far as the compiler can tell, which would chain each character
    // to the one before it through memory.
    size_t at = len;
    for (; *s != 0; ++s) {
        if (at > sizeof buf - 8) {
            len = at;
            flush();
            if (failed()) {
                return;
            }
            at = 0;
        }
        uint32_t c = *s;
        if (c < 0x80) {
            if (c < 64 && ((refs >> c) & 1) != 0) {
                const char *ref = reference(c);
                const size_t n = strlen(ref);
                memcpy(buf + at, ref, n);
                at += n;
            } else {
                buf[at++] = static_cast<char>(c);
            }
            continue;
        }
        if (is_high_surrogate(c)) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00u);
            ++s;
        }
        at += encode(c, buf + at);
    }
    len = at;
}

// Appends s to the buffer as put_string writes it, checking each character
// as writable() does (with comment, "--" too). False, with the buffer
// holding a part of s, when a character cannot be written or the buffer
// would fill.
bool Writer::try_string(const char16_t *s, Escape esc, bool comment) {
    const uint64_t refs = esc == Escape::text ? kTextRefs : esc == Escape::attr ? kAttrRefs : 0;
    size_t at = len;
    for (; *s != 0; ++s) {
        if (at > kTryLimit) {
            return false;
        }
        uint32_t c = *s;
        if (c < 0x80) {
            if (c < 64) {
                if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                    return false;
                }
                if (((refs >> c) & 1) != 0) {
                    const char *ref = reference(c);
                    const size_t n = strlen(ref);
                    memcpy(buf + at, ref, n);
                    at += n;
                    continue;
                }
                if (c == '-' && comment && s[1] == u'-') {
                    return false;
                }
            }
            buf[at++] = static_cast<char>(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (!is_high_surrogate(c) || !is_low_surrogate(s[1])) {
                return false;
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00u);
            ++s;
        } else if (unwritable(c)) {
            return false;
        }
        at += encode(c, buf + at);
    }
    len = at;
    return true;
}

// ---- Names --------------------------------------------------------------------

// What an ASCII character may be in an XML name.
enum : uint8_t { kNot = 0, kInside = 1, kFirst = 2 };

constexpr uint8_t ascii_name_class(uint32_t c) {
    if (kb::chars::is_alpha(c) || c == '_' || c == ':') {
        return kInside | kFirst;
    }
    return kb::chars::is_digit(c) || c == '-' || c == '.' ? kInside : kNot;
}

struct NameTable {
    uint8_t of[128];
    constexpr NameTable() : of{} {
        for (uint32_t c = 0; c < 128; ++c) {
            of[c] = ascii_name_class(c);
        }
    }
};
constexpr NameTable kName;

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
    if (s[0] == 0 || (s[0] < 0x80 && (kName.of[s[0]] & kFirst) == 0)) {
        return EINVAL;
    }
    bool beyond_ascii = false;
    for (const char16_t *p = s; *p != 0; ++p) {
        if (*p >= 0x80) {
            if (is_high_surrogate(*p) || is_low_surrogate(*p)) {
                return EINVAL;
            }
            beyond_ascii = true;
        } else if (kName.of[*p] == kNot) {
            return EINVAL;
        }
    }
    return beyond_ascii ? expat_name(w, s) : 0;
}

// Appends the name s to the buffer, checking it as check_name() does; false
// as try_string() is.
bool Writer::try_name(const char16_t *s) {
    if (s[0] == 0 || (s[0] < 0x80 && (kName.of[s[0]] & kFirst) == 0)) {
        return false;
    }
    size_t at = len;
    uint32_t all = 0;
    for (const char16_t *p = s; *p != 0; ++p) {
        if (at > kTryLimit) {
            return false;
        }
        const uint32_t c = *p;
        all |= c;
        if (c < 0x80) {
            if (kName.of[c] == kNot) {
                return false;
            }
            buf[at++] = static_cast<char>(c);
        } else if ((c & 0xF800) == 0xD800) {
            return false;
        } else {
            at += encode(c, buf + at);
        }
    }
    len = at;
    return all < 0x80 || expat_name(*this, s) == 0;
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

enum class Kind { element, text, comment };

bool same(const char16_t *a, const char16_t *b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// What n (which has a name) is written as: only a name beginning with '#'
// can be one of the two kinds that are not elements.
Kind kind_of(const domnode *n) {
    if (n->name[0] != u'#') {
        return Kind::element;
    }
    return same(n->name, kText) ? Kind::text : same(n->name, kComment) ? Kind::comment : Kind::element;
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
    if (w.attrs_kept) {
        for (uint32_t i = 1; i < w.nattrs; ++i) {
            for (uint32_t j = 0; j < i; ++j) {
                if (same(w.attrs[j]->name, w.attrs[i]->name)) {
                    *found = true;
                    return true;
                }
            }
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
    w.nattrs = 0;
    w.attrs_kept = count <= kPairwiseMax;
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
        if (w.attrs_kept) {
            w.attrs[w.nattrs++] = a;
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

// Whether n, which is not an element, holds nodes of its own: written as
// its text alone, they would be lost without a word.
bool leaf_holds_nodes(const domnode *n) {
    return !linkedlist_is_empty(n->children) || !linkedlist_is_empty(n->attrs);
}

// Whether n, of the given kind, can be written as it stands.
bool node_ok(Writer &w, domnode *n, Kind kind) {
    if (kind == Kind::element) {
        return element_ok(w, n);
    }
    if (n->value == nullptr) {
        refuse(w, n);
        return false;
    }
    if (leaf_holds_nodes(n)) {
        w.err = EINVAL;
        kb::fail(EINVAL, ": node=%p: %s with children or attributes", static_cast<const void *>(n),
                 kb::chars::Rendered<32>(n->name).c_str());
        return false;
    }
    // "--" would end a comment early and let its text read as markup.
    bool double_dash = false;
    if (writable(n->value, kind == Kind::comment, &double_dash)) {
        return true;
    }
    if (double_dash) {
        w.err = EILSEQ;
        kb::fail(EILSEQ, ": node=%p: \"--\" in a comment", static_cast<const void *>(n));
    } else {
        w.fail(EILSEQ);
    }
    return false;
}

// ---- Writing ----------------------------------------------------------------

void indent(Writer &w, size_t depth) {
    w.put('\n');
    for (size_t i = 0; i < depth; ++i) {
        w.put("    ", 4);
    }
}

// Writes n (checked, of the given kind) at depth: a text or a comment
// whole, an element's start tag, closed with "/>" when it has no children.
void open_node(Writer &w, const domnode *n, Kind kind, size_t depth) {
    indent(w, depth);
    if (kind == Kind::comment) {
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
    if (kind == Kind::text) {
        w.put_string(n->value, Escape::text);
        return;
    }
    w.put('<');
    w.put_string(n->name, Escape::none);
    auto put_attr = [&w](const domnode *a) {
        w.put(' ');
        w.put_string(a->name, Escape::none);
        w.put("=\"", 2);
        w.put_string(a->value, Escape::attr);
        w.put('"');
    };
    if (w.attrs_kept) {
        for (uint32_t i = 0; i < w.nattrs; ++i) {
            put_attr(w.attrs[i]);
        }
    } else {
        const uint32_t nattrs = linkedlist_size(n->attrs);
        iter_state it;
        linkedlist_iterate(n->attrs, &it);
        for (uint32_t i = 0; i < nattrs; ++i) {
            if (auto *a = static_cast<const domnode *>(linkedlist_next(n->attrs, &it))) {
                put_attr(a);
            }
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

// Writes n (of the given kind, with a name) at depth in one pass that
// checks as it writes, when n fits in what is left of the buffer. False
// when it does not, or when anything of it cannot be written as it stands:
// the buffer then holds nothing of n, and the caller checks n on its own
// (which reports the fault) before it writes n with flushes as needed.
bool write_fast(Writer &w, const domnode *n, Kind kind, size_t depth) {
    const size_t mark = w.len;
    auto undo = [&w, mark] {
        w.len = mark;
        return false;
    };
    if (depth > (Writer::kTryLimit - w.len) / 4 || (kind != Kind::element && leaf_holds_nodes(n))) {
        return false;
    }
    w.buf[w.len++] = '\n';
    memset(w.buf + w.len, ' ', 4 * depth);
    w.len += 4 * depth;
    if (kind == Kind::text) {
        return n->value != nullptr && w.try_string(n->value, Escape::text, false) ? true : undo();
    }
    if (kind == Kind::comment) {
        if (n->value == nullptr || !w.try_bytes("<!--", 4) ||
            !w.try_string(n->value, Escape::none, true)) {
            return undo();
        }
        const bool dash = n->value[0] != 0 && w.buf[w.len - 1] == '-';
        return w.try_bytes(dash ? " -->" : "-->", dash ? 4 : 3) ? true : undo();
    }
    if (!w.try_bytes("<", 1) || !w.try_name(n->name)) {
        return undo();
    }
    const uint32_t count = linkedlist_size(n->attrs);
    if (count > kPairwiseMax) {
        return undo();
    }
    w.nattrs = 0;
    w.attrs_kept = true;
    iter_state it;
    if (count > 0) {
        linkedlist_iterate(n->attrs, &it);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const auto *a = static_cast<const domnode *>(linkedlist_next(n->attrs, &it));
        if (a == nullptr) {
            continue;
        }
        if (a->name == nullptr || a->value == nullptr || !w.try_bytes(" ", 1) ||
            !w.try_name(a->name) || !w.try_bytes("=\"", 2) ||
            !w.try_string(a->value, Escape::attr, false) || !w.try_bytes("\"", 1)) {
            return undo();
        }
        for (uint32_t j = 0; j < w.nattrs; ++j) {
            if (same(w.attrs[j]->name, a->name)) {
                return undo();
            }
        }
        w.attrs[w.nattrs++] = a;
    }
    const bool empty = linkedlist_is_empty(n->children);
    return w.try_bytes(empty ? "/>" : ">", empty ? 2 : 1) ? true : undo();
}

// The kind of n when it can be written (false, reported, when it cannot).
bool check(Writer &w, domnode *n, Kind *kind) {
    if (n->name == nullptr) {
        refuse(w, n);
        return false;
    }
    *kind = kind_of(n);
    return node_ok(w, n, *kind);
}

// The walk without recursion: a tree of any depth is written; a frame that
// cannot be had fails the call before the element that needs it. root has
// been checked.
void write_tree(Writer &w, domnode *root) {
    kb::dom::walk_stack walk;
    open_node(w, root, Kind::element, 0);
    if (!linkedlist_is_empty(root->children)) {
        walk.push(root); // the first frames need no memory
    }
    while (!w.failed() && !walk.empty()) {
        domnode *c = kb::dom::next_child(walk.top());
        if (c == nullptr) {
            close_element(w, walk.top().node, walk.size() - 1);
            walk.pop();
            continue;
        }
        if (c->name == nullptr) {
            refuse(w, c);
            return;
        }
        const Kind kind = kind_of(c);
        const size_t depth = walk.size();
        // Most nodes fit in the buffer: written there while checked, and
        // taken back whole if anything is wrong.
        if (sizeof w.buf - w.len < sizeof w.buf / 4) {
            w.flush();
            if (w.failed()) {
                return;
            }
        }
        const size_t mark = w.len;
        const bool fast = write_fast(w, c, kind, depth);
        if (!fast && !node_ok(w, c, kind)) {
            return;
        }
        if (kind == Kind::element && !linkedlist_is_empty(c->children) && !walk.push(c)) {
            w.len = mark;
            w.fail(ENOMEM);
            return;
        }
        if (!fast) {
            open_node(w, c, kind, depth);
        }
    }
}

} // namespace

int domnode_write(domnode *node, FILE *stream) {
    if (node == nullptr || stream == nullptr) {
        return kb::fail(EINVAL, ": this=%p,stream=%p", static_cast<void *>(node),
                        static_cast<void *>(stream));
    }
    int err = 0;
    {
        // The writes use errno to learn what failed; a write that succeeds
        // leaves it as it was.
        const kb::errno_guard keep;
        Writer w(stream);
        if (node->name != nullptr && kind_of(node) != Kind::element) {
            w.err = EINVAL;
            kb::fail(EINVAL, ": this=%p: not an element", static_cast<void *>(node));
        } else if (Kind kind = Kind::element; check(w, node, &kind)) {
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
        err = w.err;
    }
    if (err != 0) {
        errno = err;
        kb::report_keep(EIO);
        return kb::fail_up();
    }
    return 0;
}

int domnode_store(domnode *node, const char *path) {
    // domnode_write has made a failure's reports; as with cfg_store, nothing
    // is added to them. The close reports a failure of its own with the path.
    return kb::with_file(node, path, "w", [&](FILE *f) { return domnode_write(node, f); });
}
