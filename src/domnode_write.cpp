// XML writing: a tree of nodes as an indented UTF-8 document.
//
// The output is well-formed or the call fails: each node is checked whole
// (its names, its characters, its attributes) before a byte of it reaches
// the stream, so a refused node leaves the document cut cleanly before it.
// One node writer serves three outputs: most nodes go into the buffer in
// one pass that checks as it writes, and are taken back out whole when
// something is wrong; a node too big for the room left is first run
// through the writer with its bytes dropped, which checks it, and then
// written with the buffer handed to the stream as it fills.
//
// Success is judged by the writes themselves: bytes gather in a small
// buffer on the stack and go to the stream with fwrite, whose result is
// checked, and the stream is flushed at the end, so a failure anywhere (the
// last node and the final line feed included) fails the call whatever
// errno held before it.
#include <kitbag/domnode.h>
#include <kitbag/text.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include <expat.h>

#include "alloc.h"
#include "chars.h"
#include "domnode_internal.h"
#include "file_io.h"
#include "report.h"
#include "text_internal.h"

namespace {

using kb::dom::kCdata;
using kb::dom::kComment;
using kb::dom::kDoctype;
using kb::dom::kDocument;
using kb::dom::kEntityRef;
using kb::dom::kPi;
using kb::dom::kText;

// The options a write knows; any other bit is refused.
constexpr unsigned kKnownOpts = DOMNODE_VERBATIM;

// Attribute lists up to this long are checked for a repeated name pair by
// pair; longer ones through a sorted copy of their names.
constexpr uint32_t kPairwiseMax = 16;

struct Writer {
    FILE *stream;
    // The stream's error indicator was set before the call, so only the
    // results of fwrite can tell (some streams, such as glibc's cookie
    // streams without a buffer, count bytes as written that failed).
    bool had_error;
    // Nothing is added inside the document element: each node of the
    // document's top level on a line of its own, and the rest as it is.
    bool verbatim = false;
    size_t len = 0;            // bytes waiting in buf
    int err = 0;               // errno of the first failure; 0 while none
    bool write_failed = false; // the stream refused bytes
    XML_Parser names = nullptr;        // judges names beyond ASCII; made when first needed
    const char16_t **sorted = nullptr; // attribute names of a long list
    const char16_t *doctype = nullptr; // the document's type, when it has one
    size_t sorted_cap = 0;
    char buf[4096];

    // The buffer's end for a node written into it: room stays for the
    // longest character or reference.
    static constexpr size_t kLimit = sizeof(buf) - 8;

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
                fail(kb::io_errno());
            }
        }
    }

    // Appends bytes outside any node (the declaration, line ends, end
    // tags), flushing as the buffer fills.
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
};

// ---- Where a node's bytes go ----------------------------------------------------
//
// Each output gives the node writer room for the next character (ensure:
// false stops the node) and takes bytes at `at`. The writer keeps `at` in
// the output, a local object, so that the compiler need not reload it
// after every store into the buffer.

// Into the buffer, as far as it goes: a node that does not fit stops with
// Stop::room and is taken back.
struct Fits {
    char *buf;
    size_t at;
    bool ensure() const { return at <= Writer::kLimit; }
    bool room(size_t n) const { return n <= Writer::kLimit + 8 - at; }
    void put(char c) { buf[at++] = c; }
    void put(const char *s, size_t n) {
        memcpy(buf + at, s, n);
        at += n;
    }
};

// Nowhere: the node is only checked.
struct Checks {
    static bool ensure() { return true; }
    static bool room(size_t) { return true; }
    static void put(char) {}
    static void put(const char *, size_t) {}
};

// Into the buffer, handed to the stream whenever it fills: for a node that
// has been checked. Stops only when the stream fails.
struct Flows {
    Writer &w;
    size_t at;
    bool ensure() {
        if (at > Writer::kLimit) {
            w.len = at;
            w.flush();
            at = w.len;
        }
        return !w.failed();
    }
    bool room(size_t n) {
        if (n > sizeof w.buf - at) {
            w.len = at;
            w.flush();
            at = w.len;
        }
        return !w.failed();
    }
    void put(char c) { w.buf[at++] = c; }
    void put(const char *s, size_t n) {
        memcpy(w.buf + at, s, n);
        at += n;
    }
};

