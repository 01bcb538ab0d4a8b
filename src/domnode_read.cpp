// XML reading: expat's events turned into a tree of nodes.
//
// The handlers cannot return a failure to expat, so the first one that
// fails records its errno in the read context and every later handler
// returns at once; the read loop sees it after the pass and fails.
#include <kitbag/domnode.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <expat.h>

#include "chars.h"
#include "domnode_encoding.h"
#include "domnode_internal.h"
#include "file_io.h"
#include "linkedlist_internal.h"
#include "report.h"
#include "text_internal.h"

namespace {

using kb::dom::ReadCtx;

// A read's state: what every read keeps, and what a verbatim read adds. The
// handlers are handed the read_ctx part; all of them get the same reader.
struct Reader : ReadCtx {
    bool verbatim = false;   // keep the document as written (DOMNODE_VERBATIM)
    bool in_cdata = false;   // inside a CDATA section (verbatim only)
    bool in_doctype = false; // inside the document type declaration (verbatim)
    bool subset = false;     // that declaration has an internal subset
    XML_Parser parser = nullptr;
};

Reader *reader_of(ReadCtx *c) { return static_cast<Reader *>(c); }

// Bytes handed to the parser per pass, straight into its own buffer.
constexpr int kPass = 512;
// expat up to 2.5 parses a token that spans passes again from its start at
// every pass, so a long attribute value or comment read 512 bytes at a time
// costs time quadratic in its length (a megabyte takes seconds). A pass in
// which the parser reported nothing at all (every event counts, white space
// and processing instructions outside the document element too, through
// the default handler) is taken as the sign of such a token, and the next
// pass is twice as long, which keeps the work linear; the passes drop back
// to 512 bytes as soon as the parser reports again. Expat holds a pass and
// the token before it in one block of at most 1 GiB, so the pass stops at
// a quarter of that, and a pass that expat cannot give is halved.
constexpr int kPassMax = 1 << 28;

// The options a read knows; any other bit is refused.
constexpr unsigned kKnownOpts = DOMNODE_VERBATIM;

// A failure found in a handler itself: reported, and recorded in the
// context so that every later handler returns at once.
void handler_fail(ReadCtx *c, int err) {
    c->error = err;
    kb::fail(err);
}

// A lower call failed and made its own report: recorded, with the reader's
// EIO line after it.
void lower_fail(ReadCtx *c) {
    c->error = kb::io_errno();
    errno = c->error;
    kb::report_keep(EIO);
}

// Makes room for need units (the NUL included) in conv_buf, keeping what it
// holds. Grows at least twofold so that gathered text costs linear time.
bool reserve(ReadCtx *c, size_t need) {
    if (need <= c->conv_units) {
        return true;
    }
    size_t units = c->conv_units * 2 > need ? c->conv_units * 2 : need;
    if (units > SIZE_MAX / sizeof(char16_t)) {
        handler_fail(c, ENOMEM);
        return false;
    }
    auto *buf = static_cast<char16_t *>(realloc(c->conv_buf, units * sizeof(char16_t)));
    if (buf == nullptr) {
        handler_fail(c, errno);
        return false;
    }
    c->conv_buf = buf;
    c->conv_units = units;
    return true;
}

// Converts the n UTF-8 bytes at s into conv_buf from unit `at` on, whole,
// and terminates it there. Returns the units converted, or -1 after its
// report with error set. UTF-8 never takes fewer bytes than 16-bit units,
// so n + 1 units always suffice.
ptrdiff_t convert(ReadCtx *c, size_t at, const char *s, size_t n) {
    if (n > SIZE_MAX / sizeof(char16_t) - at - 1) {
        handler_fail(c, ENOMEM);
        return -1;
    }
    if (!reserve(c, at + n + 1)) {
        return -1;
    }
    char16_t *const start = c->conv_buf + at;
    char16_t *out = start;
    const char *const end = s + n;
    while (s < end) {
        const auto b = static_cast<unsigned char>(*s);
        if (b < 0x80) {
            if (b == 0) {
                break;
            }
            *out++ = b;
            ++s;
            continue;
        }
        char32_t cp;
        const int used = kb::utf8::decode(s, static_cast<size_t>(end - s), &cp);
        if (used <= 0) {
            if (used == 0) {
                break;
            }
            handler_fail(c, EILSEQ);
            return -1;
        }
        out += kb::utf8::encode_utf16(out, cp);
        s += used;
    }
    *out = 0;
    return out - start;
}

// Appends a leaf node (text or comment) holding conv_buf to the innermost
// open element.
bool add_leaf(ReadCtx *c, const char16_t *kind) {
    auto *parent = static_cast<domnode *>(stack_peek(c->open_stack));
    if (parent == nullptr) {
        handler_fail(c, EIO);
        return false;
    }
    domnode *n = c->make.leaf(kind, c->conv_buf);
    if (n == nullptr) {
        lower_fail(c);
        return false;
    }
    if (linkedlist_add(parent->children, n) != 0) {
        lower_fail(c);
        domnode_del(n);
        return false;
    }
    return true;
}

// Expat hands one stretch of text over in pieces (at line ends, at
// references, where a pass ends); they gather in conv_buf and become one
// node here, before the next tag or comment, so that no white space is lost
// between pieces and a long text stays whole.
bool flush_text(ReadCtx *c) {
    size_t n = c->text_len;
    if (n == 0) {
        return true;
    }
    c->text_len = 0;
    while (!reader_of(c)->verbatim && n > 0 && kb::chars::is_space(c->conv_buf[n - 1])) {
        --n;
    }
    if (n == 0) {
        return true;
    }
    c->conv_buf[n] = 0;
    return add_leaf(c, kb::dom::kText);
}

bool is_space_byte(char b) { return kb::chars::is_space(b); }

// Adds the n UTF-8 bytes at s to the text gathered in conv_buf.
bool gather(ReadCtx *c, const char *s, size_t n) {
    const ptrdiff_t units = convert(c, c->text_len, s, n);
    if (units < 0) {
        kb::fail_up();
        return false;
    }
    c->text_len += static_cast<size_t>(units);
    return true;
}

bool gather(ReadCtx *c, const char *s) { return gather(c, s, strlen(s)); }

// Makes the text gathered in conv_buf (which may be none) a leaf of the
// given kind, whatever it holds.
bool gathered_leaf(ReadCtx *c, const char16_t *kind) {
    if (c->text_len == 0 && !reserve(c, 1)) {
        return false;
    }
    c->conv_buf[c->text_len] = 0;
    c->text_len = 0;
    return add_leaf(c, kind);
}

bool add_attr(ReadCtx *c, domnode *el, const char *name, const char *value) {
    if (value == nullptr) {
        handler_fail(c, EINVAL);
        return false;
    }
    const ptrdiff_t n = convert(c, 0, name, strlen(name));
    if (n < 0) {
        kb::fail_up();
        return false;
    }
    char16_t *copy = c->make.name(c->conv_buf, static_cast<size_t>(n));
    if (copy == nullptr) {
        handler_fail(c, errno);
        return false;
    }
    if (convert(c, 0, value, strlen(value)) < 0) {
        c->make.drop_name(copy);
        kb::fail_up();
        return false;
    }
    domnode *a = c->make.attribute(copy, c->conv_buf);
    if (a == nullptr) {
        lower_fail(c);
        return false;
    }
    if (linkedlist_add(el->attrs, a) != 0) {
        lower_fail(c);
        domnode_del(a);
        return false;
    }
    return true;
}

// The reader's state for a handler that is to build: null when the user
// data is missing (reported with EINVAL when report_missing is set) or
// when an earlier event failed. Every event is counted either way.
ReadCtx *building(void *data, bool report_missing) {
    auto *c = static_cast<ReadCtx *>(data);
    if (c == nullptr) {
        if (report_missing) {
            kb::fail(EINVAL);
        }
        return nullptr;
    }
    ++c->events;
    return c->error == 0 ? c : nullptr;
}

// building() for a handler whose arguments args_ok says are usable: when
// they are not, the read fails with EINVAL.
ReadCtx *building_with(void *data, bool args_ok) {
    ReadCtx *c = building(data, true);
    if (c != nullptr && !args_ok) {
        handler_fail(c, EINVAL);
        return nullptr;
    }
    return c;
}

void XMLCALL on_start(void *data, const XML_Char *name, const XML_Char **atts) {
    ReadCtx *c = building_with(data, name != nullptr && atts != nullptr);
    if (c == nullptr) {
        return;
    }
    if (!flush_text(c)) {
        return;
    }
    auto *parent = static_cast<domnode *>(stack_peek(c->open_stack));
    if (parent == nullptr) {
        handler_fail(c, EIO);
        return;
    }
    if (convert(c, 0, name, strlen(name)) < 0) {
        kb::fail_up();
        return;
    }
    domnode *el = c->make.element(c->conv_buf);
    if (el == nullptr) {
        lower_fail(c);
        return;
    }
    // A verbatim read keeps the attributes the document writes, not those
    // its document type adds (which it keeps, so they still apply).
    const Reader *r = reader_of(c);
    const ptrdiff_t written = r->verbatim ? XML_GetSpecifiedAttributeCount(r->parser) : PTRDIFF_MAX;
    for (const XML_Char **a = atts; *a != nullptr && a - atts < written; a += 2) {
        if (!add_attr(c, el, a[0], a[1])) {
            domnode_del(el);
            return;
        }
    }
    if (linkedlist_add(parent->children, el) != 0) {
        lower_fail(c);
        domnode_del(el);
        return;
    }
    if (stack_push(c->open_stack, el) != 0) {
        lower_fail(c);
        linkedlist_remove_last(parent->children);
        domnode_del(el);
    }
}

// Everything that no other handler takes (the declaration, white space and
// processing instructions outside the document element, the document type)
// only counts as an event.
void XMLCALL on_other(void *data, const XML_Char *s, int len) {
    if (data == nullptr) {
        return;
    }
    auto *c = static_cast<ReadCtx *>(data);
    ++c->events;
    const Reader *r = reader_of(c);
    if (!r->verbatim || c->error != 0 || s == nullptr || len <= 0) {
        return;
    }
    // The internal subset of a document type kept as written.
    if (r->in_doctype) {
        gather(c, s, static_cast<size_t>(len));
        return;
    }
    // Inside the document element, what reaches this handler as "&name;"
    // is a reference to an entity that expat does not read (an external
    // one, or one that an unread external subset may declare): kept as a
    // reference, or its content would be lost.
    if (stack_size(c->open_stack) > 1 && len > 2 && s[0] == '&' && s[len - 1] == ';' && flush_text(c) &&
        gather(c, s + 1, static_cast<size_t>(len) - 2)) {
        gathered_leaf(c, kb::dom::kEntityRef);
    }
}

void XMLCALL on_end(void *data, const XML_Char *) {
    // After a failure nothing more is built, so the stack no longer matters.
    ReadCtx *c = building(data, false);
    if (c == nullptr) {
        return;
    }
    if (!flush_text(c)) {
        return;
    }
    // A pop can fail (shrinking the stack); carrying on would put the rest
    // of the document under the wrong element.
    if (stack_pop(c->open_stack) == nullptr) {
        lower_fail(c);
    }
}

void XMLCALL on_text(void *data, const XML_Char *s, int len) {
    ReadCtx *c = building_with(data, s != nullptr && len > 0);
    if (c == nullptr) {
        return;
    }
    const char *p = s;
    const char *const end = s + len;
    if (c->text_len == 0 && !reader_of(c)->verbatim) {
        while (p < end && is_space_byte(*p)) {
            ++p;
        }
    }
    if (p != end) {
        gather(c, p, static_cast<size_t>(end - p));
    }
}

void XMLCALL on_comment(void *data, const XML_Char *text) {
    ReadCtx *c = building_with(data, text != nullptr);
    if (c == nullptr) {
        return;
    }
    Reader *r = reader_of(c);
    if (r->in_doctype) {
        gather(c, "<!--") && gather(c, text) && gather(c, "-->");
        return;
    }
    if (!flush_text(c)) {
        return;
    }
    if (r->verbatim) {
        c->text_len = 0;
        if (gather(c, text)) {
            gathered_leaf(c, kb::dom::kComment);
        }
        return;
    }
    const char *p = text;
    const char *end = text + strlen(text);
    while (p < end && is_space_byte(*p)) {
        ++p;
    }
    while (end > p && is_space_byte(end[-1])) {
        --end;
    }
    // An empty comment, or one of white space only, leaves no node.
    if (p == end) {
        return;
    }
    if (convert(c, 0, p, static_cast<size_t>(end - p)) < 0) {
        kb::fail_up();
        return;
    }
    add_leaf(c, kb::dom::kComment);
}

// ---- What only a verbatim read keeps ---------------------------------------

// A processing instruction: a leaf whose value is the target, then a space
// and the data when there is any.
void XMLCALL on_pi(void *data, const XML_Char *target, const XML_Char *pi_data) {
    ReadCtx *c = building_with(data, target != nullptr && pi_data != nullptr);
    if (c == nullptr) {
        return;
    }
    if (reader_of(c)->in_doctype) {
        gather(c, "<?") && gather(c, target) && (pi_data[0] == 0 || gather(c, " ")) &&
            gather(c, pi_data) && gather(c, "?>");
        return;
    }
    if (flush_text(c) && gather(c, target) && (pi_data[0] == 0 || (gather(c, " ") && gather(c, pi_data)))) {
        gathered_leaf(c, kb::dom::kPi);
    }
}

void XMLCALL on_cdata_start(void *data) {
    ReadCtx *c = building(data, false);
    if (c != nullptr && flush_text(c)) {
        reader_of(c)->in_cdata = true;
    }
}

// The section's text has gathered like any other; it becomes a node of its
// own, even when empty.
void XMLCALL on_cdata_end(void *data) {
    ReadCtx *c = building(data, false);
    if (c != nullptr) {
        reader_of(c)->in_cdata = false;
        gathered_leaf(c, kb::dom::kCdata);
    }
}

// The declaration gathers as written from here to its end: the name and
// the identifiers (which expat hands over parsed) rebuilt, the internal
// subset as its raw text, which reaches the default handler.
void XMLCALL on_doctype_start(void *data, const XML_Char *name, const XML_Char *sysid,
                              const XML_Char *pubid, int has_internal_subset) {
    ReadCtx *c = building_with(data, name != nullptr);
    if (c == nullptr) {
        return;
    }
    Reader *r = reader_of(c);
    r->in_doctype = true;
    r->subset = has_internal_subset != 0;
    c->text_len = 0;
    // A system literal holds one kind of quote at most; the other quotes it.
    const char *quote = sysid != nullptr && strchr(sysid, '"') != nullptr ? "'" : "\"";
    bool ok = gather(c, name);
    if (ok && pubid != nullptr) {
        ok = gather(c, " PUBLIC \"") && gather(c, pubid) && gather(c, "\"");
    } else if (ok && sysid != nullptr) {
        ok = gather(c, " SYSTEM");
    }
    if (ok && sysid != nullptr) {
        ok = gather(c, " ") && gather(c, quote) && gather(c, sysid) && gather(c, quote);
    }
    if (ok && r->subset) {
        gather(c, " [");
    }
}

void XMLCALL on_doctype_end(void *data) {
    ReadCtx *c = building(data, false);
    if (c == nullptr) {
        return;
    }
    Reader *r = reader_of(c);
    r->in_doctype = false;
    if (!r->subset || gather(c, "]")) {
        gathered_leaf(c, kb::dom::kDoctype);
    }
}

// The position of the document element among the holder's children: the
// first that is an element (what else stands there, comments, processing
// instructions and the document type, has a name beginning with '#').
// UINT32_MAX when the read never reached it.
uint32_t document_element(domnode *holder) {
    iter_state it;
    linkedlist_iterate(holder->children, &it);
    const uint32_t size = linkedlist_size(holder->children);
    for (uint32_t i = 0; i < size; ++i) {
        auto *n = static_cast<domnode *>(linkedlist_next(holder->children, &it));
        if (n != nullptr && n->name != nullptr && n->name[0] != u'#') {
            return i;
        }
    }
    return UINT32_MAX;
}

// Unlinks the document element from the holder (comments outside it stay
// behind); null when there is none.
domnode *take_document_element(domnode *holder) {
    const uint32_t at = document_element(holder);
    return at == UINT32_MAX ? nullptr : static_cast<domnode *>(linkedlist_remove(holder->children, at));
}

// Gives node the content of doc: its name, and the elements of its lists
// moved into node's own lists, which stay where they are (a node's lists
// may live in its allocation); then releases doc. A node without a list
// gets one from linkedlist_new first; when that fails (reported) node is
// left as it was, but for the empty list it may have gained.
bool transfer(domnode *node, domnode *doc) {
    for (linkedlist **field : {&node->children, &node->attrs}) {
        if (*field == nullptr && (*field = linkedlist_new(0)) == nullptr) {
            domnode_del(doc);
            return false;
        }
    }
    linkedlist_clear(node->children, domnode_del);
    linkedlist_clear(node->attrs, domnode_del);
    kb::linkedlist_move(node->children, doc->children);
    kb::linkedlist_move(node->attrs, doc->attrs);
    free(node->name);
    free(node->value);
    node->name = doc->name;
    node->value = nullptr;
    doc->name = nullptr;
    domnode_del(doc);
    return true;
}

// Feeds the stream to the parser pass by pass. Returns the bytes read, or
// -1 after the failure's report.
int parse(XML_Parser parser, ReadCtx *c, FILE *stream) {
    size_t count = 0;
    int pass = kPass;
    for (;;) {
        void *buf = XML_GetBuffer(parser, pass);
        while (buf == nullptr && pass > kPass) {
            pass /= 2;
            buf = XML_GetBuffer(parser, pass);
        }
        if (buf == nullptr) {
            return kb::fail(EIO, ": buf=NULL");
        }
        const size_t n = fread(buf, 1, static_cast<size_t>(pass), stream);
        if (n == 0 && ferror(stream)) {
            return kb::fail(EIO);
        }
        count += n;
        if (count > INT_MAX) {
            return kb::fail(EOVERFLOW, ": bytes=%zu", count);
        }
        // A stream that gives nothing without an end-of-file mark cannot
        // give more either.
        const bool is_final = feof(stream) != 0 || n == 0;
        const size_t events = c->events;
        if (XML_ParseBuffer(parser, static_cast<int>(n), is_final) == XML_STATUS_ERROR &&
            c->error == 0) {
            const auto line = static_cast<unsigned>(XML_GetCurrentLineNumber(parser));
            return kb::fail_at_line(line, EIO, ": %s: line %u",
                                    XML_ErrorString(XML_GetErrorCode(parser)), line);
        }
        if (c->error != 0) {
            errno = c->error;
            return kb::report_keep(EIO);
        }
        if (is_final) {
            return static_cast<int>(count);
        }
        if (c->events != events) {
            pass = kPass;
        } else if (pass < kPassMax) {
            pass *= 2;
        }
    }
}

} // namespace

