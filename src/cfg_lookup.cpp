// kitbag cfg: lookups by name, the walk over the names.
#include <kitbag/cfg.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>

#include "cfg_internal.h"
#include "chars.h"
#include "report.h"

namespace chars = kb::chars;
using namespace kb::cfgi;

namespace kb::cfgi {

const char16_t *match(const char16_t *line, const char16_t *name) {
    const char16_t *p = line;
    while (chars::is_space(*p)) {
        ++p;
    }
    if (*p == 0 || *p == u'#' || *p == u'!') {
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
    // Stored lines have passed the line check, so an '=' follows; the NUL
    // test only keeps the walk inside the line.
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

} // namespace kb::cfgi

namespace {

int get_number(cfg *store, int32_t *dst, int32_t def, const char16_t *name) {
    char16_t value[kNumberUnits];
    if (cfg_get_str(store, value, kNumberUnits, nullptr, name) != 0) {
        *dst = def; // the lookup has reported why
        return 0;
    }
    // Only an out-of-range text fails: the exact limits are values like
    // any other.
    errno = 0;
    const int32_t v = chars::wcstol(value, nullptr, 0);
    if (errno == ERANGE) {
        return kb::fail(ERANGE);
    }
    *dst = v;
    return 0;
}

// Formats a name into buf (kNameUnits units); passes a failure on.
bool format_name(char16_t *buf, const char16_t *format, va_list ap) {
    if (chars::vswprintf(buf, kNameUnits, format, ap) < 0) {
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

int cfg_get_str(cfg *store, char16_t *dst, int dst_units, const char16_t *def,
                const char16_t *name) {
    if (store == nullptr || dst == nullptr || name == nullptr || *name == 0) {
        return kb::fail(EINVAL);
    }
    const size_t room = dst_units > 0 ? static_cast<size_t>(dst_units) : 0;
    iter_state iter;
    linkedlist_iterate(store->lines, &iter);
    while (const auto *line = static_cast<const char16_t *>(linkedlist_next(store->lines, &iter))) {
        const char16_t *value = match(line, name);
        if (value == nullptr) {
            continue;
        }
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
    return get_number(store, dst, def, name);
}

int cfg_get_int(cfg *store, int *dst, int def, const char16_t *name) {
    if (dst == nullptr) {
        return kb::fail(EINVAL);
    }
    int32_t v = 0; // set by get_number on success; 0 quiets -O3
    if (get_number(store, &v, def, name) != 0) {
        return kb::fail_up();
    }
    *dst = v;
    return 0;
}

int cfg_get_short(cfg *store, int16_t *dst, int16_t def, const char16_t *name) {
    if (dst == nullptr) {
        return kb::fail(EINVAL);
    }
    int32_t v = 0; // set by get_number on success; 0 quiets -O3
    if (get_number(store, &v, def, name) != 0) {
        return kb::fail_up();
    }
    *dst = static_cast<int16_t>(static_cast<uint16_t>(v)); // low 16 bits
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

const char16_t *cfg_next(cfg *store, iter_state *iter) {
    if (store == nullptr || iter == nullptr) {
        return nullptr;
    }
    while (const auto *line = static_cast<const char16_t *>(linkedlist_next(store->lines, iter))) {
        const char16_t *p = line;
        while (chars::is_space(*p)) {
            ++p;
        }
        if (*p == 0 || *p == u'#' || *p == u'!') {
            continue;
        }
        size_t n = 0;
        for (; p[n] != 0 && p[n] != u'=' && !chars::is_space(p[n]); ++n) {
            if (n == kLineUnits - 1) {
                return nullptr; // does not fit name_buf: the walk ends
            }
            store->name_buf[n] = p[n];
        }
        store->name_buf[n] = 0;
        return store->name_buf;
    }
    return nullptr;
}
