/*
 * Collects message reports in memory so that tests can compare them with lines they format
 * themselves. Capture::SetUp points msgno_hdlr at capture_hdlr, which formats each report through
 * vfmt and appends it to the one vector behind captured(). TearDown restores the stderr handler
 * and empties that vector.
 */
#include "support/capture.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kbtest {

namespace {

std::string vfmt(const char *fmt, va_list ap) {
    // The measuring pass uses up the va_list it is given, so it gets a copy and ap stays valid for
    // the second pass.
    va_list copy;
    va_copy(copy, ap);
    const int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) {
        vsnprintf(out.data(), out.size() + 1, fmt, ap);
    }
    return out;
}

int capture_hdlr(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    captured().push_back(vfmt(fmt, ap));
    va_end(ap);
    return 0;
}

} // namespace

std::vector<std::string> &captured() {
    static std::vector<std::string> lines;
    return lines;
}

std::string sfmt(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vfmt(fmt, ap);
    va_end(ap);
    return s;
}

std::string line(int err, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = std::string(strerror(err)) + ": " + vfmt(fmt, ap);
    va_end(ap);
    return s;
}

std::string line(int err) { return strerror(err); }

void Capture::SetUp() {
    captured().clear();
    msgno_hdlr = capture_hdlr;
    errno = 0;
}

void Capture::TearDown() {
    msgno_hdlr = msgno_hdlr_stderr;
    captured().clear();
}

} // namespace kbtest