// Why a node was not written; each has its report (see report_stop).
enum class Stop {
    none,
    room,        // does not fit in the buffer (Fits only)
    io,          // the stream failed (reported)
    no_value,    // a name or a value is missing
    bad_char,    // a character XML cannot hold
    double_dash, // "--" in a comment
    end_mark,    // "]]>" in a CDATA section, "?>" in a processing instruction
    bad_name,    // not an XML name
    no_memory,   // a check could not get memory
    repeated,    // two attributes of one name
    holds_nodes, // a leaf with children or attributes
    pi_target,   // a processing instruction target that is not a name
    reserved,    // the target xml
    doctype,     // not one document type declaration
    undeclared,  // a reference to an entity that no document type declares
};

// The stop of an output that gave no room: the buffer ran out (Fits), or
// the stream failed (Flows, reported).
template <class Out> Stop no_room() {
    return std::is_same_v<Out, Flows> ? Stop::io : Stop::room;
}

// How a string is written: names and the unchanged kinds as they are,
// texts and attribute values with references for the characters that
// would end them or that the reader would not get back as they are; and
// what in it would end its node early.
enum class Mode { name_like, text, attr, comment, cdata, pi };

// Characters XML 1.0 cannot carry at all, not even as references.
constexpr bool unwritable(uint32_t c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
}

constexpr uint64_t bit(char c) { return uint64_t{1} << static_cast<unsigned>(c); }

// The ASCII characters below 64 that a text, or an attribute value, writes
// as a reference.
constexpr uint64_t kTextRefs = bit('&') | bit('<') | bit('>') | bit('\r');
constexpr uint64_t kAttrRefs = kTextRefs | bit('"') | bit('\t') | bit('\n');

constexpr uint64_t refs_of(Mode m) { return m == Mode::text ? kTextRefs : m == Mode::attr ? kAttrRefs : 0; }

// The reference for c, one of those characters, and its length.
const char *reference(uint32_t c, size_t *n) {
    switch (c) {
    case '&': *n = 5; return "&amp;";
    case '<': *n = 4; return "&lt;";
    case '>': *n = 4; return "&gt;";
    // A carriage return would come back as a line feed, and in an attribute
    // value tab and line feed would come back as spaces.
    case '\r': *n = 5; return "&#13;";
    case '"': *n = 6; return "&quot;";
    case '\t': *n = 4; return "&#9;";
    default: *n = 5; return "&#10;";
    }
}

// Whether the ASCII character c at s begins what would end a node of mode
// m early: "--" in a comment, "]]>" in a CDATA section, "?>" in a
// processing instruction.
template <Mode M> bool ends_early(uint32_t c, const char16_t *s) {
    if constexpr (M == Mode::comment) {
        return c == '-' && s[1] == u'-';
    } else if constexpr (M == Mode::cdata) {
        return c == ']' && s[1] == u']' && s[2] == u'>';
    } else if constexpr (M == Mode::pi) {
        return c == '?' && s[1] == u'>';
    } else {
        return false;
    }
}