namespace {

// One read of stream with the options opts (known ones), every node made
// by make. Returns the bytes read, or -1 after the failure's reports;
// *doc is what goes to the node read into (the part of it read, after a
// failure): the document element, or the whole document for a verbatim
// read; null when the read never reached the document element.
int read_tree(FILE *stream, unsigned opts, const kb::dom::Maker &make, domnode **doc) {
    *doc = nullptr;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) {
        return kb::fail(EIO);
    }
    Reader c{};
    c.make = make;
    c.verbatim = (opts & DOMNODE_VERBATIM) != 0;
    c.parser = parser;
    // A verbatim read gives node the whole document, whose lists go to node
    // at the end as the document element's do otherwise.
    domnode *holder = c.verbatim ? c.make.element(kb::dom::kDocument) : domnode_new(nullptr, nullptr);
    if (holder == nullptr || (c.open_stack = stack_new(kb::dom::kOpenMax)) == nullptr ||
        stack_push(c.open_stack, holder) != 0) {
        kb::report_keep(EIO);
        const kb::ErrnoGuard keep;
        stack_del(c.open_stack, nullptr);
        domnode_del(holder);
        XML_ParserFree(parser);
        return -1;
    }
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    XML_SetCommentHandler(parser, on_comment);
    XML_SetDefaultHandlerExpand(parser, on_other);
    if (c.verbatim) {
        XML_SetProcessingInstructionHandler(parser, on_pi);
        XML_SetCdataSectionHandler(parser, on_cdata_start, on_cdata_end);
        XML_SetDoctypeDeclHandler(parser, on_doctype_start, on_doctype_end);
    }
    XML_SetUserData(parser, static_cast<ReadCtx *>(&c));
    kb::dom::install_unknown_encodings(parser, &c);

