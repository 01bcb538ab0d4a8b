// The character model: C-locale classification, conversion, wide strings,
// 32-bit number conversion and a char16_t formatter.
#include "chars.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kb::chars {

bool narrow(char16_t u, char *out) {
    if (u > 0xFF) {
        errno = EILSEQ;
        return false;
    }
    *out = static_cast<char>(u);
    return true;
}

int decode_byte(char16_t *pwc, const char *s, size_t n) {
    // A null s asks whether the encoding has shift states: the C locale's
    // has none, so there is nothing to reset.
    if (s == nullptr) {
        return 0;
    }
    if (n == 0) {
        errno = EILSEQ;
        return -1;
    }
    if (pwc != nullptr) {
        *pwc = widen(*s);
    }
    return *s == '\0' ? 0 : 1;
}

int encode_byte(char *s, char16_t wc) {
    return narrow(wc, s) ? 1 : -1;
}

size_t widen_all(char16_t *dst, const char *src, size_t n) {
    const size_t len = strlen(src);
    if (dst == nullptr) {
        return len;
    }
    size_t i = 0;
    for (; i < n && i < len; ++i) {
        dst[i] = widen(src[i]);
    }
    if (i < n) {
        dst[i] = 0;
    }
    return i;
}

size_t wcslen(const char16_t *s) {
    const char16_t *p = s;
    while (*p != 0) {
        ++p;
    }
    return static_cast<size_t>(p - s);
}

int wcscmp(const char16_t *a, const char16_t *b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<int>(*a) - static_cast<int>(*b);
}

char16_t *wcsncpy(char16_t *dst, const char16_t *src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i] != 0; ++i) {
        dst[i] = src[i];
    }
    for (; i < n; ++i) {
        dst[i] = 0;
    }
    return dst;
}

const char16_t *wcschr(const char16_t *s, char16_t c) {
    for (;; ++s) {
        if (*s == c) {
            return s;
        }
        if (*s == 0) {
            return nullptr;
        }
    }
}

// ---- Numbers ----------------------------------------------------------------

namespace {

int digit_value(uint32_t c) {
    if (is_digit(c)) {
        return static_cast<int>(c - '0');
    }
    if (is_alpha(c)) {
        return static_cast<int>(to_lower(c) - 'a') + 10;
    }
    return 99;
}

// The shared scanner of strtol32 and strtoul32: the magnitude of the
// number, whether it overflowed 32 bits, its sign and where it ends.
struct Scan {
    uint32_t magnitude = 0;
    bool negative = false;
    bool overflow = false;
    bool any = false;
};

template <class U> Scan scan_number(const U *s, const U **end, int base) {
    Scan r;
    const U *p = s;
    if (base < 0 || base == 1 || base > 36) {
        errno = EINVAL;
        if (end != nullptr) {
            *end = s;
        }
        return r;
    }
    while (is_space(p[0])) {
        ++p;
    }
    if (p[0] == '+' || p[0] == '-') {
        r.negative = p[0] == '-';
        ++p;
    }
    // A 0x prefix counts only when a hexadecimal digit follows; "0x" alone
    // is the number 0 followed by an 'x'.
    if ((base == 0 || base == 16) && p[0] == '0' && (code(p[1]) | 0x20) == 'x' &&
        is_xdigit(code(p[2]))) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    const uint32_t b = static_cast<uint32_t>(base);
    for (;; ++p) {
        const int d = digit_value(code(p[0]));
        if (d >= base) {
            break;
        }
        r.any = true;
        const uint64_t next = static_cast<uint64_t>(r.magnitude) * b + static_cast<uint32_t>(d);
        if (next > 0xFFFFFFFFu) {
            r.overflow = true;
        } else {
            r.magnitude = static_cast<uint32_t>(next);
        }
    }
    if (end != nullptr) {
        *end = r.any ? p : s;
    }
    return r;
}

} // namespace

template <class U> int32_t strtol32(const U *s, const U **end, int base) {
    const Scan r = scan_number(s, end, base);
    const uint32_t limit = r.negative ? 0x80000000u : 0x7FFFFFFFu;
    if (r.overflow || r.magnitude > limit) {
        errno = ERANGE;
        return r.negative ? INT32_MIN : INT32_MAX;
    }
    return r.negative ? static_cast<int32_t>(0u - r.magnitude) : static_cast<int32_t>(r.magnitude);
}

