// kitbag diagnostics: message numbers, message lists, handlers and the
// report calls that every module makes.
#include <kitbag/msgno.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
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

struct msgno_list {
    msgno_code *rows;   // first row of the registered table; null when free
    uint32_t row_count; // rows before the terminator
};

// Slot n-1 holds list n. Slots fill from 0 upward without gaps, so slot
// list_count is always the first free one.
constinit msgno_list lists[kMaxLists] = {{_builtin_codes, 1}};
constinit int list_count = 1;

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
    msgno_list &slot = lists[list_count];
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
    const msgno_list &list = lists[h - 1];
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
    msgno_hdlr("%s", msgno_msg(msgno));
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
    const int result = msgno_hdlr("%s", _msgno_buf);
    _msgno_buf[0] = '\0';
    _msgno_buf_idx = 0;
    return result;
}
