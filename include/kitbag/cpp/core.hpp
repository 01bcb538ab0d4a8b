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
// The layer captures the reports of each of its own C calls through the
// calling thread's report channel (msgno_thread_hdlr_set), so the lines end
// up in the failure instead of on stderr, and it never writes msgno_hdlr.
// Capture frames nest per thread: a C call that runs the caller's code (a
// lookup callback, a deleter, a factory) gives the thread the handler it
// had before the call while that code runs, and a layer call made from
// there captures into a frame of its own.
//
// Like the library, the layer is for one thread at a time per object; any
// number of threads may use it at once, each on its own objects.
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

// Where wchar_t is a 16-bit unit (Windows), it is the library's wide unit
// too: the layer takes std::wstring_view and const wchar_t * wherever it
// takes std::u16string_view, and as_u16 gives the char16_t form of a wide
// string for the C functions. Elsewhere wchar_t is 32 bits and never meets
// the library.
#include <cwchar>
#if WCHAR_MAX == 0xFFFF || WCHAR_MAX == 0x7FFF
#define KITBAG_CPP_WCHAR16 1
#else
#define KITBAG_CPP_WCHAR16 0
#endif

namespace kitbag {

#if KITBAG_CPP_WCHAR16
inline const char16_t *as_u16(const wchar_t *s) noexcept { return reinterpret_cast<const char16_t *>(s); }
inline char16_t *as_u16(wchar_t *s) noexcept { return reinterpret_cast<char16_t *>(s); }
inline std::u16string_view as_u16(std::wstring_view s) noexcept {
    return {reinterpret_cast<const char16_t *>(s.data()), s.size()};
}
inline const wchar_t *as_wide(const char16_t *s) noexcept { return reinterpret_cast<const wchar_t *>(s); }
inline std::wstring_view as_wide(std::u16string_view s) noexcept {
    return {reinterpret_cast<const wchar_t *>(s.data()), s.size()};
}
#endif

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

int capture_report(void *ctx, const msgno_report *report) noexcept;

// The reports of one C call made by the layer. While a capture lives, it is
// the thread's handler, and appends each report to its lines; its
// destructor gives the thread back the handler it found.
class capture {
  public:
    capture() noexcept : saved_(msgno_thread_hdlr_set({&capture_report, this})) {}
    ~capture() { msgno_thread_hdlr_set(saved_); }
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

  private:
    friend int capture_report(void *ctx, const msgno_report *report) noexcept;
    friend class callback_scope;

    std::vector<std::string> lines_;
    int first_errno_ = 0;
    msgno_thread_hdlr saved_;
};

inline int capture_report(void *ctx, const msgno_report *report) noexcept {
    const int err = errno;
    capture *c = static_cast<capture *>(ctx);
    if (c->lines_.empty()) {
        c->first_errno_ = report->err;
    }
    // A line that cannot be stored is lost rather than thrown across the
    // library's C frames.
#if KITBAG_CPP_EXCEPTIONS
    try {
#endif
        c->lines_.emplace_back(report->line);
#if KITBAG_CPP_EXCEPTIONS
    } catch (...) {
    }
#endif
    errno = err;
    return 0;
}

// Around the caller's code run from inside a C call: the thread's handler
// from before the capture is back while it runs (a change the code makes
// to it is kept), and the capture resumes afterwards.
class callback_scope {
  public:
    callback_scope() noexcept : frame_(innermost()) {
        if (frame_ != nullptr) {
            msgno_thread_hdlr_set(frame_->saved_);
        }
    }
    ~callback_scope() {
        if (frame_ != nullptr) {
            frame_->saved_ = msgno_thread_hdlr_set({&capture_report, frame_});
        }
    }
    callback_scope(const callback_scope &) = delete;
    callback_scope &operator=(const callback_scope &) = delete;

  private:
    static capture *innermost() noexcept {
        const msgno_thread_hdlr h = msgno_thread_hdlr_get();
        return h.fn == &capture_report ? static_cast<capture *>(h.ctx) : nullptr;
    }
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