template <class U> uint32_t strtoul32(const U *s, const U **end, int base) {
    const Scan r = scan_number(s, end, base);
    if (r.overflow) {
        errno = ERANGE;
        return 0xFFFFFFFFu;
    }
    // As strtoul does, a minus sign negates the value in unsigned arithmetic.
    return r.negative ? 0u - r.magnitude : r.magnitude;
}

template int32_t strtol32<char>(const char *, const char **, int);
template int32_t strtol32<char16_t>(const char16_t *, const char16_t **, int);
template uint32_t strtoul32<char>(const char *, const char **, int);
template uint32_t strtoul32<char16_t>(const char16_t *, const char16_t **, int);

// ---- Formatting --------------------------------------------------------------

namespace {

// Output into a bounded unit buffer; `ok` turns false once a unit does not
// fit with room left for the terminator.
struct Out {
    char16_t *dst;
    size_t cap;
    size_t len = 0;
    bool ok = true;

    // Units that may still be written, the terminator's not counted.
    size_t room() const { return cap - 1 - len; }
    void put(char16_t u) {
        if (len + 1 < cap) {
            dst[len++] = u;
        } else {
            ok = false;
        }
    }
    void pad(size_t count, char16_t u) {
        for (size_t i = 0; i < count && ok; ++i) {
            put(u);
        }
    }
};

// One parsed conversion: flags, width, precision, length and conversion.
struct Conv {
    char flags[8] = {};
    size_t nflags = 0;
    bool left = false;
    int width = -1;
    int precision = -1;
    char length[3] = {};
    char conv = 0;

