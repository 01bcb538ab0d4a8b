// kitbag diagnostics: message numbers, message lists, handlers and the
// report calls that every module makes.
#include <kitbag/msgno.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "report.h"

// The exported data; the header's declarations give it C linkage and the
// library's visibility. decltype keeps the handler's declared type, a
// pointer to a C function.
constinit msgno_code _builtin_codes[2] = {
    {0x10000, "A parameter was NULL"},
    {0, nullptr},
};
constinit decltype(msgno_hdlr) msgno_hdlr = msgno_hdlr_stderr;
constinit char _msgno_buf[1236] = {};
constinit int32_t _msgno_buf_idx = 0;

namespace kb {
namespace {

constexpr int kMaxLists = 16;

struct MessageList {
    msgno_code *rows;   // first row of the registered table; null when free
    uint32_t row_count; // rows before the terminator
};

// Slot n-1 holds list n. Slots fill from 0 upward without gaps, so slot
// list_count is always the first free one.
constinit MessageList lists[kMaxLists] = {{_builtin_codes, 1}};
constinit int list_count = 1;

// The calling thread's own channel: its handler, and the record of its last
// failure. Both are plain zero-initialised data: no thread needs a
// constructor run for them, and a report never allocates.
constinit thread_local msgno_thread_hdlr thread_hdlr = {nullptr, nullptr};

struct LastFailure {
    char line[4096];
    char text[256];
    char func[64];
    msgno_report view; // points into the buffers above
    bool begun;        // a failure has been recorded
};
constinit thread_local LastFailure last = {};

// Copies src into dst[cap], cut to fit. Returns the bytes copied.
size_t copy_cut(char *dst, size_t cap, const char *src) {
    const size_t n = strnlen(src, cap - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
    return n;
}

const char *or_empty(const char *s) { return s != nullptr ? s : ""; }

// The detail of r as a position in its line: where the caller's detail
// lies in the line, or else after "<text>: ", or the whole line for a plain
// one.
size_t detail_offset(const msgno_report &r, size_t line_len) {
    const auto line = reinterpret_cast<uintptr_t>(r.line);
    const auto detail = reinterpret_cast<uintptr_t>(r.detail);
    if (detail >= line && detail - line <= line_len) {
        return detail - line;
    }
    const size_t t = strlen(r.text);
    if (t == 0) {
        return 0;
    }
    if (strncmp(r.line, r.text, t) == 0 && strncmp(r.line + t, ": ", 2) == 0) {
        return t + 2;
    }
    return line_len;
}

void record(const msgno_report &r) {
    msgno_report &v = last.view;
    if (r.passed_up && last.begun) {
        v.err = r.err;
        if (v.input_line == 0) {
            v.input_line = r.input_line;
        }
        return;
    }
    const size_t line_len = strlen(r.line);
    const size_t at = detail_offset(r, line_len);
    const size_t kept = copy_cut(last.line, sizeof last.line, r.line);
    copy_cut(last.text, sizeof last.text, r.text);
    copy_cut(last.func, sizeof last.func, r.func);
    v = r;
    v.line = last.line;
    v.text = last.text;
    v.func = last.func;
    v.detail = last.line + (at < kept ? at : kept);
    v.passed_up = 0;
    last.begun = true;
}

// Rewrites the codes of `table` as list n. Returns false on the first row
// that cannot be numbered.
bool number_rows(msgno_code *table, int32_t n, uint32_t *row_count) {
    uint32_t next = 0;
    for (msgno_code *row = table; row->text != nullptr; ++row) {
        const uint32_t code = static_cast<uint32_t>(row->code);
        if ((code & 0xFFFF0000u) != 0) {
            return false;
        }
        uint32_t index;
        if (code == 0) {
            if (next > 0xFFFF) {
                return false;
            }
            index = next++;
        } else if (code >= next) {
            index = code;
            next = code + 1;
        } else {
            return false;
        }
        row->code = static_cast<int32_t>((static_cast<uint32_t>(n) << 16) | index);
        ++*row_count;
    }
    return true;
}

} // namespace
} // namespace kb

using namespace kb;

int msgno_add_codes(msgno_code *table) {
    if (table == nullptr || table->text == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // The capacity test comes first, so that a repeated registration also
    // fails once every slot is taken.
    if (list_count == kMaxLists) {
        errno = ERANGE;
        return -1;
    }
    for (int i = 1; i < list_count; ++i) {
        if (lists[i].rows == table) {
            return 0;
        }
    }
    MessageList &slot = lists[list_count];
    slot.rows = table;
    slot.row_count = 0;
    if (!number_rows(table, list_count + 1, &slot.row_count)) {
        slot = {nullptr, 0};
        errno = ERANGE;
        return -1;
    }
    ++list_count;
    return 0;
}

const char *msgno_msg(int32_t msgno) {
    const int32_t h = msgno >> 16;
    if (h == 0) {
        return strerror(msgno);
    }
    if (h < 1 || h > kMaxLists || lists[h - 1].rows == nullptr) {
        return "No such msgno list";
    }
    const MessageList &list = lists[h - 1];
    for (uint32_t i = 0; i < list.row_count; ++i) {
        if (list.rows[i].code == msgno) {
            return list.rows[i].text;
        }
    }
    return "No such message in msgno list";
}

int msgno_hdlr_stderr(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fputc('\n', stderr);
    fflush(stderr);
    return 0;
}

int msgno_hdlr_mno(int32_t msgno) {
    const char *text = msgno_msg(msgno);
    msgno_report r{};
    r.line = text;
    r.text = text;
    r.detail = "";
    r.msgno = msgno;
    r.err = errno;
    msgno_send(&r);
    return 0;
}

int msgno_hdlr_mnf(int32_t msgno, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vreport_mnf(msgno, fmt, ap);
    va_end(ap);
    return 0;
}

int msgno_noop_msg(const char *, ...) { return 0; }
int msgno_noop_mno(int32_t) { return 0; }
int msgno_noop_mnf(int32_t, const char *, ...) { return 0; }

int _msgno_printf(const char *fmt, ...) {
    constexpr size_t cap = sizeof _msgno_buf;
    // An application may have moved the index anywhere. One outside the
    // buffer is taken as the end of the text held, so that neither that text
    // nor this message is lost; all writing stays inside the buffer, which
    // is always left terminated.
    _msgno_buf[cap - 1] = '\0';
    size_t at = _msgno_buf_idx >= 0 && static_cast<size_t>(_msgno_buf_idx) < cap
                    ? static_cast<size_t>(_msgno_buf_idx)
                    : strlen(_msgno_buf);
    if (_msgno_buf[0] != '\0' && at + 2 < cap) {
        _msgno_buf[at++] = ' ';
        _msgno_buf[at++] = ' ';
        _msgno_buf_idx = static_cast<int32_t>(at);
    }
    va_list ap;
    va_start(ap, fmt);
    if (vsnprintf(_msgno_buf + at, cap - at, fmt, ap) < 0) {
        _msgno_buf[at] = '\0'; // a failed conversion may leave no terminator
    }
    va_end(ap);
    msgno_report r{};
    r.line = _msgno_buf;
    r.detail = _msgno_buf;
    r.err = errno;
    const int result = msgno_send(&r);
    _msgno_buf[0] = '\0';
    _msgno_buf_idx = 0;
    return result;
}

msgno_thread_hdlr msgno_thread_hdlr_set(msgno_thread_hdlr hdlr) {
    const msgno_thread_hdlr old = thread_hdlr;
    thread_hdlr = hdlr.fn != nullptr ? hdlr : msgno_thread_hdlr{nullptr, nullptr};
    return old;
}

msgno_thread_hdlr msgno_thread_hdlr_get(void) { return thread_hdlr; }

const msgno_report *msgno_last(void) {
    msgno_report &v = last.view;
    if (v.line == nullptr) {
        v.line = v.text = v.detail = v.func = last.line;
    }
    return &v;
}

int msgno_send(const msgno_report *report) {
    if (report == nullptr) {
        return 0;
    }
    msgno_report r = *report;
    r.line = or_empty(r.line);
    r.text = or_empty(r.text);
    r.func = or_empty(r.func);
    if (r.detail == nullptr) {
        r.detail = r.line + detail_offset(r, strlen(r.line));
    }
    r.passed_up = r.passed_up != 0;
    record(r);
    const msgno_thread_hdlr h = thread_hdlr;
    if (h.fn != nullptr) {
        return h.fn(h.ctx, &r);
    }
    // A line that passes a failure up with nothing to add is the empty
    // format itself, the shape such a report always had.
    return r.line[0] == '\0' ? msgno_hdlr("") : msgno_hdlr("%s", r.line);
}
