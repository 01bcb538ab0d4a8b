// The report helpers of report.h. They use only the public message
// interface (msgno_msg, msgno_hdlr), so that a program linked with the
// shared library can compile this file in beside an internal module it
// needs (the kitbag tool does, for the path canonicalisation) and still
// report through the library's one handler.
#include "report.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace {

constexpr size_t kLineSize = 4096;

} // namespace

namespace kb {

void vreport_mnf(int32_t msgno, const char *fmt, va_list ap) {
    char line[kLineSize];
    int n = snprintf(line, sizeof line, "%s: ", msgno_msg(msgno));
    // snprintf cuts the line to fit; a text longer than the buffer leaves
    // no room for the detail, which is then dropped.
    if (n >= 0 && static_cast<size_t>(n) < sizeof line &&
        vsnprintf(line + n, sizeof line - static_cast<size_t>(n), fmt, ap) < 0) {
        line[n] = '\0'; // a failed conversion may leave no terminator
    }
    msgno_hdlr("%s", line);
}

// errno is set before the report, so that a handler sees it, and kept
// after it, whatever the handler does.
int fail(int err, const char *fmt, ...) {
    errno = err;
    const errno_guard keep;
    va_list ap;
    va_start(ap, fmt);
    vreport_mnf(err, fmt, ap);
    va_end(ap);
    return -1;
}

int fail(int err) {
    errno = err;
    const errno_guard keep;
    msgno_hdlr_mno(err);
    return -1;
}

int fail_up() {
    const errno_guard keep;
    msgno_hdlr("");
    return -1;
}

int fail_up(const char *fmt, ...) {
    const errno_guard keep;
    char line[kLineSize];
    va_list ap;
    va_start(ap, fmt);
    if (vsnprintf(line, sizeof line, fmt, ap) < 0) {
        line[0] = '\0';
    }
    va_end(ap);
    msgno_hdlr("%s", line);
    return -1;
}

int report_keep(int code) {
    const errno_guard keep;
    msgno_hdlr_mno(code);
    return -1;
}

} // namespace kb
