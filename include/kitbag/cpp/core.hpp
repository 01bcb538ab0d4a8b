// kitbag C++ layer: errors, results and the capture of the library's reports.
//
// Every fallible operation of the layer comes in two forms with one body:
//
//   try_x(...)  returns kitbag::result<T>: the value, or a kitbag::failure
//               holding the errno value and the report lines of the call;
//               available with and without exceptions;
//   x(...)      returns T and throws kitbag::error (a std::system_error)
//               carrying the same failure; only when exceptions are enabled.
//
// The library reports each failure through the process-wide msgno_hdlr. The
// layer points msgno_hdlr at a capturing handler around each of its own C
// calls only, and puts the previous handler back when the call returns, so
// the lines end up in the failure instead of on stderr. Capture frames nest
// per thread: a C call that runs the caller's code (a lookup callback, a
// deleter, a factory) gives the caller's handler back while that code runs,
// and a layer call made from there captures into a frame of its own.
//
// Like the library, the layer is for one thread at a time per object, and
// msgno_hdlr is shared by the whole process.
#ifndef KITBAG_CPP_CORE_HPP
#define KITBAG_CPP_CORE_HPP

#include <kitbag/kitbag.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)
#define KITBAG_CPP_EXCEPTIONS 1
#else
#define KITBAG_CPP_EXCEPTIONS 0
#endif

namespace kitbag {

// What went wrong in one call: the errno value, the name of the C function
// (or layer operation) that failed, and the lines it reported, in order.
class failure {
  public:
    failure() noexcept = default;
    failure(int value, const char *call, std::vector<std::string> reports = {}) noexcept
        : value_(value), call_(call), reports_(std::move(reports)) {}

    int value() const noexcept { return value_; }
    std::error_code code() const noexcept { return {value_, std::generic_category()}; }
    const char *call() const noexcept { return call_; }
    const std::vector<std::string> &reports() const noexcept { return reports_; }

    // "<call>: <the non-empty report lines, joined by "; ">", or the errno
    // text when nothing was reported.
    std::string message() const {
        std::string out = call_;
        out += ": ";
        bool any = false;
        for (const std::string &l : reports_) {
            if (l.empty()) {
                continue;
            }
            if (any) {
                out += "; ";
            }
            out += l;
            any = true;
        }
        if (!any) {
            out += std::generic_category().message(value_);
        }
        return out;
    }

  private:
    int value_ = 0;
    const char *call_ = "";
    std::vector<std::string> reports_;
};

// The exception of the throwing forms. code() is the errno value in
// std::generic_category(); what() is failure::message().
class error : public std::system_error {
  public:
    explicit error(failure f)
        : std::system_error(f.code(), f.call()), failure_(std::move(f)),
          what_(failure_.message()) {}

    const std::vector<std::string> &reports() const noexcept { return failure_.reports(); }
    const failure &details() const noexcept { return failure_; }
    const char *what() const noexcept override { return what_.c_str(); }

  private:
    failure failure_;
    std::string what_;
};

namespace detail {

// Ends the program for a result read without a value when there is no
// exception to throw, as std::optional::value does then.
[[noreturn]] inline void raise(failure f) {
#if KITBAG_CPP_EXCEPTIONS
    throw error(std::move(f));
#else
    (void)f;
    std::abort();
#endif
}

} // namespace detail

// A value of T or the failure that prevented it.
template <class T> class [[nodiscard]] result {
  public:
    result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    result(failure f) : v_(std::in_place_index<1>, std::move(f)) {}

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    // The value; only when ok().
    T &operator*() & noexcept { return *std::get_if<0>(&v_); }
    const T &operator*() const & noexcept { return *std::get_if<0>(&v_); }
    T &&operator*() && noexcept { return std::move(*std::get_if<0>(&v_)); }
    T *operator->() noexcept { return std::get_if<0>(&v_); }
    const T *operator->() const noexcept { return std::get_if<0>(&v_); }

    // The value, or throws kitbag::error (without exceptions: aborts).
    T &value() & {
        check();
        return **this;
    }
    T value() && {
        check();
        return std::move(**this);
    }

    // The failure; only when !ok().
    const failure &error() const noexcept { return *std::get_if<1>(&v_); }

  private:
    void check() {
        if (!ok()) {
            detail::raise(std::move(*std::get_if<1>(&v_)));
        }
    }
    std::variant<T, failure> v_;
};

// A success without a value, or the failure.
template <> class [[nodiscard]] result<void> {
  public:
    result() noexcept = default;
    result(failure f) : failed_(true), f_(std::move(f)) {}

    bool ok() const noexcept { return !failed_; }
    explicit operator bool() const noexcept { return ok(); }
    // Throws kitbag::error on a failure (without exceptions: aborts).
    void value() {
        if (failed_) {
            detail::raise(std::move(f_));
        }
    }
    const failure &error() const noexcept { return f_; }

  private:
    bool failed_ = false;
    failure f_;
};

// Releases with free() what the library allocated for the caller.
struct free_deleter {
    void operator()(void *p) const noexcept { std::free(p); }
};
template <class T> using c_ptr = std::unique_ptr<T, free_deleter>;

namespace detail {

using handler_fn = int (*)(const char *, ...);

int capture_handler(const char *fmt, ...);

// The reports of one C call made by the layer. While a capture lives,
// msgno_hdlr is capture_handler, which appends to the innermost capture of
// the thread; its destructor restores the handler it found.
class capture {
  public:
    capture() noexcept : saved_(msgno_hdlr), outer_(top()) {
        top() = this;
        msgno_hdlr = &capture_handler;
    }
    ~capture() {
        msgno_hdlr = saved_;
        top() = outer_;
    }
    capture(const capture &) = delete;
    capture &operator=(const capture &) = delete;

