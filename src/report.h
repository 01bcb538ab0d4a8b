// Internal: the failure-report helpers every module uses, so that each
// failure sets errno and makes exactly one report in the same way.
#ifndef KITBAG_SRC_REPORT_H
#define KITBAG_SRC_REPORT_H

#include <cerrno>
#include <cstdarg>

#include <kitbag/msgno.h>

namespace kb {

// An errno value with the name of the function that reports it. The name
// is taken where the int converts, so `kb::fail(EINVAL, ...)` records the
// function that wrote it, for msgno_report.func.
struct CodeAt {
    int err;
    const char *func;
    CodeAt(int e, const char *f = __builtin_FUNCTION()) noexcept : err(e), func(f) {}
};

// msgno_hdlr_mnf with a va_list, the function that reports and the line of
// the input the failure is at (0 for none).
void vreport_mnf(int32_t msgno, const char *fmt, va_list ap, const char *func = "",
                 unsigned long input_line = 0);

// Sets errno to err, reports "<text of err>: <detail>", and leaves errno at
// err even if the handler changed it. Returns -1 so that callers can
// `return kb::fail(...)`; pointer results use `kb::fail(...), nullptr`.
int fail(CodeAt err, const char *fmt, ...) KB_PRINTF(2, 3);

// Sets errno to err and reports the text of err alone. Returns -1.
int fail(CodeAt err);

// kb::fail for a reader that failed at line `line` of its input: the
// report tells the line to msgno_last and thread handlers as a number,
// beside whatever the detail says.
int fail_at_line(unsigned long line, CodeAt err, const char *fmt, ...) KB_PRINTF(3, 4);

// Passes up a failure that a lower call already reported: calls the
// handler with the empty format, keeping errno. Returns -1.
int fail_up();

// Passes up a reported failure with a plain detail line of its own (the
// handler gets fmt as it stands, without a message text), keeping errno.
// The line is cut to 4095 bytes. Returns -1.
int fail_up(const char *fmt, ...) KB_PRINTF(1, 2);

// fail_up("%s", text) without a cut: the handler gets text whole, however
// long.
int fail_up_text(const char *text);

// Reports the text of code alone while errno keeps the value of the
// failure that caused the report: a report that passes that failure up.
// Returns -1.
int report_keep(int code);

// errno, or EIO when a failed call left none: for failures of the C
// library's streams, which need not set errno.
inline int io_errno() noexcept { return errno != 0 ? errno : EIO; }

// Restores errno when the scope ends: for cleanup (a close, a free, a
// handler call) that must not change what a failure already set.
class ErrnoGuard {
  public:
    ErrnoGuard() : saved_(errno) {}
    ~ErrnoGuard() { errno = saved_; }
    ErrnoGuard(const ErrnoGuard &) = delete;
    ErrnoGuard &operator=(const ErrnoGuard &) = delete;

  private:
    int saved_;
};

} // namespace kb

#endif
