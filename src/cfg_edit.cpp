// kitbag cfg: changing the store, one line at a time: setting the value of
// a name and removing the line of a name.
#include <kitbag/cfg.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "cfg_internal.h"
#include "chars.h"
#include "report.h"

namespace chars = kb::chars;
using namespace kb::cfgi;

namespace {

// The length of name when it is a name a line can have and that a lookup
// finds as that line's whole name: not empty, not opening a comment, no
// white space, no '=' after its first unit. 0 for any other: a lookup by
// such a name finds no line that an edit could make, or a line whose name
// is another.
size_t line_name_length(const char16_t *name) {
    if (name[0] == 0 || name[0] == u'#' || name[0] == u'!' || chars::is_space(name[0])) {
        return 0;
    }
    size_t len = 1;
    for (; name[len] != 0; ++len) {
        if (name[len] == u'=' || chars::is_space(name[len])) {
            return 0;
        }
    }
    return len;
}

// The length of value when a lookup would give it back unchanged: no line
// feed (it would end the line in the file and start another), no white
// space at either end (a lookup drops it); SIZE_MAX for any other.
size_t line_value_length(const char16_t *value) {
    const size_t len = chars::wcslen(value);
    if (len > 0 && (chars::is_space(value[0]) || chars::is_space(value[len - 1]))) {
        return SIZE_MAX;
    }
    for (size_t i = 0; i < len; ++i) {
        if (value[i] == u'\n') {
            return SIZE_MAX;
        }
    }
    return len;
}

[[gnu::noinline]] int fail_name(const char16_t *name) {
    return kb::fail(EINVAL, ": name=%s", chars::Rendered<>(name).c_str());
}

// The first line called name (len units, as line_name_length measured),
// with its position, by the rule of the lookups; line null when none.
struct Found {
    char16_t *line;
    uint32_t pos;
    const char16_t *name; // where the line's name starts
};

Found find_line(cfg *store, const char16_t *name, size_t len) {
    const char16_t *want = nullptr;
    const bool indexed = store->index.slots != nullptr || index_build(store);
    if (indexed) {
        want = index_find(store, name, len, name_hash(name, len));
        if (want == nullptr) {
            return {nullptr, 0, nullptr};
        }
    }
    iter_state iter;
    linkedlist_iterate(store->lines, &iter);
    for (uint32_t pos = 0;; ++pos) {
        auto *line = static_cast<char16_t *>(linkedlist_next(store->lines, &iter));
        if (line == nullptr) {
            return {nullptr, 0, nullptr};
        }
        const char16_t *at = name_start(line);
        if (indexed ? at == want : match(line, name) != nullptr) {
            return {line, pos, at};
        }
    }
}

// The line after `from` (a position) called name, or null.
const char16_t *next_line_named(cfg *store, uint32_t from, const char16_t *name) {
    iter_state iter;
    linkedlist_iterate(store->lines, &iter);
    for (uint32_t pos = 0;; ++pos) {
        const auto *line = static_cast<const char16_t *>(linkedlist_next(store->lines, &iter));
        if (line == nullptr || (pos > from && match(line, name) != nullptr)) {
            return line;
        }
    }
}

// The parts of a property line around its value: the value runs from
// value_start to value_end; what lies before it and after it is kept.
struct Around {
    size_t value_start;
    size_t value_end;
    size_t total; // the line's units
};

Around around_value(const char16_t *line, const char16_t *name_at, size_t name_len) {
    const size_t total = chars::wcslen(line);
    const char16_t *eq = name_at + name_len;
    while (*eq != u'=') {
        ++eq;
    }
    const size_t after_eq = static_cast<size_t>(eq + 1 - line);
    size_t start = static_cast<size_t>(value_after(name_at + name_len) - line);
    size_t end = total;
    while (end > start && chars::is_space(line[end - 1])) {
        --end;
    }
    if (start == end) {
        // An empty value: of the white space after the '=', the blanks are
        // the spacing before the value, and the rest (the carriage return
        // that ends a line of a CRLF file) stays after it.
        start = after_eq;
        while (start < total && (line[start] == u' ' || line[start] == u'\t')) {
            ++start;
        }
        end = start;
    }
    return {start, end, total};
}

// A new line of units: what `line` holds before its value, then value, then
// what it holds after it. Null with errno ENOMEM, reported.
char16_t *with_value(const char16_t *line, const Around &at, const char16_t *value, size_t len,
                     size_t *units) {
    const size_t after = at.total - at.value_end;
    const size_t n = at.value_start + len + after;
    char16_t *out = kb::alloc_array<char16_t>(n + 1);
    if (out == nullptr) {
        return kb::fail(errno), nullptr;
    }
    memcpy(out, line, at.value_start * sizeof *out);
    memcpy(out + at.value_start, value, len * sizeof *out);
    memcpy(out + at.value_start + len, line + at.value_end, after * sizeof *out);
    out[n] = 0;
    *units = n;
    return out;
}

// Appends the line "name=value".
int append(cfg *store, const char16_t *name, size_t name_len, const char16_t *value, size_t len) {
    const size_t units = name_len + 1 + len;
    char16_t *line = kb::alloc_array<char16_t>(units + 1);
    if (line == nullptr) {
        return kb::fail(errno);
    }
    memcpy(line, name, name_len * sizeof *line);
    line[name_len] = u'=';
    memcpy(line + name_len + 1, value, len * sizeof *line);
    line[units] = 0;
    return take_line(store, line, units) ? 0 : kb::fail_up();
}

} // namespace

int cfg_set(cfg *store, const char16_t *name, const char16_t *value) {
    if (store == nullptr || name == nullptr || value == nullptr) {
        return kb::fail(EINVAL);
    }
    const size_t name_len = line_name_length(name);
    if (name_len == 0) {
        return fail_name(name);
    }
    const size_t len = line_value_length(value);
    if (len == SIZE_MAX) {
        return kb::fail(EINVAL, ": value=%s", chars::Rendered<>(value).c_str());
    }
    const Found found = find_line(store, name, name_len);
    if (found.line == nullptr) {
        return append(store, name, name_len, value, len);
    }
    size_t units = 0;
    char16_t *line = with_value(found.line, around_value(found.line, found.name, name_len), value,
                                len, &units);
    if (line == nullptr) {
        return -1;
    }
    // The new line goes in before the old one comes out, so that a list
    // that cannot take it leaves the store as it was.
    if (linkedlist_insert(store->lines, found.pos, line) != 0) {
        free(line);
        return kb::fail_up();
    }
    linkedlist_remove(store->lines, found.pos + 1);
    index_replace(store, found.name, line + (found.name - found.line));
    free(found.line);
    return 0;
}

int cfg_remove(cfg *store, const char16_t *name) {
    if (store == nullptr || name == nullptr) {
        return kb::fail(EINVAL);
    }
    const size_t name_len = line_name_length(name);
    if (name_len == 0) {
        return fail_name(name);
    }
    const Found found = find_line(store, name, name_len);
    if (found.line == nullptr) {
        return 0;
    }
    // A later line of the name becomes the one lookups find.
    const char16_t *next = next_line_named(store, found.pos, name);
    linkedlist_remove(store->lines, found.pos);
    index_replace(store, found.name, next != nullptr ? name_start(next) : nullptr);
    free(found.line);
    return 1;
}
