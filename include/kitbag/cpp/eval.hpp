// kitbag C++ layer: the expression evaluator (eval.h) with any callable for
// its names.
//
//   uint32_t w = 640;
//   kitbag::evaluator ev([&](std::u16string_view name) -> std::optional<uint32_t> {
//       if (name == u"w") return w;
//       return std::nullopt;                  // unknown: the evaluation fails, ENOENT
//   });
//   uint32_t area = ev(u"w * 480");
#ifndef KITBAG_CPP_EVAL_HPP
#define KITBAG_CPP_EVAL_HPP

#include <kitbag/cpp/core.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kitbag {

class evaluator {
    struct del {
        void operator()(eval *e) const noexcept { eval_del(e); }
    };

  public:
    // Gives the value of a name, or nullopt for a name it does not know.
    using lookup_fn = std::function<std::optional<uint32_t>(std::u16string_view)>;

  private:
    // What the lookups need, the C evaluator's context: it must not move
    // with the handle, so it lives on the heap.
    struct names {
        explicit names(lookup_fn f) : fn(std::move(f)) {}
        lookup_fn fn;
#if KITBAG_CPP_EXCEPTIONS
        std::exception_ptr thrown;
#endif
    };

  public:
    // An evaluator whose names come from lookup, any callable taking a
    // std::u16string_view and returning std::optional<uint32_t> (captures
    // welcome). Without one, every name is unknown.
    template <class F> static result<evaluator> try_make(F &&lookup) noexcept {
        return detail::guarded("eval_new_ctx", [&]() -> result<evaluator> {
            std::unique_ptr<names> n(new names(lookup_fn(std::forward<F>(lookup))));
            detail::capture cap;
            eval *e = eval_new_ctx(&trampoline, n.get());
            if (e == nullptr) {
                return cap.fail("eval_new_ctx", errno);
            }
            return evaluator(e, std::move(n));
        });
    }
    static result<evaluator> try_make() noexcept { return try_make(lookup_fn()); }
#if KITBAG_CPP_EXCEPTIONS
    evaluator() : evaluator(try_make().value()) {}
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, evaluator>>>
    explicit evaluator(F &&lookup) : evaluator(try_make(std::forward<F>(lookup)).value()) {}
#endif

    evaluator(evaluator &&) noexcept = default;
    evaluator &operator=(evaluator &&) noexcept = default;

    // The value of expr (up to its end or first NUL): ENOENT for an unknown
    // name, EILSEQ for unmatched or empty parentheses, a missing operand or
    // operands without an operator, EDOM for a division by zero, ERANGE past
    // the evaluator's limits, ELOOP past 256 evaluations nested through
    // lookups. A lookup may evaluate again, with this evaluator too. An
    // exception thrown by the lookup ends the evaluation and comes out of
    // this call as it was thrown.
    result<uint32_t> try_eval(std::u16string_view expr) {
        uint32_t value = 0;
        int rc;
        int err;
        std::vector<std::string> lines;
        {
            detail::capture cap;
            rc = eval_expression(h_.get(), expr.data(), expr.data() + expr.size(), &value);
            err = errno;
            if (rc != 0) {
                lines = cap.fail("eval_expression", err).reports();
            }
        }
#if KITBAG_CPP_EXCEPTIONS
        if (n_ && n_->thrown) {
            std::rethrow_exception(std::exchange(n_->thrown, nullptr));
        }
#endif
        if (rc != 0) {
            return failure(err, "eval_expression", std::move(lines));
        }
        return value;
    }
    // The same for bytes, each widened to one unit.
    result<uint32_t> try_eval(std::string_view expr) {
        std::u16string wide(expr.size(), u'\0');
        for (size_t i = 0; i < expr.size(); ++i) {
            wide[i] = static_cast<unsigned char>(expr[i]);
        }
        return try_eval(std::u16string_view(wide));
    }
    result<uint32_t> try_eval(const char16_t *expr) { return try_eval(std::u16string_view(expr)); }
    result<uint32_t> try_eval(const char *expr) { return try_eval(std::string_view(expr)); }
#if KITBAG_CPP_WCHAR16
    result<uint32_t> try_eval(std::wstring_view expr) { return try_eval(as_u16(expr)); }
    result<uint32_t> try_eval(const wchar_t *expr) { return try_eval(std::wstring_view(expr)); }
#endif
#if KITBAG_CPP_EXCEPTIONS
    uint32_t operator()(std::u16string_view expr) { return try_eval(expr).value(); }
    uint32_t operator()(std::string_view expr) { return try_eval(expr).value(); }
    uint32_t operator()(const char16_t *expr) { return try_eval(expr).value(); }
    uint32_t operator()(const char *expr) { return try_eval(expr).value(); }
#if KITBAG_CPP_WCHAR16
    uint32_t operator()(std::wstring_view expr) { return try_eval(expr).value(); }
    uint32_t operator()(const wchar_t *expr) { return try_eval(expr).value(); }
#endif
#endif

    eval *get() const noexcept { return h_.get(); }

  private:
    evaluator(eval *e, std::unique_ptr<names> n) noexcept : n_(std::move(n)), h_(e) {}

    static int trampoline(void *ctx, const char16_t *name, uint32_t *value) noexcept {
        names *self = static_cast<names *>(ctx);
        if (!self->fn) {
            return -1;
        }
#if KITBAG_CPP_EXCEPTIONS
        if (self->thrown) {
            return -1; // the evaluation fails anyway
        }
#endif
        detail::callback_scope scope;
#if KITBAG_CPP_EXCEPTIONS
        try {
#endif
            const std::optional<uint32_t> v = self->fn(std::u16string_view(name));
            if (!v) {
                return -1;
            }
            *value = *v;
            return 0;
#if KITBAG_CPP_EXCEPTIONS
        } catch (...) {
            self->thrown = std::current_exception();
            return -1;
        }
#endif
    }

    std::unique_ptr<names> n_; // outlives h_: declared first, destroyed last
    std::unique_ptr<eval, del> h_;
};

} // namespace kitbag

#endif // KITBAG_CPP_EVAL_HPP
