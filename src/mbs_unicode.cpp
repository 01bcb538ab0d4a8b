// Display width of UTF-8 and UTF-16 text: the library's width rules applied
// to whole characters, a surrogate pair or a multibyte sequence being one.
#include <kitbag/mbs.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "mbs_internal.h"
#include "report.h"
#include "text_internal.h"
#include "width_internal.h"

namespace kb::mbs {
namespace {

// The sum of a walk. Columns are added up in 64 bits, so that a text wider
// than an int can count is seen as such instead of wrapping; a control
// character only marks the text, and the walk goes on so that an invalid
// character later on is still found.
struct Columns {
    uint64_t sum = 0;
    bool control = false;

    void add(int w) {
        if (w < 0) {
            control = true;
        } else {
            sum += static_cast<unsigned>(w);
        }
    }
};

inline constexpr size_t kValid = SIZE_MAX;

// The width rules of one measure: those of char_width, or, with Ambiguous,
// those of char_width_cjk below U+10000 (the ambiguous table ends there).
template <bool Ambiguous> int unit_width(char16_t u) {
    return Ambiguous ? char_width_cjk(u) : char_width(u);
}
template <bool Ambiguous> int point_width(char32_t cp) {
    return cp <= 0xFFFF ? unit_width<Ambiguous>(static_cast<char16_t>(cp)) : code_width(cp);
}

// Measures the UTF-16 units s[0] to s[len - 1], up to a NUL unit. Returns
// kValid, or the offset of an unpaired surrogate.
template <bool Ambiguous> size_t measure(const char16_t *s, size_t len, Columns &c) {
    for (size_t i = 0; i < len && s[i] != 0;) {
        char32_t cp;
        const int units = utf8::decode_utf16(s + i, len - i, &cp);
        if (units < 0) {
            return i;
        }
        c.add(units == 1 ? unit_width<Ambiguous>(s[i]) : code_width(cp));
        i += static_cast<size_t>(units);
    }
    return kValid;
}

// Measures the UTF-8 bytes s[0] to s[len - 1], up to a NUL byte. Returns
// kValid, or the offset of the first byte of an invalid or cut sequence.
template <bool Ambiguous> size_t measure(const char *s, size_t len, Columns &c) {
    size_t i = 0;
    while (i < len) {
        char32_t cp = 0;
        const int used = utf8::decode(s + i, len - i, &cp);
        if (used <= 0) {
            return i;
        }
        if (cp == 0) {
            break;
        }
        c.add(point_width<Ambiguous>(cp));
        i += static_cast<size_t>(used);
    }
    return kValid;
}

// The width of src[0] to src[len - 1] by the rules that Ambiguous picks;
// unit names an offset in the report ("byte" or "unit").
template <bool Ambiguous, class U> int text_width(const U *src, size_t len, const char *unit) {
    if (src == nullptr) {
        return len == 0 ? 0 : fail(EINVAL, ": src=NULL,len=%zu", len);
    }
    Columns c;
    const size_t bad = measure<Ambiguous>(src, len, c);
    if (bad != kValid) {
        return fail(EILSEQ, ": at %s %zu", unit, bad);
    }
    if (c.control) {
        return -1; // no width, as wcswidth has none: not a failure
    }
    return width_total(c.sum);
}

// text_width with the options of the *_width_opts calls. Each set of rules
// is a walk of its own, so that no walk tests the option per character.
template <class U> int text_width_opts(const U *src, size_t len, unsigned opts, const char *unit) {
    if ((opts & ~unsigned{WIDTH_AMBIGUOUS_WIDE}) != 0) {
        return fail(EINVAL, ": opts=%#x", opts);
    }
    return (opts & WIDTH_AMBIGUOUS_WIDE) != 0 ? text_width<true>(src, len, unit)
                                              : text_width<false>(src, len, unit);
}

} // namespace

int width_total(uint64_t sum) {
    if (sum > INT_MAX) {
        return fail(EOVERFLOW, ": %llu columns", static_cast<unsigned long long>(sum));
    }
    return static_cast<int>(sum);
}
} // namespace kb::mbs

int wcs_width(const char16_t *src, size_t len) { return kb::mbs::text_width<false>(src, len, "unit"); }

int utf8_width(const char *src, size_t len) { return kb::mbs::text_width<false>(src, len, "byte"); }

int wcs_width_opts(const char16_t *src, size_t len, unsigned opts) {
    return kb::mbs::text_width_opts(src, len, opts, "unit");
}

int utf8_width_opts(const char *src, size_t len, unsigned opts) {
    return kb::mbs::text_width_opts(src, len, opts, "byte");
}
