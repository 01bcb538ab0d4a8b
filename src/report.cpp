// The report helpers of report.h. They use only the public message
// interface (msgno_msg, msgno_send), so that a program linked with the
// shared library can compile this file in beside an internal module it
// needs (the kitbag tool does, for the path canonicalisation) and still
// report through the library's one channel.
#include "report.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace kb {
namespace {

constexpr size_t kLineSize = 4096;

// Sends the plain line `line` (no message text) that passes a failure up.
int send_passed_up(const char *line) {
    msgno_report r{};
    r.line = line;
    r.text = "";
    r.detail = line;
    r.func = "";
    r.err = errno;
    r.passed_up = 1;
    return msgno_send(&r);
}

// Sends "<text of msgno>" (fmt null) or "<text of msgno>: <detail>".
void send_coded(int32_t msgno, const char *fmt, va_list ap, const char *func,
                unsigned long input_line, int passed_up) {
    char line[kLineSize];
    const char *text = msgno_msg(msgno);
    msgno_report r{};
    r.line = line;
    r.text = text;
    r.func = func;
    r.msgno = msgno;
    r.err = errno;
    r.passed_up = passed_up;
    r.input_line = input_line;
    if (fmt == nullptr) {
        snprintf(line, sizeof line, "%s", text);
        r.detail = "";
        msgno_send(&r);
        return;
    }
    int n = snprintf(line, sizeof line, "%s: ", text);
    // snprintf cuts the line to fit; a text longer than the buffer leaves
    // no room for the detail, which is then dropped.
    if (n < 0 || static_cast<size_t>(n) >= sizeof line) {
        n = static_cast<int>(strlen(line));
    } else if (vsnprintf(line + n, sizeof line - static_cast<size_t>(n), fmt, ap) < 0) {
        line[n] = '\0'; // a failed conversion may leave no terminator
    }
    r.detail = line + n;
    msgno_send(&r);
}

int vfail(CodeAt err, unsigned long input_line, const char *fmt, va_list ap) {
    errno = err.err;
    const ErrnoGuard keep;
    send_coded(err.err, fmt, ap, err.func, input_line, 0);
    return -1;
}

} // namespace

void vreport_mnf(int32_t msgno, const char *fmt, va_list ap, const char *func,
                 unsigned long input_line) {
    send_coded(msgno, fmt, ap, func, input_line, 0);
}

// errno is set before the report, so that a handler sees it, and kept
// after it, whatever the handler does.
int fail(CodeAt err, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vfail(err, 0, fmt, ap);
    va_end(ap);
    return -1;
}

int fail(CodeAt err) {
    va_list ap{};
    return vfail(err, 0, nullptr, ap);
}

int fail_at_line(unsigned long line, CodeAt err, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vfail(err, line, fmt, ap);
    va_end(ap);
    return -1;
}

int fail_up() {
    const ErrnoGuard keep;
    send_passed_up("");
    return -1;
}

int fail_up(const char *fmt, ...) {
    const ErrnoGuard keep;
    char line[kLineSize];
    va_list ap;
    va_start(ap, fmt);
    if (vsnprintf(line, sizeof line, fmt, ap) < 0) {
        line[0] = '\0';
    }
    va_end(ap);
    send_passed_up(line);
    return -1;
}

int fail_up_text(const char *text) {
    const ErrnoGuard keep;
    send_passed_up(text);
    return -1;
}

int report_keep(int code) {
    const ErrnoGuard keep;
    va_list ap{};
    send_coded(code, nullptr, ap, "", 0, 1);
    return -1;
}

} // namespace kb
