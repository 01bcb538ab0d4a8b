// kitbag cfg: lookups by name, the walk over the names.
#include <kitbag/cfg.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>

#include "alloc.h"
#include "cfg_internal.h"
#include "chars.h"
#include "report.h"

namespace chars = kb::chars;
using namespace kb::cfgi;

namespace kb::cfgi {

// Stored lines have passed the line check, so an '=' follows; the NUL test
// only keeps the walk inside the line.
const char16_t *value_after(const char16_t *p) {
    while (*p != u'=') {
        if (*p == 0) {
            return nullptr;
        }
        ++p;
    }
    ++p;
    while (chars::is_space(*p)) {
        ++p;
    }
    return p;
}

const char16_t *match(const char16_t *line, const char16_t *name) {
    const char16_t *p = name_start(line);
    if (p == nullptr) {
        return nullptr; // blank or comment line
    }
    const char16_t *n = name;
    // The name must be used up exactly where the line's name ends.
    while (*n != 0) {
        if (*p != *n) {
            return nullptr;
        }
        ++p;
        ++n;
    }
    if (*p != u'=' && !chars::is_space(*p)) {
        return nullptr;
    }
    return value_after(p);
}

} // namespace kb::cfgi

namespace {

// What a numeric lookup gives: the value to store (def when the lookup
// failed, as it has reported), or ok false for an out-of-range text.
struct Number {
    bool ok;
    int32_t value;
};

Number get_number(cfg *store, int32_t def, const char16_t *name) {
    char16_t value[kNumberUnits];
    if (cfg_get_str(store, value, kNumberUnits, nullptr, name) != 0) {
        return {true, def}; // the lookup has reported why
    }
    // Only an out-of-range text fails: the exact limits are values like
    // any other.
    errno = 0;
    const int32_t v = chars::strtol32<char16_t>(value, nullptr, 0);
    if (errno == ERANGE) {
        kb::fail(ERANGE);
        return {false, 0};
    }
    return {true, v};
}

// Formats a name into buf (kNameUnits units); passes a failure on.
bool format_name(char16_t *buf, const char16_t *format, va_list ap) {
    if (chars::vformat16(buf, kNameUnits, format, ap) < 0) {
        kb::fail(errno);
        return false;
    }
    return true;
}

// The body of every cfg_vget_*: formats the name, then calls the matching
// lookup, passing a lookup's failure up.
template <class Get> int vget(const char16_t *format, va_list ap, Get get) {
    char16_t name[kNameUnits];
    if (!format_name(name, format, ap)) {
        return -1;
    }
    return get(name) == 0 ? 0 : kb::fail_up();
}

} // namespace

namespace {

// The value of the first property line called name (not empty), or null.
const char16_t *find_value(cfg *store, const char16_t *name) {
    // A plain name (no white space, no '=' after its first unit) matches a
    // line exactly when it is that line's whole name, which is what the
    // index holds. Any other name matches only by running on past a line's
    // name over its '=' or white space; the walk finds those.
    bool plain = !chars::is_space(name[0]);
    size_t len = 1;
    for (; name[len] != 0; ++len) {
        plain = plain && name[len] != u'=' && !chars::is_space(name[len]);
    }
    if (plain && (store->index.slots != nullptr || index_build(store))) {
        const char16_t *p = index_find(store, name, len, name_hash(name, len));
        return p == nullptr ? nullptr : value_after(p + len);
    }
    iter_state iter;
    linkedlist_iterate(store->lines, &iter);
    while (const auto *line = static_cast<const char16_t *>(linkedlist_next(store->lines, &iter))) {
        if (const char16_t *value = match(line, name)) {
            return value;
        }
    }
    return nullptr;
}

} // namespace

int cfg_get_str(cfg *store, char16_t *dst, int dst_units, const char16_t *def,
                const char16_t *name) {
    if (store == nullptr || dst == nullptr || name == nullptr || *name == 0) {
        return kb::fail(EINVAL);
    }
    const size_t room = dst_units > 0 ? static_cast<size_t>(dst_units) : 0;
    if (const char16_t *value = find_value(store, name)) {
        const char16_t *end = value + chars::wcslen(value);
        while (end > value && chars::is_space(end[-1])) {
            --end;
        }
        const auto len = static_cast<size_t>(end - value);
        if (len >= room) {
            return kb::fail(ERANGE);
        }
        for (size_t i = 0; i < len; ++i) {
            dst[i] = value[i];
        }
        dst[len] = 0;
        return 0;
    }
    if (def == nullptr) {
        return kb::fail(EFAULT, ": %s", chars::Rendered<>(name).c_str());
    }
    // A default that does not fit would leave dst unterminated.
    if (chars::wcslen(def) >= room) {
        return kb::fail(ERANGE);
    }
    chars::wcsncpy(dst, def, room);
    return 0;
}

