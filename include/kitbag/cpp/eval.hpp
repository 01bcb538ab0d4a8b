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
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kitbag {

class evaluator {
    struct del {
        void operator()(eval *e) const noexcept { eval_del(e); }
    };

  public:
    // Gives the value of a name, or nullopt for a name it does not know.
    using lookup_fn = std::function<std::optional<uint32_t>(std::u16string_view)>;

    // An evaluator whose names come from lookup, any callable taking a
    // std::u16string_view and returning std::optional<uint32_t> (captures
    // welcome). Without one, every name is unknown.
    template <class F> static result<evaluator> try_make(F &&lookup) noexcept {
        return detail::guarded("eval_new", [&]() -> result<evaluator> {
            lookup_fn fn(std::forward<F>(lookup));
            detail::capture cap;
            eval *e = eval_new(&trampoline);
            if (e == nullptr) {
                return cap.fail("eval_new", errno);
            }
            return evaluator(e, std::move(fn));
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
    // name, EILSEQ for unmatched parentheses, a missing operand or operands
    // without an operator, EDOM for a division by zero, ERANGE past the
    // evaluator's limits; EBUSY when called again from inside one of this
    // evaluator's own lookups. An exception thrown by the lookup ends the
    // evaluation and comes out of this call as it was thrown.
    result<uint32_t> try_eval(std::u16string_view expr) {
        if (busy_) {
            return failure(EBUSY, "eval_expression",
                           {"Device or resource busy: : the evaluator is already evaluating"});
        }
        busy_ = true;
        // The C callback carries no user data, so the evaluator that is
        // running is found through a per-thread stack of active ones; a
        // lookup that evaluates with another evaluator pushes that one and
        // pops it before returning to this evaluation.
        evaluator *const outer = std::exchange(active(), this);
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
        active() = outer;
        busy_ = false;
#if KITBAG_CPP_EXCEPTIONS
        if (thrown_) {
            std::rethrow_exception(std::exchange(thrown_, nullptr));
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
#if KITBAG_CPP_EXCEPTIONS
    uint32_t operator()(std::u16string_view expr) { return try_eval(expr).value(); }
    uint32_t operator()(std::string_view expr) { return try_eval(expr).value(); }
    uint32_t operator()(const char16_t *expr) { return try_eval(expr).value(); }
    uint32_t operator()(const char *expr) { return try_eval(expr).value(); }
#endif

    eval *get() const noexcept { return h_.get(); }

  private:
    evaluator(eval *e, lookup_fn fn) noexcept : h_(e), fn_(std::move(fn)) {}

    static evaluator *&active() noexcept {
        static thread_local evaluator *a = nullptr;
        return a;
    }

    static int trampoline(const char16_t *name, uint32_t *value) noexcept {
        evaluator *self = active();
        if (self == nullptr || !self->fn_) {
            return -1;
        }
#if KITBAG_CPP_EXCEPTIONS
        if (self->thrown_) {
            return -1; // the evaluation fails anyway
        }
#endif
        detail::callback_scope scope;
        // The lookup may itself evaluate, with this evaluator too: that
        // nested call fails with EBUSY, since the library's evaluator is
        // not reentrant.
#if KITBAG_CPP_EXCEPTIONS
        try {
#endif
            const std::optional<uint32_t> v = self->fn_(std::u16string_view(name));
            if (!v) {
                return -1;
            }
            *value = *v;
            return 0;
#if KITBAG_CPP_EXCEPTIONS
        } catch (...) {
            self->thrown_ = std::current_exception();
            return -1;
        }
#endif
    }

    std::unique_ptr<eval, del> h_;
    lookup_fn fn_;
    bool busy_ = false;
#if KITBAG_CPP_EXCEPTIONS
    std::exception_ptr thrown_;
#endif
};

} // namespace kitbag

#endif // KITBAG_CPP_EVAL_HPP
