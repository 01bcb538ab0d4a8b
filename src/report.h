// Internal: the failure-report helpers every module uses, so that each
// failure sets errno and makes exactly one report in the same way.
#ifndef KITBAG_SRC_REPORT_H
#define KITBAG_SRC_REPORT_H

#include <cerrno>
#include <cstdarg>

#include <kitbag/msgno.h>

namespace kb {

// msgno_hdlr_mnf with a va_list.
void vreport_mnf(int32_t msgno, const char *fmt, va_list ap);

// Sets errno to err, reports "<text of err>: <detail>", and leaves errno at
// err even if the handler changed it. Returns -1 so that callers can
// `return kb::fail(...)`; pointer results use `kb::fail(...), nullptr`.
int fail(int err, const char *fmt, ...) KB_PRINTF(2, 3);

// Sets errno to err and reports the text of err alone. Returns -1.
int fail(int err);

// Passes up a failure that a lower call already reported: calls the
// handler with the empty format, keeping errno. Returns -1.
int fail_up();

// Passes up a reported failure with a plain detail line of its own (the
// handler gets fmt as it stands, without a message text), keeping errno.
// Returns -1.
int fail_up(const char *fmt, ...) KB_PRINTF(1, 2);

// Reports the text of code alone while errno keeps the value of the
// failure that caused the report. Returns -1.
int report_keep(int code);

// Restores errno when the scope ends: for cleanup (a close, a free, a
// handler call) that must not change what a failure already set.
class errno_guard {
  public:
    errno_guard() : saved_(errno) {}
    ~errno_guard() { errno = saved_; }
    errno_guard(const errno_guard &) = delete;
    errno_guard &operator=(const errno_guard &) = delete;

  private:
    int saved_;
};

} // namespace kb

#endif