    bool has_flag(char f) const { return strchr(flags, f) != nullptr; }
    void add_flag(char f) {
        if (!has_flag(f) && nflags + 1 < sizeof flags) {
            flags[nflags++] = f;
        }
    }
};

bool is_int_conv(char c) { return c != 0 && strchr("diouxX", c) != nullptr; }
bool is_float_conv(char c) { return c != 0 && strchr("eEfFgGaA", c) != nullptr; }

// Whether the conversion and its length modifier make a pair that this
// formatter knows how to take from the argument list. Everything else,
// %n included (a format must never write through an argument), is refused
// before any argument is taken.
bool accepted(const Conv &c) {
    const char *len = c.length;
    const auto is = [len](const char *m) { return strcmp(len, m) == 0; };
    switch (c.conv) {
    case 's':
    case 'c':
        return is("") || is("l");
    case 'p':
        // A precision on %p is undefined in C.
        return is("") && c.precision < 0;
    default:
        break;
    }
    if (is_int_conv(c.conv)) {
        return is("") || is("hh") || is("h") || is("l") || is("ll") || is("j") || is("z") ||
               is("t");
    }
    if (is_float_conv(c.conv)) {
        return is("") || is("l") || is("L");
    }
    return false;
}

// Writes a string of units (from bytes or from units) with width,
// precision and the '-' flag applied, as %s and %ls do.
template <class U> void put_string(Out &out, const Conv &c, const U *s) {
    static const U null_text[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    if (s == nullptr) {
        s = null_text;
    }
    size_t n = 0;
    while ((c.precision < 0 || n < static_cast<size_t>(c.precision)) && s[n] != 0) {
        ++n;
    }
    const size_t width = c.width > 0 ? static_cast<size_t>(c.width) : 0;
    const size_t fill = width > n ? width - n : 0;
    if (!c.left) {
        out.pad(fill, u' ');
    }
    for (size_t i = 0; i < n && out.ok; ++i) {
        out.put(static_cast<char16_t>(code(s[i])));
    }
    if (c.left) {
        out.pad(fill, u' ');
    }
}

// Builds "%<flags><width>.<precision><length><conv>" for snprintf.
void narrow_format(const Conv &c, int precision, char *fmt, size_t cap) {
    snprintf(fmt, cap, "%%%s", c.flags);
    size_t at = strlen(fmt);
    if (c.width >= 0) {
        at += static_cast<size_t>(snprintf(fmt + at, cap - at, "%d", c.width));
    }
    if (precision >= 0) {
        at += static_cast<size_t>(snprintf(fmt + at, cap - at, ".%d", precision));
    }
    snprintf(fmt + at, cap - at, "%s%c", c.length, c.conv);
}

// The precision to hand to snprintf for a numeric conversion, or -2 when
// the field is sure to need more than `room` units. Deciding this before
// formatting keeps a huge width or precision (from '*', say) from making
// snprintf produce gigabytes of padding or digits only to throw them away.
int effective_precision(const Conv &c, size_t room, va_list *ap) {
    if (c.width >= 0 && static_cast<size_t>(c.width) > room) {
        return -2; // the field is at least that wide
    }
    int precision = c.precision;
    if (precision < 0) {
        return precision;
    }
    const bool wide = strcmp(c.length, "L") == 0;
    if ((c.conv | 0x20) == 'g' && !c.has_flag('#')) {
        // %g drops trailing zeros, so a long precision can still give a
        // short text. Beyond the significant digits of any exact value of
        // the type (767 for double, about 11500 for long double) the text no
        // longer changes, so a larger precision is cut to that.
        const int most = wide ? 12000 : 800;
        return precision < most ? precision : most;
    }
    if (static_cast<size_t>(precision) <= room) {
        return precision;
    }
    if (is_int_conv(c.conv)) {
        return -2; // at least that many digits
    }
    // The other floating conversions give at least that many digits, but
    // "inf" and "nan" ignore the precision: look at the value without
    // taking it, and for those drop the precision, which snprintf would
    // otherwise still make room for.
    va_list peek;
    va_copy(peek, *ap);
    const bool finite =
        wide ? std::isfinite(va_arg(peek, long double)) : std::isfinite(va_arg(peek, double));
    va_end(peek);
    return finite ? -2 : -1;
}

// Formats one numeric or pointer conversion with snprintf, taking its
// argument with the type its length modifier names. Returns snprintf's
// result.
int format_other(const Conv &c, int precision, char *buf, size_t cap, va_list *ap) {
    char fmt[48];
    narrow_format(c, precision, fmt, sizeof fmt);
    const char *len = c.length;
    const auto is = [len](const char *m) { return strcmp(len, m) == 0; };
    if (c.conv == 'p') {
        return snprintf(buf, cap, fmt, va_arg(*ap, void *));
    }
    if (is_float_conv(c.conv)) {
        if (is("L")) return snprintf(buf, cap, fmt, va_arg(*ap, long double));
        return snprintf(buf, cap, fmt, va_arg(*ap, double));
    }
    if (c.conv == 'd' || c.conv == 'i') {
        if (is("ll")) return snprintf(buf, cap, fmt, va_arg(*ap, long long));
        if (is("l")) return snprintf(buf, cap, fmt, va_arg(*ap, long));
        if (is("j")) return snprintf(buf, cap, fmt, va_arg(*ap, intmax_t));
        if (is("z") || is("t")) return snprintf(buf, cap, fmt, va_arg(*ap, ptrdiff_t));
        return snprintf(buf, cap, fmt, va_arg(*ap, int)); // "", h, hh
    }
    if (is("ll")) return snprintf(buf, cap, fmt, va_arg(*ap, unsigned long long));
    if (is("l")) return snprintf(buf, cap, fmt, va_arg(*ap, unsigned long));
    if (is("j")) return snprintf(buf, cap, fmt, va_arg(*ap, uintmax_t));
    if (is("z") || is("t")) return snprintf(buf, cap, fmt, va_arg(*ap, size_t));
    return snprintf(buf, cap, fmt, va_arg(*ap, unsigned)); // "", h, hh
}

// Formats a numeric or pointer conversion straight into the room left in
// the unit buffer: snprintf writes bytes into the front of it, which are
// then widened in place from the last to the first (unit i covers bytes 2i
// and 2i+1, which lie at or beyond byte i, so no byte is overwritten before
// it is read). No scratch buffer limits the length of a field.
void put_other(Out &out, const Conv &c, va_list *ap) {
    const size_t room = out.room();
    const int precision = effective_precision(c, room, ap);
    if (precision == -2) {
        out.ok = false;
        return;
    }
    char *bytes = reinterpret_cast<char *>(out.dst + out.len);
    const size_t units = room + 1 < SIZE_MAX / 2 ? room + 1 : SIZE_MAX / 2;
    const int len = format_other(c, precision, bytes, units * sizeof(char16_t), ap);
    // A negative result means a text too long for an int.
    const size_t keep = len < 0 ? 0 : static_cast<size_t>(len) < room ? static_cast<size_t>(len) : room;
    for (size_t i = keep; i-- > 0;) {
        out.dst[out.len + i] = widen(bytes[i]);
    }
    out.len += keep;
    if (len < 0 || static_cast<size_t>(len) > room) {
        out.ok = false;
    }
}

// Reads decimal digits into *v, saturating at INT_MAX (a width that large
// never fits anyway).
const char16_t *parse_count(const char16_t *f, int *v) {
    *v = 0;
    for (; is_digit(*f); ++f) {
        const int d = static_cast<int>(*f - '0');
        *v = *v > (INT_MAX - d) / 10 ? INT_MAX : *v * 10 + d;
    }
    return f;
}

// Parses the conversion that starts behind a '%'. Returns the unit behind
// it, or null for a malformed conversion.
const char16_t *parse_conv(const char16_t *f, Conv &c, va_list *ap) {
    while (*f == '-' || *f == '+' || *f == ' ' || *f == '#' || *f == '0') {
        c.add_flag(static_cast<char>(*f));
        ++f;
    }
    if (*f == '*') {
        int w = va_arg(*ap, int);
        if (w < 0) {
            // A negative width argument means left adjustment.
            c.add_flag('-');
            w = w == INT_MIN ? INT_MAX : -w;
        }
        c.width = w;
        ++f;
    } else if (is_digit(*f)) {
        f = parse_count(f, &c.width);
    }
    if (*f == '.') {
        ++f;
        if (*f == '*') {
            const int p = va_arg(*ap, int);
            c.precision = p < 0 ? -1 : p; // negative: as if none were given
            ++f;
        } else {
            f = parse_count(f, &c.precision);
        }
    }
    c.left = c.has_flag('-');
    size_t nl = 0;
    while ((*f == 'h' || *f == 'l' || *f == 'L' || *f == 'j' || *f == 'z' || *f == 't') && nl < 2) {
        c.length[nl++] = static_cast<char>(*f++);
    }
    if (*f == 0 || *f > 0x7F) {
        return nullptr;
    }
    c.conv = static_cast<char>(*f);
    return accepted(c) ? f + 1 : nullptr;
}

} // namespace

int vformat16(char16_t *dst, size_t n, const char16_t *fmt, va_list ap_in) {
    if (dst == nullptr || fmt == nullptr || n == 0) {
        errno = EINVAL;
        return -1;
    }
    va_list ap;
    va_copy(ap, ap_in);
    Out out{dst, n};
    bool bad = false;
    for (const char16_t *f = fmt; *f != 0 && out.ok;) {
        if (*f != '%') {
            out.put(*f++);
            continue;
        }
        if (f[1] == '%') {
            out.put(u'%');
            f += 2;
            continue;
        }
        Conv c;
        const char16_t *next = parse_conv(f + 1, c, &ap);
        if (next == nullptr) {
            bad = true;
            break;
        }
        f = next;
        const bool wide = c.length[0] == 'l';
        if (c.conv == 's') {
            if (wide) {
                put_string(out, c, va_arg(ap, const char16_t *));
            } else {
                put_string(out, c, va_arg(ap, const char *));
            }
        } else if (c.conv == 'c') {
            const int v = va_arg(ap, int);
            // A NUL unit is still one character of output.
            const auto unit = static_cast<char16_t>(wide ? v & 0xFFFF : v & 0xFF);
            const size_t fill = c.width > 1 ? static_cast<size_t>(c.width) - 1 : 0;
            if (!c.left) {
                out.pad(fill, u' ');
            }
            out.put(unit);
            if (c.left) {
                out.pad(fill, u' ');
            }
        } else {
            put_other(out, c, &ap);
        }
    }
    va_end(ap);
    dst[out.len] = 0;
    if (bad) {
        errno = EINVAL;
        return -1;
    }
    if (!out.ok) {
        errno = E2BIG;
        return -1;
    }
    return static_cast<int>(out.len);
}

int format16(char16_t *dst, size_t n, const char16_t *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int r = vformat16(dst, n, fmt, ap);
    va_end(ap);
    return r;
}

// ---- Rendering -------------------------------------------------------------

char *render(char *dst, size_t cap, const char16_t *s, size_t max) {
    if (cap == 0) {
        return dst;
    }
    if (s == nullptr) {
        snprintf(dst, cap, "(null)");
        return dst;
    }
    static const char hex[] = "0123456789ABCDEF";
    size_t at = 0;
    for (size_t i = 0; i < max && s[i] != 0; ++i) {
        const char16_t u = s[i];
        if (u <= 0xFF) {
            if (at + 1 >= cap) break;
            dst[at++] = static_cast<char>(u);
        } else {
            if (at + 6 >= cap) break;
            dst[at++] = '\\';
            dst[at++] = 'u';
            dst[at++] = hex[(u >> 12) & 0xF];
            dst[at++] = hex[(u >> 8) & 0xF];
            dst[at++] = hex[(u >> 4) & 0xF];
            dst[at++] = hex[u & 0xF];
        }
    }
    dst[at] = '\0';
    return dst;
}

} // namespace kb::chars