int cfg_get_long(cfg *store, int32_t *dst, int32_t def, const char16_t *name) {
    if (dst == nullptr) {
        return kb::fail(EINVAL);
    }
    const Number n = get_number(store, def, name);
    if (!n.ok) {
        return -1;
    }
    *dst = n.value;
    return 0;
}

int cfg_get_int(cfg *store, int *dst, int def, const char16_t *name) {
    if (dst == nullptr) {
        return kb::fail(EINVAL);
    }
    const Number n = get_number(store, def, name);
    if (!n.ok) {
        return kb::fail_up();
    }
    *dst = n.value;
    return 0;
}

int cfg_get_short(cfg *store, int16_t *dst, int16_t def, const char16_t *name) {
    if (dst == nullptr) {
        return kb::fail(EINVAL);
    }
    const Number n = get_number(store, def, name);
    if (!n.ok) {
        return kb::fail_up();
    }
    *dst = static_cast<int16_t>(static_cast<uint16_t>(n.value)); // low 16 bits
    return 0;
}

int cfg_vget_str(cfg *store, char16_t *dst, int dst_units, const char16_t *def,
                 const char16_t *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int rc = vget(format, ap, [&](const char16_t *name) {
        return cfg_get_str(store, dst, dst_units, def, name);
    });
    va_end(ap);
    return rc;
}

int cfg_vget_long(cfg *store, int32_t *dst, int32_t def, const char16_t *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int rc = vget(format, ap, [&](const char16_t *name) {
        return cfg_get_long(store, dst, def, name);
    });
    va_end(ap);
    return rc;
}

int cfg_vget_int(cfg *store, int *dst, int def, const char16_t *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int rc = vget(format, ap, [&](const char16_t *name) {
        return cfg_get_int(store, dst, def, name);
    });
    va_end(ap);
    return rc;
}

int cfg_vget_short(cfg *store, int16_t *dst, int16_t def, const char16_t *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int rc = vget(format, ap, [&](const char16_t *name) {
        return cfg_get_short(store, dst, def, name);
    });
    va_end(ap);
    return rc;
}

void cfg_iterate(cfg *store, iter_state *iter) {
    if (store != nullptr && iter != nullptr) {
        linkedlist_iterate(store->lines, iter);
    }
}

namespace {

// Makes room for a name of len units and its NUL in the store's name
// buffer; false with errno ENOMEM when there is no memory for it.
bool name_room(cfg *store, size_t len) {
    if (len < store->name_units) {
        return true;
    }
    size_t units = store->name_units != 0 ? store->name_units : 64;
    while (units <= len) {
        units = units > SIZE_MAX / 2 ? len + 1 : units * 2;
    }
    char16_t *buf = kb::realloc_array(store->name_buf, units);
    if (buf == nullptr) {
        errno = ENOMEM;
        return false;
    }
    store->name_buf = buf;
    store->name_units = units;
    return true;
}

} // namespace

const char16_t *cfg_next(cfg *store, iter_state *iter) {
    if (store == nullptr || iter == nullptr) {
        return nullptr;
    }
    for (;;) {
        const iter_state at = *iter;
        const auto *line = static_cast<const char16_t *>(linkedlist_next(store->lines, iter));
        if (line == nullptr) {
            return nullptr;
        }
        const char16_t *p = name_start(line);
        if (p == nullptr) {
            continue;
        }
        // Unlike a line's name for lookups, the one the walk gives stops
        // at an '=' in first place too: "=x=1" gives the empty name.
        size_t n = 0;
        while (!ends_name(p[n])) {
            ++n;
        }
        if (!name_room(store, n)) {
            *iter = at; // the next call tries this line again
            return nullptr;
        }
        for (size_t i = 0; i < n; ++i) {
            store->name_buf[i] = p[i];
        }
        store->name_buf[n] = 0;
        return store->name_buf;
    }
}
