// XML reading: expat's events turned into a tree of nodes.
//
// The handlers cannot return a failure to expat, so the first one that
// fails records its errno in the read context and every later handler
// returns at once; the read loop sees it after the pass and fails.
#include <kitbag/domnode.h>
#include <kitbag/text.h>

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

namespace {

using kb::dom::read_ctx;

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

// A failure found in a handler itself: reported, and recorded in the
// context so that every later handler returns at once.
void handler_fail(read_ctx *c, int err) {
    c->error = err;
    kb::fail(err);
}

// A lower call failed and made its own report: recorded, with the reader's
// EIO line after it.
void lower_fail(read_ctx *c) {
    c->error = errno != 0 ? errno : EIO;
    errno = c->error;
    kb::report_keep(EIO);
}

// Makes room for need units (the NUL included) in conv_buf, keeping what it
// holds. Grows at least twofold so that gathered text costs linear time.
bool reserve(read_ctx *c, size_t need) {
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

// A four-byte UTF-8 sequence at s (below end) as the surrogate pair of its
// character (U+10000 to U+10FFFF) in out[0] and out[1]. Returns 4, 0 when
// the sequence is cut short by end, or -1 for one that is not UTF-8.
int pair_from_utf8(const char *s, const char *end, char16_t *out) {
    const auto *u = reinterpret_cast<const unsigned char *>(s);
    if (u[0] > 0xF4) {
        return -1;
    }
    uint32_t c = u[0] & 0x07u;
    for (int i = 1; i < 4; ++i) {
        if (s + i >= end) {
            return 0;
        }
        if ((u[i] & 0xC0) != 0x80) {
            return -1;
        }
        c = (c << 6) | (u[i] & 0x3Fu);
    }
    if (c < 0x10000 || c > 0x10FFFF) {
        return -1;
    }
    c -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (c >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    return 4;
}

// Converts the n UTF-8 bytes at s into conv_buf from unit `at` on, whole,
// and terminates it there. Returns the units converted, or -1 after its
// report with error set. UTF-8 never takes fewer bytes than 16-bit units,
// so n + 1 units always suffice.
ptrdiff_t convert(read_ctx *c, size_t at, const char *s, size_t n) {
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
        if (b >= 0xF0) {
            // Above U+FFFF: one character, two units (a surrogate pair).
            const int used = pair_from_utf8(s, end, out);
            if (used <= 0) {
                if (used == 0) {
                    break;
                }
                handler_fail(c, EILSEQ);
                return -1;
            }
            out += 2;
            s += used;
            continue;
        }
        const int used = utf8towc(s, end, out);
        if (used <= 0) {
            if (used == 0) {
                break;
            }
            handler_fail(c, errno != 0 ? errno : EILSEQ);
            return -1;
        }
        ++out;
        s += used;
    }
    *out = 0;
    return out - start;
}

// Appends a leaf node (text, or comment) holding the n units of conv_buf
// to the innermost open element.
bool add_leaf(read_ctx *c, bool comment, size_t n_units) {
    auto *parent = static_cast<domnode *>(stack_peek(c->open_stack));
    if (parent == nullptr) {
        handler_fail(c, EIO);
        return false;
    }
    domnode *n = c->make.leaf(comment, c->conv_buf, n_units);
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
bool flush_text(read_ctx *c) {
    size_t n = c->text_len;
    if (n == 0) {
        return true;
    }
    c->text_len = 0;
    while (n > 0 && kb::chars::is_space(c->conv_buf[n - 1])) {
        --n;
    }
    if (n == 0) {
        return true;
    }
    c->conv_buf[n] = 0;
    return add_leaf(c, false, n);
}

bool is_space_byte(char b) { return kb::chars::is_space(b); }

bool add_attr(read_ctx *c, domnode *el, const char *name, const char *value) {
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
    const ptrdiff_t v = convert(c, 0, value, strlen(value));
    if (v < 0) {
        c->make.drop_name(copy);
        kb::fail_up();
        return false;
    }
    domnode *a = c->make.attribute(copy, c->conv_buf, static_cast<size_t>(v));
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
read_ctx *building(void *data, bool report_missing) {
    auto *c = static_cast<read_ctx *>(data);
    if (c == nullptr) {
        if (report_missing) {
            kb::fail(EINVAL);
        }
        return nullptr;
    }
    ++c->events;
    return c->error == 0 ? c : nullptr;
}

void XMLCALL on_start(void *data, const XML_Char *name, const XML_Char **atts) {
    read_ctx *c = building(data, true);
    if (c == nullptr) {
        return;
    }
    if (name == nullptr || atts == nullptr) {
        handler_fail(c, EINVAL);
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
    const ptrdiff_t units = convert(c, 0, name, strlen(name));
    if (units < 0) {
        kb::fail_up();
        return;
    }
    domnode *el = c->make.element(c->conv_buf, static_cast<size_t>(units));
    if (el == nullptr) {
        lower_fail(c);
        return;
    }
    for (const XML_Char **a = atts; *a != nullptr; a += 2) {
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
void XMLCALL on_other(void *data, const XML_Char *, int) {
    if (data != nullptr) {
        ++static_cast<read_ctx *>(data)->events;
    }
}

void XMLCALL on_end(void *data, const XML_Char *) {
    // After a failure nothing more is built, so the stack no longer matters.
    read_ctx *c = building(data, false);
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
    read_ctx *c = building(data, true);
    if (c == nullptr) {
        return;
    }
    if (s == nullptr || len <= 0) {
        handler_fail(c, EINVAL);
        return;
    }
    const char *p = s;
    const char *const end = s + len;
    if (c->text_len == 0) {
        while (p < end && is_space_byte(*p)) {
            ++p;
        }
    }
    if (p == end) {
        return;
    }
    const ptrdiff_t n = convert(c, c->text_len, p, static_cast<size_t>(end - p));
    if (n < 0) {
        kb::fail_up();
        return;
    }
    c->text_len += static_cast<size_t>(n);
}

void XMLCALL on_comment(void *data, const XML_Char *text) {
    read_ctx *c = building(data, true);
    if (c == nullptr) {
        return;
    }
    if (text == nullptr) {
        handler_fail(c, EINVAL);
        return;
    }
    if (!flush_text(c)) {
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
    const ptrdiff_t units = convert(c, 0, p, static_cast<size_t>(end - p));
    if (units < 0) {
        kb::fail_up();
        return;
    }
    add_leaf(c, true, static_cast<size_t>(units));
}

// Unlinks the document element from the holder: its first child that is
// not a comment (comments outside the document element stay behind).
domnode *take_document_element(domnode *holder) {
    iter_state it;
    linkedlist_iterate(holder->children, &it);
    const uint32_t size = linkedlist_size(holder->children);
    for (uint32_t i = 0; i < size; ++i) {
        auto *n = static_cast<domnode *>(linkedlist_next(holder->children, &it));
        if (n != nullptr && !kb::dom::same_name(n->name, kb::dom::kComment)) {
            return static_cast<domnode *>(linkedlist_remove(holder->children, i));
        }
    }
    return nullptr;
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
int parse(XML_Parser parser, read_ctx *c, FILE *stream) {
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
            return kb::fail(EIO, ": %s: line %u", XML_ErrorString(XML_GetErrorCode(parser)),
                            static_cast<unsigned>(XML_GetCurrentLineNumber(parser)));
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

// One read of stream, every node made by make. Returns the bytes read, or
// -1 after the failure's reports; *element is the document element (the
// part of it read, after a failure), or null when none was reached.
int read_tree(FILE *stream, const kb::dom::maker &make, domnode **element) {
    *element = nullptr;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) {
        return kb::fail(EIO);
    }
    read_ctx c{.make = make, .conv_buf = nullptr, .conv_units = 0, .open_stack = nullptr, .error = 0,
               .text_len = 0, .events = 0};
    domnode *holder = domnode_new(nullptr, nullptr);
    if (holder == nullptr || (c.open_stack = stack_new(kb::dom::kOpenMax)) == nullptr ||
        stack_push(c.open_stack, holder) != 0) {
        kb::report_keep(EIO);
        const kb::errno_guard keep;
        stack_del(c.open_stack, nullptr);
        domnode_del(holder);
        XML_ParserFree(parser);
        return -1;
    }
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    XML_SetCommentHandler(parser, on_comment);
    XML_SetDefaultHandlerExpand(parser, on_other);
    XML_SetUserData(parser, &c);
    kb::dom::install_unknown_encodings(parser, &c);

    const int result = parse(parser, &c, stream);
    // The wrap-up keeps the errno of the read's outcome.
    const kb::errno_guard keep;
    // Text gathered before a break in the document still belongs to the
    // element that was open there.
    if (result < 0 && c.error == 0) {
        flush_text(&c);
    }
    free(c.conv_buf);
    stack_del(c.open_stack, nullptr);
    XML_ParserFree(parser);
    *element = take_document_element(holder);
    domnode_del(holder);
    return result;
}

} // namespace

int domnode_read(domnode *node, FILE *stream) {
    if (node == nullptr || stream == nullptr) {
        return kb::fail(EINVAL, ": this=%p,stream=%p", static_cast<void *>(node),
                        static_cast<void *>(stream));
    }
    domnode *doc = nullptr;
    const int result = read_tree(stream, kb::dom::maker(), &doc);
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
    // Every text and every comment names its kind with the same copy.
    auto *text = static_cast<char16_t *>(kb::arena_take(&doc->arena, sizeof kb::dom::kText));
    auto *comment = static_cast<char16_t *>(kb::arena_take(&doc->arena, sizeof kb::dom::kComment));
    if (text == nullptr || comment == nullptr) {
        kb::fail(errno);
        domnode_doc_del(doc);
        return nullptr;
    }
    memcpy(text, kb::dom::kText, sizeof kb::dom::kText);
    memcpy(comment, kb::dom::kComment, sizeof kb::dom::kComment);
    const kb::dom::maker make(&doc->arena, doc->frozen, text, comment, &doc->names);
    if (read_tree(stream, make, &doc->root) < 0) {
        const kb::errno_guard keep;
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

int domnode_load(domnode *node, const char *path) {
    return kb::with_file(node, path, "r", [&](FILE *f) {
        return domnode_read(node, f) < 0 ? kb::fail_up() : 0;
    });
}
