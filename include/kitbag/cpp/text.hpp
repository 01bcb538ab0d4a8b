// kitbag C++ layer: text. Views in, strings and views out, over the
// bounded string functions (text.h), the UTF-8 conversions, display width
// (mbs.h) and hex dumps (hexdump.h).
//
// Two models of 16-bit text meet here. The XML tree and the display width
// hold UTF-16 (utf16() and utf8() convert). The property store holds one
// unit per byte, as the C locale does (widen() and narrow() convert).
#ifndef KITBAG_CPP_TEXT_HPP
#define KITBAG_CPP_TEXT_HPP

#include <kitbag/cpp/core.hpp>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace kitbag {

// ---- Bounded strings ---------------------------------------------------------

// The units of s before its first NUL (all of them when it has none).
inline size_t length(std::string_view s) noexcept {
    const auto n = static_cast<uint32_t>(s.size() < UINT32_MAX ? s.size() : UINT32_MAX);
    return kitbag_strnlen(s.data(), n);
}
inline size_t length(std::u16string_view s) noexcept {
    const auto n = static_cast<uint32_t>(s.size() < UINT32_MAX ? s.size() : UINT32_MAX);
    return kitbag_wcsnlen(s.data(), n);
}

// Compares a and b (each up to its first NUL) without regard to the case of
// ASCII letters: negative, 0 or positive. '_' sorts after the letters.
inline int compare_nocase(std::u16string_view a, std::u16string_view b) {
    return kitbag_wcscasecmp(detail::terminated(a).c_str(), detail::terminated(b).c_str());
}

namespace detail {

template <class C, class Copy>
std::basic_string_view<C> bounded_copy(std::basic_string_view<C> src, C *dst, size_t dst_units,
                                       int limit, Copy copy) {
    if (dst == nullptr || dst_units == 0) {
        return {};
    }
    int n;
    if (std::char_traits<C>::find(src.data(), src.size(), C()) != nullptr) {
        n = copy(src.data(), src.data() + src.size(), dst, dst + dst_units, limit);
    } else {
        // The C call needs the terminator inside its bounds.
        const std::basic_string<C> t(src);
        n = copy(t.c_str(), t.c_str() + t.size() + 1, dst, dst + dst_units, limit);
    }
    return {dst, static_cast<size_t>(n)};
}

} // namespace detail

// Copies src (up to its first NUL, at most limit units; negative: no limit)
// into dst with a NUL and returns a view of the copy. A copy is never cut
// short: when it would not fit dst, dst holds the empty string and the view
// is empty.
inline std::string_view copy(std::string_view src, char *dst, size_t dst_units, int limit = -1) {
    return detail::bounded_copy(src, dst, dst_units, limit, &str_copy);
}
inline std::u16string_view copy(std::u16string_view src, char16_t *dst, size_t dst_units,
                                int limit = -1) {
    return detail::bounded_copy(src, dst, dst_units, limit, &wcs_copy);
}
template <size_t N>
std::string_view copy(std::string_view src, char (&dst)[N], int limit = -1) {
    return copy(src, dst, N, limit);
}
template <size_t N>
std::u16string_view copy(std::u16string_view src, char16_t (&dst)[N], int limit = -1) {
    return copy(src, dst, N, limit);
}

// ---- UTF-8 and UTF-16 ----------------------------------------------------------

// UTF-8 to UTF-16 (characters above U+FFFF as surrogate pairs): EILSEQ for
// input that is not UTF-8.
inline result<std::u16string> try_utf16(std::string_view utf8) noexcept {
    return detail::guarded("utf8_to_wcs_new", [&]() -> result<std::u16string> {
        detail::capture cap;
        size_t n = 0;
        c_ptr<char16_t> out(utf8_to_wcs_new(utf8.data(), utf8.size(), &n));
        if (!out) {
            return cap.fail("utf8_to_wcs_new", errno);
        }
        return std::u16string(out.get(), n);
    });
}
// UTF-16 to UTF-8: EILSEQ for an unpaired surrogate.
inline result<std::string> try_utf8(std::u16string_view utf16) noexcept {
    return detail::guarded("wcs_to_utf8_new", [&]() -> result<std::string> {
        detail::capture cap;
        size_t n = 0;
        c_ptr<char> out(wcs_to_utf8_new(utf16.data(), utf16.size(), &n));
        if (!out) {
            return cap.fail("wcs_to_utf8_new", errno);
        }
        return std::string(out.get(), n);
    });
}
#if KITBAG_CPP_EXCEPTIONS
inline std::u16string utf16(std::string_view utf8) { return try_utf16(utf8).value(); }
inline std::string utf8(std::u16string_view utf16) { return try_utf8(utf16).value(); }
#endif

