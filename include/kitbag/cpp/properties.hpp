// kitbag C++ layer: the property store (cfg.h).
//
// A properties object owns a cfg store. Loads append lines; a load that
// meets a line of the wrong shape fails and, as the store does, clears it.
// Lookups take the first line of a name, and set() and remove() change that
// line alone. Names and values are 16-bit text
// of one unit per byte: a std::string_view name or text is widened byte by
// byte, and get<std::string> gives the bytes back (a UTF-8 file's values
// come back as UTF-8).
#ifndef KITBAG_CPP_PROPERTIES_HPP
#define KITBAG_CPP_PROPERTIES_HPP

#include <kitbag/cpp/core.hpp>
#include <kitbag/cpp/text.hpp>

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kitbag {

// One property line: its name and the value a lookup of the name gives.
struct property {
    std::u16string name;
    std::u16string value;
};

class properties {
    struct del {
        void operator()(cfg *c) const noexcept { cfg_del(c); }
    };

  public:
    // A name: 16-bit text, or bytes widened one for one.
    class name_arg {
      public:
        name_arg(std::u16string_view n) : s_(n) {}
        name_arg(const char16_t *n) : s_(n) {}
        name_arg(std::string_view n) : s_(widen(n)) {}
        name_arg(const char *n) : s_(widen(n)) {}
        name_arg(const std::u16string &n) : s_(n) {}
        name_arg(const std::string &n) : s_(widen(n)) {}
#if KITBAG_CPP_WCHAR16
        name_arg(std::wstring_view n) : s_(as_u16(n)) {}
        name_arg(const wchar_t *n) : s_(as_u16(n)) {}
        name_arg(const std::wstring &n) : s_(as_u16(n)) {}
#endif
        const char16_t *c_str() const noexcept { return s_.c_str(); }

      private:
        std::u16string s_;
    };

    // The walk over the property lines, comments and blanks skipped, once
    // per line (duplicates included); each gives the line's name and the
    // value that get() gives for it.
    class iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = property;
        using difference_type = std::ptrdiff_t;
        using pointer = const property *;
        using reference = const property &;

        iterator() noexcept = default;
        explicit iterator(properties *p) : p_(p) {
            if (p_ != nullptr && p_->h_) {
                cfg_iterate(p_->h_.get(), &it_);
                ++*this;
            } else {
                p_ = nullptr;
            }
        }
        reference operator*() const noexcept { return cur_; }
        pointer operator->() const noexcept { return &cur_; }
        iterator &operator++() {
            const char16_t *n = cfg_next(p_->h_.get(), &it_);
            if (n == nullptr) {
                p_ = nullptr;
                return *this;
            }
            cur_.name = n; // valid only until the next cfg_next: copied
            auto v = p_->try_get<std::u16string>(std::u16string_view(cur_.name));
            cur_.value = v && *v ? std::move(**v) : std::u16string();
            return *this;
        }
        friend bool operator==(const iterator &a, const iterator &b) noexcept {
            return a.p_ == b.p_;
        }
        friend bool operator!=(const iterator &a, const iterator &b) noexcept {
            return a.p_ != b.p_;
        }

      private:
        properties *p_ = nullptr;
        iter_state it_{};
        property cur_;
    };

    static result<properties> try_make() noexcept {
        detail::capture cap;
        cfg *c = cfg_new();
        if (c == nullptr) {
            return cap.fail("cfg_new", errno);
        }
        return properties(detail::adopt_t(), c);
    }
#if KITBAG_CPP_EXCEPTIONS
    properties() : properties(try_make().value()) {}
#endif
    static properties adopt(cfg *c) noexcept { return properties(detail::adopt_t(), c); }

    properties(properties &&) noexcept = default;
    properties &operator=(properties &&) noexcept = default;

    // ---- Loading --------------------------------------------------------------

    // The lines of the file at path.
    result<void> try_load(const char *path) noexcept {
        return call("cfg_load", [&] { return cfg_load(h_.get(), path); });
    }
    result<void> try_load(const std::string &path) noexcept { return try_load(path.c_str()); }
    // The lines of text, cut at line feeds.
    result<void> try_load_string(std::u16string_view text) noexcept {
        return detail::guarded("cfg_load_str", [&] {
            const std::u16string t(text);
            return call("cfg_load_str",
                        [&] { return cfg_load_str(h_.get(), t.c_str(), t.c_str() + t.size() + 1); });
        });
    }
    // The same for bytes, each widened to one unit as a file's are.
    result<void> try_load_string(std::string_view text) noexcept {
        return detail::guarded("cfg_load_str", [&] { return try_load_string(widen(text)); });
    }
    // Every entry of the process environment.
    result<void> try_load_env() noexcept {
        return call("cfg_load_env", [&] { return cfg_load_env(h_.get()); });
    }
    // The name=value pairs of a CGI query string, as they stand (nothing is
    // percent-decoded).
    result<void> try_load_query(std::u16string_view query) noexcept {
        return detail::guarded("cfg_load_cgi_query_string", [&] {
            const std::u16string q(query);
            return call("cfg_load_cgi_query_string",
                        [&] { return cfg_load_cgi_query_string(h_.get(), q.c_str()); });
        });
    }
#if KITBAG_CPP_WCHAR16
    result<void> try_load_string(std::wstring_view text) noexcept { return try_load_string(as_u16(text)); }
    result<void> try_load_query(std::wstring_view query) noexcept { return try_load_query(as_u16(query)); }
#endif
    result<void> try_load_query(std::string_view query) noexcept {
        return detail::guarded("cfg_load_cgi_query_string",
                               [&] { return try_load_query(widen(query)); });
    }
#if KITBAG_CPP_EXCEPTIONS
    void load(const char *path) { try_load(path).value(); }
    void load(const std::string &path) { try_load(path).value(); }
    void load_string(std::u16string_view text) { try_load_string(text).value(); }
    void load_string(std::string_view text) { try_load_string(text).value(); }
    void load_string(const char16_t *text) { try_load_string(std::u16string_view(text)).value(); }
    void load_string(const char *text) { try_load_string(std::string_view(text)).value(); }
    void load_env() { try_load_env().value(); }
    void load_query(std::u16string_view query) { try_load_query(query).value(); }
#if KITBAG_CPP_WCHAR16
    void load_string(std::wstring_view text) { try_load_string(text).value(); }
    void load_string(const wchar_t *text) { try_load_string(std::wstring_view(text)).value(); }
    void load_query(std::wstring_view query) { try_load_query(query).value(); }
#endif
    void load_query(std::string_view query) { try_load_query(query).value(); }
#endif

    // ---- Lookups ----------------------------------------------------------------

    // The value of the first line called name as T, or nullopt when no line
    // has that name. T is std::u16string (the value, white space at both
    // ends dropped), std::string (its bytes: EILSEQ for a unit above 0xFF),
    // or int (int32_t) and int16_t, converted as the store converts: base 0
    // (0x.. hexadecimal, 0.. octal), up to the first unit that does not
    // fit; ERANGE for a value out of the 32-bit range. int16_t keeps the
    // low 16 bits.
    template <class T> result<std::optional<T>> try_get(const name_arg &name) noexcept {
        return detail::guarded("cfg_get_str", [&]() -> result<std::optional<T>> {
            if constexpr (std::is_same_v<T, std::u16string>) {
                return get_text(name);
            } else if constexpr (std::is_same_v<T, std::string>) {
                auto v = get_text(name);
                if (!v || !*v) {
                    return v ? result<std::optional<T>>(std::nullopt) : v.error();
                }
                auto b = try_narrow(**v);
                if (!b) {
                    return b.error();
                }
                return std::optional<T>(std::move(*b));
            } else {
                static_assert(std::is_same_v<T, int> || std::is_same_v<T, int16_t>,
                              "get<T>: T is std::u16string, std::string, int or int16_t");
                detail::capture cap;
                T v = 0;
                int rc;
                const char *fn;
                if constexpr (std::is_same_v<T, int>) {
                    fn = "cfg_get_int";
                    rc = cfg_get_int(h_.get(), &v, 0, name.c_str());
                } else {
                    fn = "cfg_get_short";
                    rc = cfg_get_short(h_.get(), &v, 0, name.c_str());
                }
                const int err = errno;
                if (rc != 0) {
                    return cap.fail(fn, err);
                }
                // The lookup under the conversion reports a missing name
                // (EFAULT) or a value too long for a number, and the store
                // then gives the default.
                if (cap.reported()) {
                    if (cap.first_errno() == EFAULT) {
                        return std::optional<T>();
                    }
                    return cap.fail(fn, cap.first_errno());
                }
                return std::optional<T>(v);
            }
        });
    }
    // The value as T, or def when no line has that name.
    template <class T> result<T> try_get(const name_arg &name, T def) noexcept {
        auto v = try_get<T>(name);
        if (!v) {
            return v.error();
        }
        return *v ? std::move(**v) : std::move(def);
    }
#if KITBAG_CPP_EXCEPTIONS
    template <class T> std::optional<T> get(const name_arg &name) { return try_get<T>(name).value(); }
    template <class T> T get(const name_arg &name, T def) {
        return try_get<T>(name, std::move(def)).value();
    }
    std::u16string get(const name_arg &name, const char16_t *def) {
        return get<std::u16string>(name, std::u16string(def));
    }
    std::string get(const name_arg &name, const char *def) {
        return get<std::string>(name, std::string(def));
    }
#endif

    // ---- Changing ---------------------------------------------------------------

    // The integers set() writes in decimal: not bool, and not the unit types,
    // which are text.
    template <class T>
    static constexpr bool is_number = std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                      !std::is_same_v<T, char> && !std::is_same_v<T, char16_t>;

    // Gives name the value: the first line called name takes it in place of
    // its own (the line's spacing kept), or the line "name=value" is
    // appended; every other line stays. Text is 16-bit or bytes widened one
    // for one; an integer is written in decimal. EINVAL for a name that no
    // line can have (empty, '#' or '!' first, white space, or an '=' after
    // the first unit) or a value that get() would not give back (a line
    // feed, white space at either end).
    result<void> try_set(const name_arg &name, const name_arg &value) noexcept {
        return call("cfg_set", [&] { return cfg_set(h_.get(), name.c_str(), value.c_str()); });
    }
    template <class Int, std::enable_if_t<is_number<Int>, int> = 0>
    result<void> try_set(const name_arg &name, Int value) noexcept {
        return detail::guarded("cfg_set", [&] { return try_set(name, std::to_string(value)); });
    }
    // Removes the first line called name, so that a later line of the name
    // (if any) is the one get() finds: true when a line went, false when no
    // line has that name. EINVAL for a name that no line can have.
    result<bool> try_remove(const name_arg &name) noexcept {
        detail::capture cap;
        const int rc = cfg_remove(h_.get(), name.c_str());
        if (rc < 0) {
            return cap.fail("cfg_remove", errno);
        }
        return rc == 1;
    }
#if KITBAG_CPP_EXCEPTIONS
    void set(const name_arg &name, const name_arg &value) { try_set(name, value).value(); }
    template <class Int, std::enable_if_t<is_number<Int>, int> = 0>
    void set(const name_arg &name, Int value) {
        try_set(name, value).value();
    }
    bool remove(const name_arg &name) { return try_remove(name).value(); }
#endif

    iterator begin() { return iterator(this); }
    iterator end() noexcept { return iterator(); }

    // ---- Output -------------------------------------------------------------------

    // Every line, in load order, to stream (flushed) or to the file at path.
    result<void> try_write(FILE *stream) noexcept {
        return call("cfg_write", [&] { return cfg_write(h_.get(), stream); });
    }
    result<void> try_store(const char *path) noexcept {
        return call("cfg_store", [&] { return cfg_store(h_.get(), path); });
    }
    result<void> try_store(const std::string &path) noexcept { return try_store(path.c_str()); }
#if KITBAG_CPP_EXCEPTIONS
    void write(FILE *stream) { try_write(stream).value(); }
    void store(const char *path) { try_store(path).value(); }
    void store(const std::string &path) { try_store(path).value(); }
#endif

    cfg *get() const noexcept { return h_.get(); }
    cfg *release() noexcept { return h_.release(); }

  private:
    properties(detail::adopt_t, cfg *c) noexcept : h_(c) {}

    template <class F> static result<void> call(const char *fn, F f) noexcept {
        detail::capture cap;
        if (f() != 0) {
            return cap.fail(fn, errno);
        }
        return {};
    }

    // cfg_get_str into a buffer that grows until the value fits.
    result<std::optional<std::u16string>> get_text(const name_arg &name) {
        std::u16string buf(128, u'\0');
        for (;;) {
            detail::capture cap;
            const int units = buf.size() < 0x7FFFFFFF ? static_cast<int>(buf.size()) : 0x7FFFFFFF;
            if (cfg_get_str(h_.get(), &buf[0], units, nullptr, name.c_str()) == 0) {
                buf.resize(std::char_traits<char16_t>::length(buf.c_str()));
                return std::optional<std::u16string>(std::move(buf));
            }
            const int err = errno;
            if (err == EFAULT) {
                return std::optional<std::u16string>();
            }
            if (err != ERANGE || units == 0x7FFFFFFF) {
                return cap.fail("cfg_get_str", err);
            }
            buf.assign(buf.size() * 4, u'\0');
        }
    }

    std::unique_ptr<cfg, del> h_;
};

} // namespace kitbag

#endif // KITBAG_CPP_PROPERTIES_HPP