    bool reported() const noexcept { return !lines_.empty(); }
    // The errno value at the first report: the cause, when the failure was
    // passed up with another code.
    int first_errno() const noexcept { return first_errno_; }
    void clear() noexcept {
        lines_.clear();
        first_errno_ = 0;
    }
    // The failure of call with errno value err and the lines reported.
    failure fail(const char *call, int err) noexcept {
        return failure(err != 0 ? err : EIO, call, std::move(lines_));
    }

    static capture *&top() noexcept {
        static thread_local capture *t = nullptr;
        return t;
    }

  private:
    friend int capture_handler(const char *fmt, ...);
    friend class callback_scope;

    std::vector<std::string> lines_;
    int first_errno_ = 0;
    handler_fn saved_;
    capture *outer_;
};

inline int capture_handler(const char *fmt, ...) {
    const int err = errno;
    capture *c = capture::top();
    if (c == nullptr || fmt == nullptr) {
        return 0;
    }
    if (c->lines_.empty()) {
        c->first_errno_ = err;
    }
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    // A line that cannot be stored is lost rather than thrown across the
    // library's C frames.
#if KITBAG_CPP_EXCEPTIONS
    try {
#endif
        if (n < 0) {
            c->lines_.emplace_back();
        } else if (static_cast<size_t>(n) < sizeof small) {
            c->lines_.emplace_back(small, static_cast<size_t>(n));
        } else {
            std::string line(static_cast<size_t>(n), '\0');
            std::vsnprintf(&line[0], line.size() + 1, fmt, again);
            c->lines_.push_back(std::move(line));
        }
#if KITBAG_CPP_EXCEPTIONS
    } catch (...) {
    }
#endif
    va_end(again);
    errno = err;
    return 0;
}

// Around the caller's code run from inside a C call: the caller's handler
// is back while it runs (a change it makes to msgno_hdlr is kept), and the
// capture resumes afterwards.
class callback_scope {
  public:
    callback_scope() noexcept
        : frame_(msgno_hdlr == &capture_handler ? capture::top() : nullptr) {
        if (frame_ != nullptr) {
            msgno_hdlr = frame_->saved_;
        }
    }
    ~callback_scope() {
        if (frame_ != nullptr) {
            frame_->saved_ = msgno_hdlr;
            msgno_hdlr = &capture_handler;
        }
    }
    callback_scope(const callback_scope &) = delete;
    callback_scope &operator=(const callback_scope &) = delete;

  private:
    capture *frame_;
};

// Runs body, a try_ form's work. With exceptions, a std::bad_alloc from the
// layer's own allocations becomes an ENOMEM failure of call; without them
// such an allocation failure ends the program, as in any std container.
template <class F> auto guarded(const char *call, F &&body) -> decltype(body()) {
#if KITBAG_CPP_EXCEPTIONS
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return failure(ENOMEM, call);
    }
#else
    (void)call;
    return body();
#endif
}

// Tags the handles' constructors that take over a C object, so that a
// literal 0 given to a size cannot pick them.
struct adopt_t {
    explicit adopt_t() = default;
};

// A stateless deleter, called from the library's dispose callbacks, which
// carry no user data.
template <class D> constexpr bool stateless_v =
    std::is_empty_v<D> && std::is_default_constructible_v<D>;

// A dispose_fn releasing a T through D.
template <class T, class D> void dispose_as(void *p) noexcept {
    callback_scope scope;
    D{}(static_cast<T *>(p));
}

// A forward iterator over one of the library's walks (*_iterate, *_next).
// Walk gives the C handle type and the two calls; V is the element type.
// The end is the null element, so the containers hold no null pointers.
template <class Walk, class V> class walk_iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::remove_const_t<V>;
    using difference_type = std::ptrdiff_t;
    using pointer = V *;
    using reference = V &;

    walk_iterator() noexcept = default;
    explicit walk_iterator(typename Walk::handle h) noexcept : h_(h) {
        if (h_ != nullptr) {
            Walk::iterate(h_, &it_);
            ++*this;
        }
    }
    reference operator*() const noexcept { return *cur_; }
    pointer operator->() const noexcept { return cur_; }
    walk_iterator &operator++() noexcept {
        cur_ = static_cast<V *>(Walk::next(h_, &it_));
        return *this;
    }
    walk_iterator operator++(int) noexcept {
        walk_iterator old = *this;
        ++*this;
        return old;
    }
    friend bool operator==(const walk_iterator &a, const walk_iterator &b) noexcept {
        return a.cur_ == b.cur_;
    }
    friend bool operator!=(const walk_iterator &a, const walk_iterator &b) noexcept {
        return a.cur_ != b.cur_;
    }

  private:
    typename Walk::handle h_ = nullptr;
    iter_state it_{};
    V *cur_ = nullptr;
};

// A copy of view with a NUL after it, for the C calls that need one.
template <class C> std::basic_string<C> terminated(std::basic_string_view<C> view) {
    return std::basic_string<C>(view);
}

} // namespace detail

} // namespace kitbag

#endif // KITBAG_CPP_CORE_HPP