// Each byte as the unit of the same value: how the property store reads a
// file.
inline std::u16string widen(std::string_view bytes) {
    std::u16string out(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        out[i] = static_cast<unsigned char>(bytes[i]);
    }
    return out;
}
// Each unit as the byte of the same value, as the property store writes a
// file: EILSEQ for a unit above 0xFF.
inline result<std::string> try_narrow(std::u16string_view units) noexcept {
    return detail::guarded("narrow", [&]() -> result<std::string> {
        std::string out(units.size(), '\0');
        for (size_t i = 0; i < units.size(); ++i) {
            if (units[i] > 0xFF) {
                return failure(EILSEQ, "narrow");
            }
            out[i] = static_cast<char>(units[i]);
        }
        return out;
    });
}
#if KITBAG_CPP_EXCEPTIONS
inline std::string narrow(std::u16string_view units) { return try_narrow(units).value(); }
#endif

// ---- Display width -------------------------------------------------------------

// How a measure counts the East Asian ambiguous-width characters (Greek,
// Cyrillic, accented Latin letters, box drawing, ...): one column, as most
// terminals show them, or two, as terminals set up for CJK text do
// (WIDTH_AMBIGUOUS_WIDE).
enum class ambiguous_width { narrow, wide };

namespace detail {

template <class C>
result<std::optional<int>> text_width(const char *call, int (*measure)(const C *, size_t, unsigned),
                                      std::basic_string_view<C> text,
                                      ambiguous_width ambiguous) noexcept {
    return guarded(call, [&]() -> result<std::optional<int>> {
        capture cap;
        errno = 0;
        const unsigned opts = ambiguous == ambiguous_width::wide ? unsigned{WIDTH_AMBIGUOUS_WIDE} : 0u;
        const int w = measure(text.data(), text.size(), opts);
        if (w >= 0) {
            return std::optional<int>(w);
        }
        if (errno == 0) {
            return std::optional<int>(); // a control character: no width
        }
        return cap.fail(call, errno);
    });
}

} // namespace detail

// The terminal columns of UTF-8 or UTF-16 text by the library's width rules
// (utf8_width, wcs_width: "日本語" 6, "café" 4, a combining accent 0, an
// emoji 2), up to the first NUL; with ambiguous_width::wide as
// utf8_width_opts with WIDTH_AMBIGUOUS_WIDE measures ("café" 5). nullopt
// when the text holds a control character, which has no width; a failure
// for text that is not valid (EILSEQ, the report naming the offset) or
// wider than an int counts (EOVERFLOW).
inline result<std::optional<int>>
try_width(std::string_view utf8, ambiguous_width ambiguous = ambiguous_width::narrow) noexcept {
    return detail::text_width("utf8_width", &utf8_width_opts, utf8, ambiguous);
}
inline result<std::optional<int>>
try_width(std::u16string_view utf16, ambiguous_width ambiguous = ambiguous_width::narrow) noexcept {
    return detail::text_width("wcs_width", &wcs_width_opts, utf16, ambiguous);
}
// The same, nullopt for every text without a width: a control character,
// invalid text, or one too wide.
inline std::optional<int> width(std::string_view utf8,
                                ambiguous_width ambiguous = ambiguous_width::narrow) noexcept {
    auto w = try_width(utf8, ambiguous);
    return w ? *w : std::nullopt;
}
inline std::optional<int> width(std::u16string_view utf16,
                                ambiguous_width ambiguous = ambiguous_width::narrow) noexcept {
    auto w = try_width(utf16, ambiguous);
    return w ? *w : std::nullopt;
}

