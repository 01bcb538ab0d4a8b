// Internal: the character model. The library behaves as in the C locale
// whatever the host program selects with setlocale, and its wide unit is
// 16 bits; so every module classifies, converts, compares and formats text
// through this layer and never through the platform's locale-dependent or
// wchar_t functions.
//
// Units are handled as unsigned code values: a byte (char) counts as its
// unsigned value, so 0x80 to 0xFF are never negative.
#ifndef KITBAG_SRC_CHARS_H
#define KITBAG_SRC_CHARS_H

#include <cerrno>
#include <concepts>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "alloc.h"

namespace kb::chars {

// The code value of a byte or a unit, never negative.
constexpr uint32_t code(char c) { return static_cast<unsigned char>(c); }
constexpr uint32_t code(unsigned char c) { return c; }
constexpr uint32_t code(char16_t c) { return c; }

// ---- Classification and case, C locale --------------------------------

// Tab, line feed, vertical tab, form feed, carriage return, space.
constexpr bool is_space(uint32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// 0x20 to 0x7E.
constexpr bool is_print(uint32_t c) { return c >= 0x20 && c <= 0x7E; }
constexpr bool is_digit(uint32_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_alpha(uint32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_alnum(uint32_t c) { return is_alpha(c) || is_digit(c); }
constexpr bool is_xdigit(uint32_t c) {
    return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
// Case mapping touches the ASCII letters only.
constexpr uint32_t to_upper(uint32_t c) { return c >= 'a' && c <= 'z' ? c - 0x20 : c; }
constexpr uint32_t to_lower(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }

// The same over a byte or a unit, taken by its unsigned value. Any other
// integer (an int from fgetc, EOF included) goes to the forms above.
template <class U>
concept Unit = std::same_as<U, char> || std::same_as<U, unsigned char> || std::same_as<U, char16_t>;

template <Unit U> constexpr bool is_space(U c) { return is_space(code(c)); }
template <Unit U> constexpr bool is_print(U c) { return is_print(code(c)); }
template <Unit U> constexpr bool is_digit(U c) { return is_digit(code(c)); }
template <Unit U> constexpr bool is_alpha(U c) { return is_alpha(code(c)); }
template <Unit U> constexpr bool is_alnum(U c) { return is_alnum(code(c)); }
template <Unit U> constexpr bool is_xdigit(U c) { return is_xdigit(code(c)); }
template <Unit U> constexpr U to_upper(U c) { return static_cast<U>(to_upper(code(c))); }
template <Unit U> constexpr U to_lower(U c) { return static_cast<U>(to_lower(code(c))); }

// ---- Byte and unit conversion ------------------------------------------

// A byte becomes the unit of the same value.
constexpr char16_t widen(char b) { return static_cast<char16_t>(code(b)); }

// A unit below 256 becomes the byte of the same value; any other cannot be
// converted: returns false and sets errno to EILSEQ.
bool narrow(char16_t u, char *out);

// Decodes one byte as one character of the same value (the C locale's
// multibyte rule; the library's own, whatever locale the program sets).
// Returns 0 at a NUL byte, 1 for any other, -1 (EILSEQ) when n is 0. A null
// s resets the shift state, of which there is none: returns 0. pwc may be
// null.
int decode_byte(char16_t *pwc, const char *s, size_t n);

// Encodes one unit as one byte (the C locale's rule): writes one byte; returns 1, or -1 with EILSEQ
// for a unit of 256 or above.
int encode_byte(char *s, char16_t wc);

// Widens a byte string unit by unit (the C locale's rule): with a null dst returns the length of src;
// otherwise widens at most n units (with the NUL if it fits) and returns
// the number written without the NUL.
size_t widen_all(char16_t *dst, const char *src, size_t n);

// ---- Wide strings ---------------------------------------------------------

size_t wcslen(const char16_t *s);
// Compares unit by unit; this is also the library's collation.
int wcscmp(const char16_t *a, const char16_t *b);

// A malloc'ed copy of the n units at s followed by a NUL, or null with
// errno ENOMEM; reports nothing. NULs among the n units are copied like
// any other unit. The library copies every string it keeps, byte or wide,
// through this one function, so a copy is always checked and terminated
// the same way.
template <Unit U> U *dup_units(const U *s, size_t n) {
    // Only n == SIZE_MAX would wrap n + 1; no string in memory is so long.
    U *copy = n < SIZE_MAX ? alloc_array<U>(n + 1) : nullptr;
    if (copy == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    std::memcpy(copy, s, n * sizeof(U));
    copy[n] = U(0);
    return copy;
}

// A malloc'ed copy of the NUL-terminated s, or null with errno ENOMEM.
inline char16_t *wcsdup(const char16_t *s) { return dup_units(s, wcslen(s)); }
// Copies at most n units of src and fills the rest of dst's n with NULs.
char16_t *wcsncpy(char16_t *dst, const char16_t *src, size_t n);
// The first unit equal to c, the terminating NUL included; or null.
const char16_t *wcschr(const char16_t *s, char16_t c);

// ---- Numbers ---------------------------------------------------------------

// strtol and strtoul with 32-bit long: leading white space, an optional
// sign, base 0 (0x/0X hexadecimal, leading 0 octal, else decimal) or 2 to
// 36. Overflow gives the 32-bit limit and sets errno to ERANGE; errno is
// left alone otherwise. *end, when end is given, points behind the last
// digit used, or at s when there was none. Defined for char and char16_t.
template <class U> int32_t strtol32(const U *s, const U **end, int base);
template <class U> uint32_t strtoul32(const U *s, const U **end, int base);

// ---- Formatting ------------------------------------------------------------

// The library's own formatter over char16_t (not vswprintf: its
// conversions differ): writes at most n units including the NUL.
// %ls takes a char16_t string, %lc a char16_t unit (passed as int), %s and
// %c bytes, %% a percent sign; every other conversion, with its flags,
// width, precision and length, is formatted by the platform's snprintf.
// Returns the units written without the NUL; -1 when the text does not fit
// (errno E2BIG; dst then holds a prefix of the text) or the format is bad
// (EINVAL, also for %n and for a length modifier that does not suit the
// conversion). dst is always terminated.
int vformat16(char16_t *dst, size_t n, const char16_t *fmt, va_list ap);
int format16(char16_t *dst, size_t n, const char16_t *fmt, ...);

// ---- Rendering for reports -------------------------------------------------

// Renders a wide string to bytes for a report line: a unit below 256 as
// that byte, any other as \uXXXX. Stops at the NUL, after max units (pass
// SIZE_MAX for no limit) or when dst is full; always terminates dst (cap >
// 0). A null s renders as "(null)". Returns dst.
char *render(char *dst, size_t cap, const char16_t *s, size_t max = SIZE_MAX);

// A stack buffer for a report detail, rendered in its constructor:
//   kb::fail(EFAULT, ": %s", kb::chars::Rendered<>(name).c_str());
// The default fits a whole report line (msgno_hdlr_mnf cuts at 4096 bytes);
// a direct handler call that must carry a longer text sizes it up.
template <size_t Cap = 4096> class Rendered {
public:
    explicit Rendered(const char16_t *s, size_t max = SIZE_MAX) { render(buf_, Cap, s, max); }
    const char *c_str() const { return buf_; }

private:
    char buf_[Cap];
};

} // namespace kb::chars

#endif