    const int result = parse(parser, &c, stream);
    // The wrap-up keeps the errno of the read's outcome.
    const kb::ErrnoGuard keep;
    // Text gathered before a break in the document still belongs to the
    // element that was open there.
    if (result < 0 && c.error == 0) {
        flush_text(&c);
    }
    free(c.conv_buf);
    stack_del(c.open_stack, nullptr);
    XML_ParserFree(parser);
    if (c.verbatim) {
        // The whole document, once its element was reached.
        if (document_element(holder) != UINT32_MAX) {
            *doc = holder;
        } else {
            domnode_del(holder);
        }
    } else {
        *doc = take_document_element(holder);
        domnode_del(holder);
    }
    return result;
}

} // namespace

int domnode_read(domnode *node, FILE *stream) { return domnode_read_opts(node, stream, 0); }

int domnode_read_opts(domnode *node, FILE *stream, unsigned opts) {
    if (node == nullptr || stream == nullptr) {
        return kb::fail(EINVAL, ": this=%p,stream=%p", static_cast<void *>(node),
                        static_cast<void *>(stream));
    }
    if ((opts & ~kKnownOpts) != 0) {
        return kb::fail(EINVAL, ": opts=%#x", opts);
    }
    domnode *doc = nullptr;
    const int result = read_tree(stream, opts, kb::dom::Maker(), &doc);
    if (doc != nullptr && !transfer(node, doc)) {
        return kb::fail_up();
    }
    return result;
}