#if KITBAG_CPP_WCHAR16
// The same over wchar_t, where it is the 16-bit unit (Windows).
inline size_t length(std::wstring_view s) noexcept { return length(as_u16(s)); }
inline int compare_nocase(std::wstring_view a, std::wstring_view b) {
    return compare_nocase(as_u16(a), as_u16(b));
}
inline result<std::string> try_utf8(std::wstring_view utf16) noexcept { return try_utf8(as_u16(utf16)); }
inline result<std::string> try_narrow(std::wstring_view units) noexcept {
    return try_narrow(as_u16(units));
}
inline result<std::optional<int>> try_width(std::wstring_view utf16) noexcept {
    return try_width(as_u16(utf16));
}
inline std::optional<int> width(std::wstring_view utf16) noexcept { return width(as_u16(utf16)); }
#if KITBAG_CPP_EXCEPTIONS
inline std::string utf8(std::wstring_view utf16) { return utf8(as_u16(utf16)); }
inline std::string narrow(std::wstring_view units) { return narrow(as_u16(units)); }
#endif
#endif

// ---- Hex dumps -------------------------------------------------------------------

// A read-only run of bytes: a pointer and a size, or any contiguous range of
// one-byte elements with data() and size() (std::string, std::string_view,
// std::vector<unsigned char>, std::array<std::byte, N>, std::span, ...).
class bytes_view {
  public:
    bytes_view(const void *data, size_t size) noexcept : data_(data), size_(size) {}
    template <class R, class = decltype(std::declval<const R &>().data()),
              class = std::enable_if_t<sizeof(*std::declval<const R &>().data()) == 1>>
    bytes_view(const R &r) noexcept : data_(r.data()), size_(r.size()) {}

    const void *data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }

  private:
    const void *data_;
    size_t size_;
};

// The hex dump of b, per_line bytes a line, as text: EINVAL for a per_line
// of 0, EOVERFLOW for a dump longer than an int can count.
inline result<std::string> try_hexdump(bytes_view b, size_t per_line = 16) noexcept {
    return detail::guarded("shexdump", [&]() -> result<std::string> {
        if (per_line == 0) {
            return failure(EINVAL, "shexdump");
        }
        // Each line: the offset (at least 5 hex digits), ": ", 3 per byte,
        // "  |", 1 per byte, "|\n".
        size_t digits = 5;
        for (size_t last = b.size(); (last >> (4 * digits)) != 0; ++digits) {
        }
        const size_t lines = b.size() / per_line + (b.size() % per_line != 0);
        const size_t line_len = digits + 2 + 4 * per_line + 5;
        if (per_line > (SIZE_MAX - digits - 7) / 4 || (lines != 0 && line_len > 0x7FFFFFFF / lines)) {
            return failure(EOVERFLOW, "shexdump");
        }
        std::string out(lines * line_len + 1, '\0');
        errno = 0;
        const int n = shexdump(b.data(), b.size(), per_line, &out[0], &out[0] + out.size());
        if (n <= 0 && b.size() != 0) {
            return failure(errno, "shexdump");
        }
        out.resize(static_cast<size_t>(n));
        return out;
    });
}
// The hex dump of b written to stream, which is flushed.
inline result<void> try_hexdump(FILE *stream, bytes_view b, size_t per_line = 16) noexcept {
    errno = 0;
    if (::hexdump(stream, b.data(), b.size(), per_line) != 0) {
        return failure(errno, "hexdump");
    }
    return {};
}
#if KITBAG_CPP_EXCEPTIONS
inline std::string hexdump(bytes_view b, size_t per_line = 16) {
    return try_hexdump(b, per_line).value();
}
inline void hexdump(FILE *stream, bytes_view b, size_t per_line = 16) {
    try_hexdump(stream, b, per_line).value();
}
#endif

} // namespace kitbag

#endif // KITBAG_CPP_TEXT_HPP
