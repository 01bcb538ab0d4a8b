// XML writing: a tree of nodes as an indented UTF-8 document.
//
// Success is judged by the writes themselves: bytes gather in a small
// buffer on the stack and go to the stream with fwrite, whose result is
// checked, so a failure anywhere (the last node and the final line feed
// included) fails the call whatever errno held before it.
#include <kitbag/domnode.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

struct Writer {
    FILE *stream;
    // The stream's error indicator was set before the call, so only the
    // results of fwrite can tell (some streams, such as glibc's cookie
    // streams without a buffer, count bytes as written that failed).
    bool had_error;
    size_t len = 0;           // bytes waiting in buf
    int err = 0;              // errno of the first failure; 0 while none
    bool write_failed = false; // the stream refused bytes
    bool reported = false;    // the walk's EIO report has been made
    char buf[1024];

    explicit Writer(FILE *s) : stream(s), had_error(ferror(s) != 0) {}

    bool failed() const { return err != 0; }

    // Reports the failure (its own line) and stops every later write.
    void fail(int e) {
        err = e;
        kb::fail(e);
    }

    // Hands the gathered bytes to the stream; after a failure that was not
    // the stream's, the bytes before the fault still go out.
    void flush() {
        if (write_failed || len == 0) {
            return;
        }
        errno = 0;
        const size_t n = fwrite(buf, 1, len, stream);
        if (n != len || (!had_error && ferror(stream))) {
            write_failed = true;
            const int e = errno != 0 ? errno : EIO;
            if (failed()) {
                errno = err;
            } else {
                fail(e);
            }
        }
        len = 0;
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
        if (!failed() && len < sizeof buf) { // flush emptied it; -O3 cannot tell
            buf[len++] = c;
        }
    }

    void put_code(uint32_t c);
    void put_string(const char16_t *s, Escape esc);
};

// Characters XML 1.0 cannot carry at all, not even as references.
constexpr bool unwritable(uint32_t c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
}

void Writer::put_code(uint32_t c) {
    char u[4];
    size_t n;
    if (c < 0x80) {
        put(static_cast<char>(c));
        return;
    }
    if (c < 0x800) {
        u[0] = static_cast<char>(0xC0 | (c >> 6));
        u[1] = static_cast<char>(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        u[0] = static_cast<char>(0xE0 | (c >> 12));
        u[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        u[2] = static_cast<char>(0x80 | (c & 0x3F));
        n = 3;
    } else {
        u[0] = static_cast<char>(0xF0 | (c >> 18));
        u[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        u[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        u[3] = static_cast<char>(0x80 | (c & 0x3F));
        n = 4;
    }
    put(u, n);
}

void Writer::put_string(const char16_t *s, Escape esc) {
    for (; *s != 0 && !failed(); ++s) {
        uint32_t c = *s;
        if (c >= 0xD800 && c <= 0xDFFF) {
            // A high surrogate followed by a low one is one character
            // above U+FFFF; any other surrogate cannot be encoded.
            if (c <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00);
                ++s;
            } else {
                fail(EILSEQ);
                return;
            }
        } else if (unwritable(c)) {
            fail(EILSEQ);
            return;
        }
        if (esc != Escape::none) {
            const char *ref = nullptr;
            switch (c) {
            case '&': ref = "&amp;"; break;
            case '<': ref = "&lt;"; break;
            case '>': ref = "&gt;"; break;
            // A carriage return would come back as a line feed, and in an
            // attribute value tab and line feed would come back as spaces.
            case '\r': ref = "&#13;"; break;
            case '"': ref = esc == Escape::attr ? "&quot;" : nullptr; break;
            case '\t': ref = esc == Escape::attr ? "&#9;" : nullptr; break;
            case '\n': ref = esc == Escape::attr ? "&#10;" : nullptr; break;
            default: break;
            }
            if (ref != nullptr) {
                put(ref);
                continue;
            }
        }
        put_code(c);
    }
}

// A malformed node: its own report, and the walk stops.
void refuse(Writer &w, const domnode *n) {
    w.err = EINVAL;
    kb::fail(EINVAL, ": node=%p,name=%p,value=%p", static_cast<const void *>(n),
             static_cast<const void *>(n->name), static_cast<const void *>(n->value));
}

void indent(Writer &w, unsigned depth) {
    w.put('\n');
    for (unsigned i = 0; i < depth; ++i) {
        w.put("    ", 4);
    }
}

// Returns 0, or -1 once any write has failed. The innermost node that sees
// the failure makes the EIO report; the levels above only pass it up.
int write_node(Writer &w, const domnode *n, unsigned depth) {
    indent(w, depth);
    if (n->name == nullptr) {
        refuse(w, n);
    } else if (const bool comment = kb::chars::wcscmp(n->name, kComment) == 0;
               comment || kb::chars::wcscmp(n->name, kText) == 0) {
        if (n->value == nullptr) {
            refuse(w, n);
        } else if (comment) {
            w.put("<!--", 4);
            w.put_string(n->value, Escape::none);
            // A comment may not end in '-' ("--->" is not well-formed); the
            // space keeps it readable and the reader trims it off again.
            const size_t len = kb::chars::wcslen(n->value);
            if (len > 0 && n->value[len - 1] == u'-') {
                w.put(' ');
            }
            w.put("-->", 3);
        } else {
            w.put_string(n->value, Escape::text);
        }
    } else {
        w.put('<');
        w.put_string(n->name, Escape::none);
        iter_state it;
        const uint32_t nattrs = linkedlist_size(n->attrs);
        if (nattrs > 0) {
            linkedlist_iterate(n->attrs, &it);
        }
        for (uint32_t i = 0; i < nattrs && !w.failed(); ++i) {
            auto *a = static_cast<const domnode *>(linkedlist_next(n->attrs, &it));
            if (a == nullptr) {
                continue;
            }
            if (a->name == nullptr || a->value == nullptr) {
                refuse(w, a);
                break;
            }
            w.put(' ');
            w.put_string(a->name, Escape::none);
            w.put("=\"", 2);
            w.put_string(a->value, Escape::attr);
            w.put('"');
        }
        if (linkedlist_is_empty(n->children)) {
            w.put("/>", 2);
        } else {
            w.put('>');
            const uint32_t nchildren = linkedlist_size(n->children);
            linkedlist_iterate(n->children, &it);
            for (uint32_t i = 0; i < nchildren && !w.failed(); ++i) {
                auto *c = static_cast<const domnode *>(linkedlist_next(n->children, &it));
                if (c != nullptr && write_node(w, c, depth + 1) != 0) {
                    return -1;
                }
            }
            indent(w, depth);
            w.put("</", 2);
            w.put_string(n->name, Escape::none);
            w.put('>');
        }
    }
    if (w.failed()) {
        w.reported = true;
        const int err = errno;
        msgno_hdlr_mno(EIO);
        errno = err;
        return -1;
    }
    return 0;
}

} // namespace

int domnode_write(domnode *node, FILE *stream) {
    if (node == nullptr || stream == nullptr) {
        return kb::fail(EINVAL, ": this=%p,stream=%p", static_cast<void *>(node),
                        static_cast<void *>(stream));
    }
    const int saved = errno;
    Writer w(stream);
    w.put("<?xml version=\"1.0", 18);
    w.put("\"?>\n\n", 5);
    if (write_node(w, node, 0) == 0) {
        w.put('\n');
    }
    w.flush();
    if (w.failed()) {
        if (!w.reported) {
            msgno_hdlr_mno(EIO);
        }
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