domnode_doc *domnode_doc_read(FILE *stream) {
    if (stream == nullptr) {
        return kb::fail(EINVAL, ": stream=NULL"), nullptr;
    }
    domnode_doc *doc = kb::dom::new_doc();
    if (doc == nullptr) {
        return nullptr;
    }
    const kb::dom::Maker make(&doc->arena, doc->frozen, &doc->names);
    if (read_tree(stream, 0, make, &doc->root) < 0) {
        const kb::ErrnoGuard keep;
        domnode_doc_del(doc);
        return nullptr;
    }
    return doc;
}

domnode_doc *domnode_doc_load(const char *path) {
    if (path == nullptr) {
        return kb::fail(EINVAL, ": path=NULL"), nullptr;
    }
    domnode_doc *doc = nullptr;
    const int rc = kb::with_file(&doc, path, "r", [&](FILE *f) {
        return (doc = domnode_doc_read(f)) == nullptr ? kb::fail_up() : 0;
    });
    return rc == 0 ? doc : nullptr;
}

int domnode_load(domnode *node, const char *path) { return domnode_load_opts(node, path, 0); }

int domnode_load_opts(domnode *node, const char *path, unsigned opts) {
    if ((opts & ~kKnownOpts) != 0) {
        return kb::fail(EINVAL, ": opts=%#x", opts);
    }
    return kb::with_file(node, path, "r", [&](FILE *f) {
        return domnode_read_opts(node, f, opts) < 0 ? kb::fail_up() : 0;
    });
}
