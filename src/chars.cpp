// The character model: C-locale classification, conversion, wide strings,
// 32-bit number conversion and a char16_t formatter.
#include "chars.h"

#include <cerrno>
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

int mbtowc(char16_t *pwc, const char *s, size_t n) {
    if (s == nullptr || n == 0) {
        errno = EILSEQ;
        return -1;
    }
    if (pwc != nullptr) {
        *pwc = widen(*s);
    }
    return *s == '\0' ? 0 : 1;
}

int wctomb(char *s, char16_t wc) {
    return narrow(wc, s) ? 1 : -1;
}

size_t mbstowcs(char16_t *dst, const char *src, size_t n) {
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

char16_t *wcsdup(const char16_t *s) {
    const size_t bytes = (wcslen(s) + 1) * sizeof(char16_t);
    auto *copy = static_cast<char16_t *>(malloc(bytes));
    if (copy != nullptr) {
        memcpy(copy, s, bytes);
    }
    return copy;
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
};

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
void narrow_format(const Conv &c, char *fmt, size_t cap) {
    snprintf(fmt, cap, "%%%s", c.flags);
    size_t at = strlen(fmt);
    if (c.width >= 0) {
        at += static_cast<size_t>(snprintf(fmt + at, cap - at, "%d", c.width));
    }
    if (c.precision >= 0) {
        at += static_cast<size_t>(snprintf(fmt + at, cap - at, ".%d", c.precision));
    }
    snprintf(fmt + at, cap - at, "%s%c", c.length, c.conv);
}

// Formats one numeric or pointer conversion through snprintf, taking its
// argument with the type its length modifier names. Returns the byte count,
// or -1 for a conversion this formatter does not accept.
int format_other(const Conv &c, char *buf, size_t cap, va_list *ap) {
    char fmt[48];
    narrow_format(c, fmt, sizeof fmt);
    const char *len = c.length;
    switch (c.conv) {
    case 'd':
    case 'i':
        if (strcmp(len, "ll") == 0) return snprintf(buf, cap, fmt, va_arg(*ap, long long));
        if (strcmp(len, "l") == 0) return snprintf(buf, cap, fmt, va_arg(*ap, long));
        if (strcmp(len, "j") == 0) return snprintf(buf, cap, fmt, va_arg(*ap, intmax_t));
        if (strcmp(len, "z") == 0) return snprintf(buf, cap, fmt, va_arg(*ap, ptrdiff_t));
        if (strcmp(len, "t") == 0) return snprintf(buf, cap, fmt, va_arg(*ap, ptrdiff_t));
        if (len[0] == 'L') return -1;
        return snprintf(buf, cap, fmt, va_arg(*ap, int));
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        if (strcmp(len, "ll") == 0) return snprintf(buf, cap, fmt, va_arg(*ap, unsigned long long));
        if (strcmp(len, "l") == 0) return snprintf(buf, cap, fmt, va_arg(*ap, unsigned long));
        if (strcmp(len, "j") == 0) return snprintf(buf, cap, fmt, va_arg(*ap, uintmax_t));
        if (strcmp(len, "z") == 0) return snprintf(buf, cap, fmt, va_arg(*ap, size_t));
        if (strcmp(len, "t") == 0) return snprintf(buf, cap, fmt, va_arg(*ap, size_t));
        if (len[0] == 'L') return -1;
        return snprintf(buf, cap, fmt, va_arg(*ap, unsigned));
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        if (strcmp(len, "L") == 0) return snprintf(buf, cap, fmt, va_arg(*ap, long double));
        if (len[0] != 0 && strcmp(len, "l") != 0) return -1;
        return snprintf(buf, cap, fmt, va_arg(*ap, double));
    case 'p':
        if (len[0] != 0) return -1;
        return snprintf(buf, cap, fmt, va_arg(*ap, void *));
    default:
        // %n is refused: a format must never write through an argument.
        return -1;
    }
}

// Parses the conversion that starts behind a '%'. Returns the unit behind
// it, or null for a malformed conversion.
const char16_t *parse_conv(const char16_t *f, Conv &c, va_list *ap) {
    while (*f == '-' || *f == '+' || *f == ' ' || *f == '#' || *f == '0') {
        if (c.nflags + 1 < sizeof c.flags && strchr(c.flags, static_cast<char>(*f)) == nullptr) {
            c.flags[c.nflags++] = static_cast<char>(*f);
        }
        c.left = c.left || *f == '-';
        ++f;
    }
    if (*f == '*') {
        int w = va_arg(*ap, int);
        if (w < 0) {
            // A negative width argument means left adjustment.
            c.left = true;
            if (strchr(c.flags, '-') == nullptr && c.nflags + 1 < sizeof c.flags) {
                c.flags[c.nflags++] = '-';
            }
            w = w == INT32_MIN ? INT32_MAX : -w;
        }
        c.width = w;
        ++f;
    } else if (is_digit(*f)) {
        c.width = 0;
        for (; is_digit(*f); ++f) {
            if (c.width > 100000) {
                return nullptr;
            }
            c.width = c.width * 10 + static_cast<int>(*f - '0');
        }
    }
    if (*f == '.') {
        ++f;
        if (*f == '*') {
            const int p = va_arg(*ap, int);
            c.precision = p < 0 ? -1 : p;
            ++f;
        } else {
            c.precision = 0;
            for (; is_digit(*f); ++f) {
                if (c.precision > 100000) {
                    return nullptr;
                }
                c.precision = c.precision * 10 + static_cast<int>(*f - '0');
            }
        }
    }
    size_t nl = 0;
    while ((*f == 'h' || *f == 'l' || *f == 'L' || *f == 'j' || *f == 'z' || *f == 't') && nl < 2) {
        c.length[nl++] = static_cast<char>(*f++);
    }
    if (*f == 0 || *f > 0x7F) {
        return nullptr;
    }
    c.conv = static_cast<char>(*f);
    return f + 1;
}

} // namespace

int vswprintf(char16_t *dst, size_t n, const char16_t *fmt, va_list ap_in) {
    if (dst == nullptr || fmt == nullptr || n == 0) {
        errno = EINVAL;
        return -1;
    }
    va_list ap;
    va_copy(ap, ap_in);
    Out out{dst, n};
    bool bad = false;
    for (const char16_t *f = fmt; *f != 0 && out.ok && !bad;) {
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
        const bool wide = strcmp(c.length, "l") == 0;
        if (c.conv == 's') {
            if (wide) {
                put_string(out, c, va_arg(ap, const char16_t *));
            } else if (c.length[0] == 0) {
                put_string(out, c, va_arg(ap, const char *));
            } else {
                bad = true;
            }
        } else if (c.conv == 'c') {
            const int v = va_arg(ap, int);
            if (!wide && c.length[0] != 0) {
                bad = true;
                break;
            }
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
            char buf[512];
            const int len = format_other(c, buf, sizeof buf, &ap);
            if (len < 0) {
                bad = true;
            } else if (static_cast<size_t>(len) >= sizeof buf) {
                out.ok = false; // longer than any buffer this layer serves
            } else {
                for (int i = 0; i < len && out.ok; ++i) {
                    out.put(widen(buf[i]));
                }
            }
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

int swprintf(char16_t *dst, size_t n, const char16_t *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int r = vswprintf(dst, n, fmt, ap);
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