// Writes s (up to its NUL) as UTF-8 in mode M, checking every character;
// stops at the first that cannot be written (or when the output stops).
template <Mode M, class Out> Stop put_string(Out &o, const char16_t *s) {
    constexpr uint64_t refs = refs_of(M);
    for (; *s != 0; ++s) {
        if (!o.ensure()) {
            return no_room<Out>();
        }
        uint32_t c = *s;
        if (c < 0x80) {
            if (c < 64) {
                if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                    return Stop::bad_char;
                }
                if (((refs >> c) & 1) != 0) {
                    size_t n = 0;
                    const char *ref = reference(c, &n);
                    o.put(ref, n);
                    continue;
                }
            }
            if (ends_early<M>(c, s)) {
                return M == Mode::comment ? Stop::double_dash : Stop::end_mark;
            }
            o.put(static_cast<char>(c));
            continue;
        }
        if (kb::utf8::is_surrogate(c)) {
            // s[1] is there to read: at worst it is the NUL.
            char32_t cp;
            if (kb::utf8::decode_utf16(s, 2, &cp) < 0) {
                return Stop::bad_char;
            }
            c = cp;
            ++s;
        } else if (unwritable(c)) {
            return Stop::bad_char;
        }
        char bytes[4];
        o.put(bytes, kb::utf8::encode(bytes, c));
    }
    return Stop::none;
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
int expat_name(Writer &w, const char16_t *s, const char16_t *end) {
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
    for (; s != end && *s != 0; ++s) {
        if (n > sizeof bytes - 4) {
            if (XML_Parse(w.names, bytes, static_cast<int>(n), XML_FALSE) != XML_STATUS_OK) {
                return EINVAL;
            }
            n = 0;
        }
        n += kb::utf8::encode(bytes + n, *s);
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

// Writes the name s (up to its NUL, or to end) when it is an XML name:
// Stop::bad_name when it is not (empty, a character that no name may hold,
// or a first character that may not begin one), Stop::no_memory when that
// cannot be judged. Characters above U+FFFF are refused: the reader cannot
// take them in a name.
template <class Out> Stop put_name(Writer &w, Out &o, const char16_t *s, const char16_t *end = nullptr) {
    if (s == end || s[0] == 0 || (s[0] < 0x80 && (kName.of[s[0]] & kFirst) == 0)) {
        return Stop::bad_name;
    }
    uint32_t all = 0;
    for (const char16_t *p = s; p != end && *p != 0; ++p) {
        if (!o.ensure()) {
            return no_room<Out>();
        }
        const uint32_t c = *p;
        all |= c;
        if (c < 0x80) {
            if (kName.of[c] == kNot) {
                return Stop::bad_name;
            }
            o.put(static_cast<char>(c));
        } else if (kb::utf8::is_surrogate(c)) {
            return Stop::bad_name;
        } else {
            char bytes[4];
            o.put(bytes, kb::utf8::encode(bytes, c));
        }
    }
    if (all < 0x80) {
        return Stop::none;
    }
    const int e = expat_name(w, s, end);
    return e == 0 ? Stop::none : e == EINVAL ? Stop::bad_name : Stop::no_memory;
}

// ---- Kinds ------------------------------------------------------------------

enum class Kind { element, text, comment, cdata, pi, doctype, document, entity };

bool same(const char16_t *a, const char16_t *b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// What n (which has a name) is written as: only a name beginning with '#'
// can be one of the kinds that are not elements (any other such name is
// refused as an element name).
Kind kind_of(const domnode *n) {
    if (n->name[0] != u'#') {
        return Kind::element;
    }
    static constexpr struct {
        const char16_t *name;
        Kind kind;
    } kKinds[] = {{kText, Kind::text},   {kComment, Kind::comment}, {kCdata, Kind::cdata},
                  {kPi, Kind::pi},       {kDoctype, Kind::doctype}, {kDocument, Kind::document},
                  {kEntityRef, Kind::entity}};
    for (const auto &k : kKinds) {
        if (same(n->name, k.name)) {
            return k.kind;
        }
    }
    return Kind::element;
}

// ---- Checks that a node's bytes cannot make ------------------------------------

int compare_names(const void *a, const void *b) {
    return kb::chars::wcscmp(*static_cast<const char16_t *const *>(a),
                             *static_cast<const char16_t *const *>(b));
}

// Whether two of the count attributes of el share a name, through a sorted
// copy of their names in w.sorted (for lists too long to compare pair by
// pair). Stop::repeated, Stop::no_memory, or Stop::none.
Stop sorted_repeat(Writer &w, const domnode *el, uint32_t count) {
    if (count > w.sorted_cap) {
        auto *bigger = kb::realloc_array(w.sorted, count);
        if (bigger == nullptr) {
            return Stop::no_memory;
        }
        w.sorted = bigger;
        w.sorted_cap = count;
    }
    size_t k = 0;
    iter_state it;
    linkedlist_iterate(el->attrs, &it);
    for (uint32_t i = 0; i < count; ++i) {
        if (auto *a = static_cast<const domnode *>(linkedlist_next(el->attrs, &it))) {
            w.sorted[k++] = a->name;
        }
    }
    qsort(w.sorted, k, sizeof *w.sorted, compare_names);
    for (size_t i = 1; i < k; ++i) {
        if (kb::chars::wcscmp(w.sorted[i - 1], w.sorted[i]) == 0) {
            return Stop::repeated;
        }
    }
    return Stop::none;
}

// Whether n, which is not an element, holds nodes of its own: written as
// its text alone, they would be lost without a word.
bool leaf_holds_nodes(const domnode *n) {
    return !linkedlist_is_empty(n->children) || !linkedlist_is_empty(n->attrs);
}

// Whether a processing instruction's target, the name that ends at end, is
// "xml" in any case, which only the declaration may use.
bool reserved_target(const char16_t *v, const char16_t *end) {
    return end - v == 3 && (v[0] | 0x20) == 'x' && (v[1] | 0x20) == 'm' && (v[2] | 0x20) == 'l';
}

struct DoctypeProbe {
    XML_Parser parser;
    XML_Index close_at; // where the declaration's '>' stands
    int declarations = 0;
    bool closed_there = false;
};

void XMLCALL probe_start(void *data, const XML_Char *, const XML_Char *, const XML_Char *, int) {
    ++static_cast<DoctypeProbe *>(data)->declarations;
}

void XMLCALL probe_end(void *data) {
    auto *p = static_cast<DoctypeProbe *>(data);
    p->closed_there = XML_GetCurrentByteIndex(p->parser) == p->close_at;
}

// Whether "<!DOCTYPE " value ">" is one document type declaration that
// ends at that '>': nothing in the value may close it early and put markup
// of its own after it. With entity, also whether a reference to that
// entity is well-formed under it (the entity is declared, or the document
// type has an external subset or parameter entities that may declare it).
// 0, EINVAL, or ENOMEM.
int doctype_check(const char16_t *value, const char16_t *entity = nullptr) {
    size_t len = 0;
    size_t name_len = 0;
    char *bytes = wcs_to_utf8_new(value, kb::chars::wcslen(value), &len);
    char *name = entity != nullptr ? wcs_to_utf8_new(entity, kb::chars::wcslen(entity), &name_len) : nullptr;
    if (bytes == nullptr || (entity != nullptr && name == nullptr)) {
        const int e = errno == ENOMEM ? ENOMEM : EINVAL;
        free(bytes);
        free(name);
        return e;
    }
    DoctypeProbe probe{XML_ParserCreate("UTF-8"), 0};
    int e = probe.parser == nullptr ? ENOMEM : 0;
    if (e == 0) {
        static const char kOpen[] = "<!DOCTYPE ";
        probe.close_at = static_cast<XML_Index>(sizeof kOpen - 1 + len);
        XML_SetDoctypeDeclHandler(probe.parser, probe_start, probe_end);
        XML_SetUserData(probe.parser, &probe);
        const bool ok =
            XML_Parse(probe.parser, kOpen, sizeof kOpen - 1, XML_FALSE) == XML_STATUS_OK &&
            XML_Parse(probe.parser, bytes, static_cast<int>(len), XML_FALSE) == XML_STATUS_OK &&
            (entity == nullptr ? XML_Parse(probe.parser, "><x/>", 5, XML_TRUE) == XML_STATUS_OK
                               : XML_Parse(probe.parser, "><x>&", 5, XML_FALSE) == XML_STATUS_OK &&
                                     XML_Parse(probe.parser, name, static_cast<int>(name_len), XML_FALSE) ==
                                         XML_STATUS_OK &&
                                     XML_Parse(probe.parser, ";</x>", 5, XML_TRUE) == XML_STATUS_OK);
        if (!ok) {
            e = XML_GetErrorCode(probe.parser) == XML_ERROR_NO_MEMORY ? ENOMEM : EINVAL;
        } else if (probe.declarations != 1 || !probe.closed_there) {
            e = EINVAL;
        }
        XML_ParserFree(probe.parser);
    }
    free(bytes);
    free(name);
    return e;
}

// Whether name is one of the five entities that every document has.
bool predefined_entity(const char16_t *name) {
    static constexpr const char16_t *kPredefined[] = {u"amp", u"lt", u"gt", u"quot", u"apos"};
    for (const char16_t *p : kPredefined) {
        if (kb::chars::wcscmp(name, p) == 0) {
            return true;
        }
    }
    return false;
}

// ---- The node writer -------------------------------------------------------------

// The bytes that go before a node at depth: a line feed and four spaces a
// level; verbatim, only a line feed before a node of the top level.
size_t indent_len(const Writer &w, size_t depth) {
    return w.verbatim ? (depth == 0 ? 1 : 0) : 1 + 4 * depth;
}

template <class Out> bool put_indent(const Writer &w, Out &o, size_t depth) {
    if (indent_len(w, depth) == 0) {
        return true;
    }
    if (!o.room(1)) {
        return false;
    }
    o.put('\n');
    for (size_t i = 0; i < depth; ++i) {
        if (!o.room(4)) {
            return false;
        }
        o.put("    ", 4);
    }
    return true;
}

// Writes a fixed piece of markup, of up to a few dozen bytes.
template <class Out> bool put_mark(Out &o, const char *s, size_t n) {
    if (!o.room(n)) {
        return false;
    }
    o.put(s, n);
    return true;
}

template <class Out> bool put_mark(Out &o, const char *s) { return put_mark(o, s, strlen(s)); }

// A leaf: a text, comment, CDATA section, processing instruction or
// document type, whose value goes between its marks.
template <class Out> Stop put_leaf(Writer &w, Out &o, const domnode *n, Kind kind) {
    if (n->value == nullptr) {
        return Stop::no_value;
    }
    if (leaf_holds_nodes(n)) {
        return Stop::holds_nodes;
    }
    Stop s = Stop::none;
    switch (kind) {
    case Kind::text: return put_string<Mode::text>(o, n->value);
    case Kind::comment:
        if (!put_mark(o, "<!--", 4)) {
            return no_room<Out>();
        }
        s = put_string<Mode::comment>(o, n->value);
        // A comment may not end in '-' ("--->" is not well-formed); the
        // space keeps it readable and the reader trims it off again.
        if (s == Stop::none) {
            const size_t len = kb::chars::wcslen(n->value);
            const bool dash = len > 0 && n->value[len - 1] == u'-';
            return put_mark(o, dash ? " -->" : "-->", dash ? 4 : 3) ? Stop::none : no_room<Out>();
        }
        return s;
    case Kind::cdata:
        if (!put_mark(o, "<![CDATA[", 9)) {
            return no_room<Out>();
        }
        s = put_string<Mode::cdata>(o, n->value);
        return s != Stop::none ? s : put_mark(o, "]]>", 3) ? Stop::none : no_room<Out>();
    case Kind::pi: {
        const char16_t *end = n->value;
        while (*end != 0 && !kb::chars::is_space(*end)) {
            ++end;
        }
        if (!put_mark(o, "<?", 2)) {
            return no_room<Out>();
        }
        s = put_name(w, o, n->value, end);
        if (s == Stop::bad_name) {
            return Stop::pi_target;
        }
        if (s == Stop::none && reserved_target(n->value, end)) {
            return Stop::reserved;
        }
        if (s == Stop::none) {
            s = put_string<Mode::pi>(o, end);
        }
        return s != Stop::none ? s : put_mark(o, "?>", 2) ? Stop::none : no_room<Out>();
    }
    case Kind::entity:
        // A reference to an entity the reader did not expand: its name.
        if (!put_mark(o, "&", 1)) {
            return no_room<Out>();
        }
        s = put_name(w, o, n->value);
        // Only a document type can make the reference well-formed.
        if (s == Stop::none && !predefined_entity(n->value)) {
            const int e = w.doctype == nullptr ? EINVAL : doctype_check(w.doctype, n->value);
            s = e == 0 ? Stop::none : e == EINVAL ? Stop::undeclared : Stop::no_memory;
        }
        return s != Stop::none ? s : put_mark(o, ";", 1) ? Stop::none : no_room<Out>();
    default: // the document type: what stands between its marks must read as one
        if (!put_mark(o, "<!DOCTYPE ", 10)) {
            return no_room<Out>();
        }
        s = put_string<Mode::name_like>(o, n->value);
        if (s == Stop::none) {
            const int e = doctype_check(n->value);
            s = e == 0 ? Stop::none : e == EINVAL ? Stop::doctype : Stop::no_memory;
        }
        return s != Stop::none ? s : put_mark(o, ">", 1) ? Stop::none : no_room<Out>();
    }
}

// An element's start tag, closed with "/>" when it has no children. *bad
// is the attribute at fault when it is one.
template <class Out> Stop put_start_tag(Writer &w, Out &o, const domnode *el, const domnode **bad) {
    if (!put_mark(o, "<", 1)) {
        return no_room<Out>();
    }
    Stop s = put_name(w, o, el->name);
    if (s != Stop::none) {
        return s;
    }
    const uint32_t count = linkedlist_size(el->attrs);
    const domnode *few[kPairwiseMax];
    uint32_t nfew = 0;
    iter_state it;
    if (count > 0) {
        linkedlist_iterate(el->attrs, &it);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const auto *a = static_cast<const domnode *>(linkedlist_next(el->attrs, &it));
        if (a == nullptr) {
            continue;
        }
        *bad = a;
        if (a->name == nullptr || a->value == nullptr) {
            return Stop::no_value;
        }
        if (!put_mark(o, " ", 1)) {
            return no_room<Out>();
        }
        if ((s = put_name(w, o, a->name)) != Stop::none) {
            return s;
        }
        if (!put_mark(o, "=\"", 2)) {
            return no_room<Out>();
        }
        if ((s = put_string<Mode::attr>(o, a->value)) != Stop::none) {
            return s;
        }
        if (!put_mark(o, "\"", 1)) {
            return no_room<Out>();
        }
        if (nfew < kPairwiseMax) {
            few[nfew++] = a;
        }
    }
    *bad = nullptr;
    if (count > kPairwiseMax) {
        if ((s = sorted_repeat(w, el, count)) != Stop::none) {
            return s;
        }
    } else {
        for (uint32_t i = 1; i < nfew; ++i) {
            for (uint32_t j = 0; j < i; ++j) {
                if (same(few[j]->name, few[i]->name)) {
                    return Stop::repeated;
                }
            }
        }
    }
    const bool empty = linkedlist_is_empty(el->children);
    return put_mark(o, empty ? "/>" : ">", empty ? 2 : 1) ? Stop::none : no_room<Out>();
}

// Writes n (which has a name, of the given kind) at depth into o: the
// one node writer behind every output. *bad is the node at fault.
template <class Out> Stop put_node(Writer &w, Out &o, const domnode *n, Kind kind, size_t depth,
                                   const domnode **bad) {
    *bad = n;
    if (!put_indent(w, o, depth)) {
        return no_room<Out>();
    }
    if (kind != Kind::element) {
        return put_leaf(w, o, n, kind);
    }
    const domnode *attr = nullptr;
    const Stop s = put_start_tag(w, o, n, &attr);
    if (attr != nullptr) {
        *bad = attr;
    }
    return s;
}

// The errno of a node that was not written.
int errno_of(Stop s) {
    switch (s) {
    case Stop::bad_char:
    case Stop::double_dash:
    case Stop::end_mark: return EILSEQ;
    case Stop::no_memory: return ENOMEM;
    default: return EINVAL;
    }
}

// The report of a node n that was not written, as its own line; el is the
// element being written when n is one of its attributes.
void report_stop(Writer &w, Stop s, const domnode *n, const domnode *el) {
    if (s == Stop::none || s == Stop::room || s == Stop::io) {
        return; // a failed write has reported
    }
    const int e = errno_of(s);
    const auto *p = static_cast<const void *>(n);
    w.err = e;
    switch (s) {
    case Stop::no_value:
        kb::fail(e, ": node=%p,name=%p,value=%p", p, static_cast<const void *>(n->name),
                 static_cast<const void *>(n->value));
        return;
    case Stop::bad_name:
        // An entity reference's name is its value.
        kb::fail(e, ": node=%p: not an XML name: %s", p,
                 kb::chars::Rendered<128>(same(n->name, kEntityRef) ? n->value : n->name, 40).c_str());
        return;
    case Stop::double_dash: kb::fail(e, ": node=%p: \"--\" in a comment", p); return;
    case Stop::end_mark:
        kb::fail(e, ": node=%p: \"%s\" in %s", p, same(n->name, kCdata) ? "]]>" : "?>",
                 kb::chars::Rendered<32>(n->name).c_str());
        return;
    case Stop::repeated: kb::fail(e, ": node=%p: two attributes of one name", static_cast<const void *>(el)); return;
    case Stop::holds_nodes:
        kb::fail(e, ": node=%p: %s with children or attributes", p, kb::chars::Rendered<32>(n->name).c_str());
        return;
    case Stop::pi_target: kb::fail(e, ": node=%p: not a processing instruction target", p); return;
    case Stop::reserved: kb::fail(e, ": node=%p: the target xml is reserved", p); return;
    case Stop::doctype: kb::fail(e, ": node=%p: not a document type declaration", p); return;
    case Stop::undeclared:
        kb::fail(e, ": node=%p: entity not declared: %s", p, kb::chars::Rendered<128>(n->value, 40).c_str());
        return;
    default: kb::fail(e); return; // a character XML cannot hold, or no memory
    }
}

// Writes n at depth, whole, or nothing of it (false, reported). Most nodes
// fit in the buffer: written there while checked, and taken back whole if
// anything is wrong. One that does not is checked with its bytes dropped,
// then written with flushes as needed.
bool write_node(Writer &w, const domnode *n, Kind kind, size_t depth) {
    if (sizeof w.buf - w.len < sizeof w.buf / 4) {
        w.flush();
        if (w.failed()) {
            return false;
        }
    }
    const domnode *bad = n;
    Fits fits{w.buf, w.len};
    Stop s = put_node(w, fits, n, kind, depth, &bad);
    if (s == Stop::none) {
        w.len = fits.at;
        return true;
    }
    if (s == Stop::room) {
        Checks checks;
        s = put_node(w, checks, n, kind, depth, &bad);
        if (s == Stop::none) {
            Flows flows{w, w.len};
            s = put_node(w, flows, n, kind, depth, &bad);
            w.len = flows.at;
        }
    }
    report_stop(w, s, bad, n);
    return s == Stop::none;
}

// A node that is not of the kind that may stand where it stands.
void refuse_place(Writer &w, const domnode *n) {
    w.err = EINVAL;
    kb::fail(EINVAL, ": node=%p: %s cannot stand here", static_cast<const void *>(n),
             kb::chars::Rendered<32>(n->name).c_str());
}

// A node without a name: no kind to write it as.
void refuse_nameless(Writer &w, const domnode *n) { report_stop(w, Stop::no_value, n, n); }

// Whether the top level of a document can be written: one element, with at
// most one document type before it, and otherwise only comments and
// processing instructions (the nodes themselves are checked as they come).
bool document_ok(Writer &w, domnode *doc) {
    if (!linkedlist_is_empty(doc->attrs)) {
        w.err = EINVAL;
        kb::fail(EINVAL, ": this=%p: a document with attributes", static_cast<void *>(doc));
        return false;
    }
    uint32_t elements = 0;
    iter_state it;
    linkedlist_iterate(doc->children, &it);
    const uint32_t size = linkedlist_size(doc->children);
    bool doctype = false;
    for (uint32_t i = 0; i < size; ++i) {
        auto *c = static_cast<const domnode *>(linkedlist_next(doc->children, &it));
        if (c == nullptr) {
            continue;
        }
        if (c->name == nullptr) {
            refuse_nameless(w, c);
            return false;
        }
        const Kind kind = kind_of(c);
        if (kind == Kind::text || kind == Kind::cdata || kind == Kind::entity || kind == Kind::document ||
            (kind == Kind::doctype && (doctype || elements > 0))) {
            refuse_place(w, c);
            return false;
        }
        if (kind == Kind::doctype) {
            doctype = true;
            w.doctype = c->value; // checked when it is written, before any reference
        }
        elements += kind == Kind::element ? 1 : 0;
    }
    if (elements != 1) {
        w.err = EINVAL;
        kb::fail(EINVAL, ": this=%p: a document holds %u elements, not one", static_cast<void *>(doc),
                 elements);
        return false;
    }
    return true;
}

// ---- The walk ----------------------------------------------------------------

void close_element(Writer &w, const domnode *el, size_t depth) {
    // Verbatim, the end tag follows the content as it is.
    if (!w.verbatim) {
        Flows flows{w, w.len};
        put_indent(w, flows, depth);
        w.len = flows.at;
    }
    w.put("</", 2);
    Flows flows{w, w.len};
    put_string<Mode::name_like>(flows, el->name); // checked with its start tag
    w.len = flows.at;
    w.put(">", 1);
}

// The walk without recursion: a tree of any depth is written; a frame that
// cannot be had fails the call before the element that needs it. root is
// an element whose start tag is written, or a document (whose top level
// document_ok has checked): its children stand at depth 0 and it has no
// tags of its own.
void write_tree(Writer &w, domnode *root, bool document) {
    kb::dom::WalkStack walk;
    const size_t base = document ? 1 : 0;
    if (!linkedlist_is_empty(root->children)) {
        walk.push(root); // the first frames need no memory
    }
    while (!w.failed() && !walk.empty()) {
        domnode *c = kb::dom::next_child(walk.top());
        if (c == nullptr) {
            if (walk.size() > base) {
                close_element(w, walk.top().node, walk.size() - 1 - base);
            }
            walk.pop();
            continue;
        }
        if (c->name == nullptr) {
            refuse_nameless(w, c);
            return;
        }
        const Kind kind = kind_of(c);
        const size_t depth = walk.size() - base;
        if (kind == Kind::document || (kind == Kind::doctype && !(document && depth == 0))) {
            refuse_place(w, c);
            return;
        }
        // The frame comes first: without it nothing of the element goes out.
        const bool opens = kind == Kind::element && !linkedlist_is_empty(c->children);
        if (opens && !walk.push(c)) {
            w.fail(ENOMEM);
            return;
        }
        if (!write_node(w, c, kind, depth)) {
            return;
        }
    }
}

} // namespace

int domnode_write(domnode *node, FILE *stream) { return domnode_write_opts(node, stream, 0); }

int domnode_write_opts(domnode *node, FILE *stream, unsigned opts) {
    if (node == nullptr || stream == nullptr) {
        return kb::fail(EINVAL, ": this=%p,stream=%p", static_cast<void *>(node),
                        static_cast<void *>(stream));
    }
    if ((opts & ~kKnownOpts) != 0) {
        return kb::fail(EINVAL, ": opts=%#x", opts);
    }
    int err = 0;
    {
        // The writes use errno to learn what failed; a write that succeeds
        // leaves it as it was.
        const kb::ErrnoGuard keep;
        Writer w(stream);
        w.verbatim = (opts & DOMNODE_VERBATIM) != 0;
        const Kind kind = node->name != nullptr ? kind_of(node) : Kind::element;
        if (kind != Kind::element && kind != Kind::document) {
            w.err = EINVAL;
            kb::fail(EINVAL, ": this=%p: not an element", static_cast<void *>(node));
        } else if (node->name == nullptr) {
            refuse_nameless(w, node);
        } else if (kind == Kind::element || document_ok(w, node)) {
            w.put("<?xml version=\"1.0", 18);
            w.put(w.verbatim ? "\"?>" : "\"?>\n\n");
            if (kind == Kind::document || write_node(w, node, Kind::element, 0)) {
                write_tree(w, node, kind == Kind::document);
                w.put("\n", 1);
            } else if (!w.write_failed) {
                // A document element that cannot be written leaves nothing
                // at all: the declaration is all the buffer holds.
                w.len = 0;
            }
        }
        w.flush();
        // The bytes count as written only once they have left the stream's
        // buffer: a full disk shows here.
        if (!w.failed()) {
            errno = 0;
            if (fflush(stream) != 0) {
                w.fail(kb::io_errno());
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

int domnode_store(domnode *node, const char *path) { return domnode_store_opts(node, path, 0); }

int domnode_store_opts(domnode *node, const char *path, unsigned opts) {
    // Refused before the file is opened, which would truncate it.
    if ((opts & ~kKnownOpts) != 0) {
        return kb::fail(EINVAL, ": opts=%#x", opts);
    }
    // domnode_write has made a failure's reports; as with cfg_store, nothing
    // is added to them. The close reports a failure of its own with the path.
    return kb::with_file(node, path, "w", [&](FILE *f) { return domnode_write_opts(node, f, opts); });
}
