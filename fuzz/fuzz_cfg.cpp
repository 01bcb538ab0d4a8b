// Property store: the same bytes loaded as a wide string (widened, or as
// 16-bit units), from a file, and as a CGI query string; then every name of
// the walk and a name from the input looked up as text and as numbers,
// checked against a plain reading of the stored lines; then the lines
// written out and loaded again, which must give the same lines; then names
// set and removed, against the lines before.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <kitbag/cfg.h>
#include <kitbag/linkedlist.h>

#include "cfg_internal.h"
#include "fuzz_support.h"

namespace {

using Line = std::u16string;
using Lines = std::vector<Line>;

bool space(char16_t c) { return c == ' ' || (c >= 9 && c <= 13); }

Lines lines_of(cfg *s) {
    Lines out;
    iter_state it;
    linkedlist_iterate(s->lines, &it);
    while (const auto *l = static_cast<const char16_t *>(linkedlist_next(s->lines, &it))) {
        out.emplace_back(l);
    }
    return out;
}

// Where the name of a property line starts; l.size() for a blank line or a
// comment.
size_t name_start(const Line &l) {
    size_t i = 0;
    while (i < l.size() && space(l[i])) {
        ++i;
    }
    return i < l.size() && (l[i] == '#' || l[i] == '!') ? l.size() : i;
}

// The value of the first property line called name, as a lookup finds it.
bool reference_value(const Lines &lines, const Line &name, Line *value) {
    for (const Line &l : lines) {
        size_t i = name_start(l);
        if (i == l.size()) {
            continue;
        }
        size_t k = 0;
        for (;;) {
            const char16_t c = i < l.size() ? l[i] : 0;
            if (k == name.size() && (space(c) || c == '=')) {
                break;
            }
            if (k < name.size() && c == name[k] && c != 0) {
                ++k;
                ++i;
                continue;
            }
            k = SIZE_MAX;
            break;
        }
        if (k == SIZE_MAX) {
            continue;
        }
        while (i < l.size() && l[i] != '=') {
            ++i;
        }
        if (i == l.size()) {
            continue; // a stored line always has its '='; be safe
        }
        ++i;
        while (i < l.size() && space(l[i])) {
            ++i;
        }
        size_t e = l.size();
        while (e > i && space(l[e - 1])) {
            --e;
        }
        *value = l.substr(i, e - i);
        return true;
    }
    return false;
}

// The names a walk gives: one per property line.
Lines reference_names(const Lines &lines) {
    Lines names;
    for (const Line &l : lines) {
        size_t i = name_start(l);
        if (i == l.size()) {
            continue;
        }
        size_t e = i;
        while (e < l.size() && !space(l[e]) && l[e] != '=') {
            ++e;
        }
        names.push_back(l.substr(i, e - i));
    }
    return names;
}

// What cfg_get_long makes of a value: base 0, refused only when it does not
// fit 32 bits (the exact texts of the limits are taken).
bool reference_long(const Line &v, long *out) {
    std::string bytes;
    for (char16_t c : v) {
        bytes += c < 128 ? static_cast<char>(c) : '!';
    }
    const long r = strtol(bytes.c_str(), nullptr, 0); // a 64-bit long here
    *out = r;
    return r >= INT32_MIN && r <= INT32_MAX;
}

void check_lookup(cfg *s, const Lines &lines, const Line &name) {
    if (name.empty() || name.size() > 1000) {
        return;
    }
    Line want;
    const bool found = reference_value(lines, name, &want);
    std::vector<char16_t> dst(want.size() + 2, u'#');
    kbfuzz::quiet();
    int r = cfg_get_str(s, dst.data(), static_cast<int>(dst.size()), nullptr, name.c_str());
    if (!found) {
        FUZZ_CHECK(r == -1 && errno == EFAULT && dst[0] == u'#');
        r = cfg_get_str(s, dst.data(), 2, u"d", name.c_str());
        FUZZ_CHECK(r == 0 && dst[0] == u'd' && dst[1] == 0);
    } else {
        FUZZ_CHECK(r == 0 && Line(dst.data()) == want);
        // Exactly the room for the value and its NUL fits; one unit less does not.
        std::vector<char16_t> exact(want.size() + 1, u'#');
        FUZZ_CHECK(cfg_get_str(s, exact.data(), int(exact.size()), nullptr, name.c_str()) == 0);
        FUZZ_CHECK(Line(exact.data(), want.size()) == want && exact[want.size()] == 0);
        if (!want.empty()) {
            std::vector<char16_t> small(want.size(), u'#');
            FUZZ_CHECK(cfg_get_str(s, small.data(), int(small.size()), u"", name.c_str()) == -1);
            FUZZ_CHECK(errno == ERANGE && small[0] == u'#');
        }
    }
    if (name.size() < 127) {
        std::vector<char16_t> v(want.size() + 2, u'#');
        const int rv = cfg_vget_str(s, v.data(), int(v.size()), nullptr, u"%ls", name.c_str());
        FUZZ_CHECK(rv == (found ? 0 : -1) && (!found || Line(v.data()) == want));
    }

    int32_t n = 7;
    int ni = 7;
    int16_t ns = 7;
    const int rl = cfg_get_long(s, &n, -3, name.c_str());
    const int ri = cfg_get_int(s, &ni, -3, name.c_str());
    const int rs = cfg_get_short(s, &ns, -3, name.c_str());
    long ref = 0;
    if (!found || want.size() >= 16) {
        FUZZ_CHECK(rl == 0 && n == -3 && ri == 0 && ni == -3 && rs == 0 && ns == -3);
    } else if (reference_long(want, &ref)) {
        FUZZ_CHECK(rl == 0 && n == ref && ri == 0 && ni == ref);
        FUZZ_CHECK(rs == 0 && ns == static_cast<int16_t>(ref));
    } else {
        FUZZ_CHECK(rl == -1 && n == 7 && ri == -1 && ni == 7 && rs == -1 && ns == 7);
    }
}

std::string written(cfg *s, int *rc, int *err) {
    char *out = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&out, &len);
    FUZZ_CHECK(f != nullptr);
    kbfuzz::quiet();
    errno = 0;
    *rc = cfg_write(s, f);
    *err = errno;
    fclose(f);
    std::string text(out, len);
    free(out);
    return text;
}

void check_store(cfg *s, const uint8_t *name_bytes, size_t name_len) {
    const Lines lines = lines_of(s);

    iter_state it;
    cfg_iterate(s, &it);
    Lines names;
    while (const char16_t *nm = cfg_next(s, &it)) {
        names.emplace_back(nm);
    }
    FUZZ_CHECK(names == reference_names(lines));
    for (size_t i = 0; i < names.size() && i < 8; ++i) {
        check_lookup(s, lines, names[i]);
    }
    Line from_input;
    for (size_t i = 0; i < name_len; ++i) {
        from_input += static_cast<char16_t>(name_bytes[i]);
    }
    check_lookup(s, lines, from_input.substr(0, from_input.find(u'\0')));

    // Output: each line's units as bytes and a line feed, up to the first
    // unit that has no byte.
    std::string want;
    bool convertible = true, reloadable = true;
    for (const Line &l : lines) {
        for (char16_t c : l) {
            if (c > 0xFF) {
                convertible = false;
                break;
            }
            reloadable = reloadable && c != '\n';
            want += static_cast<char>(c);
        }
        if (!convertible) {
            break;
        }
        want += '\n';
    }
    int rc = 0, err = 0;
    const std::string text = written(s, &rc, &err);
    FUZZ_CHECK(text == want);
    if (!convertible) {
        FUZZ_CHECK(rc == -1 && err == EILSEQ);
        return;
    }
    FUZZ_CHECK(rc == 0);
    if (!reloadable) {
        return; // a query pair may hold a raw line feed, which a reload splits
    }
    std::u16string wide;
    for (char c : text) {
        wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    cfg *again = cfg_new();
    FUZZ_CHECK(again != nullptr);
    FUZZ_CHECK(cfg_load_str(again, wide.c_str(), wide.c_str() + wide.size() + 1) == 0);
    FUZZ_CHECK(lines_of(again) == lines);
    cfg_del(again);
}

// Whether name is one that cfg_set and cfg_remove take: a line's whole name
// (not empty, no '#', '!' or white space first, no white space or '=' after).
bool editable_name(const Line &name) {
    if (name.empty() || name[0] == '#' || name[0] == '!') {
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == 0 || space(name[i]) || (i > 0 && name[i] == '=')) {
            return false;
        }
    }
    return true;
}

// The position of the first line whose whole name is name, or lines.size().
size_t first_named(const Lines &lines, const Line &name) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t at = name_start(lines[i]);
        if (at < lines[i].size() && lines[i].compare(at, name.size(), name) == 0) {
            const size_t end = at + name.size();
            if (end < lines[i].size() && (space(lines[i][end]) || lines[i][end] == '=')) {
                return i;
            }
        }
    }
    return lines.size();
}

// cfg_set and cfg_remove of name against the lines before: one line changed,
// added or gone and every other kept, lookups giving the new state.
void check_edits(cfg *s, const Line &name, const Line &value) {
    const Lines before = lines_of(s);
    const size_t at = first_named(before, name);
    kbfuzz::quiet();
    const int rs = cfg_set(s, name.c_str(), value.c_str());
    const Lines after = lines_of(s);
    const bool value_ok = value.find(u'\n') == Line::npos &&
                          (value.empty() || (!space(value[0]) && !space(value.back())));
    if (!editable_name(name) || !value_ok) {
        FUZZ_CHECK(rs == -1 && errno == EINVAL && after == before);
        FUZZ_CHECK(cfg_remove(s, name.c_str()) == (editable_name(name) ? (at < before.size()) : -1));
        return;
    }
    FUZZ_CHECK(rs == 0);
    if (at == before.size()) {
        FUZZ_CHECK(after.size() == before.size() + 1 && after.back() == name + u"=" + value);
        FUZZ_CHECK(std::equal(before.begin(), before.end(), after.begin()));
    } else {
        FUZZ_CHECK(after.size() == before.size());
        for (size_t i = 0; i < after.size(); ++i) {
            FUZZ_CHECK(i == at || after[i] == before[i]);
        }
        // The name, the '=' and what stands before it stay.
        const size_t eq = before[at].find(u'=', name_start(before[at]) + 1);
        FUZZ_CHECK(after[at].compare(0, eq + 1, before[at], 0, eq + 1) == 0);
    }
    Line got;
    FUZZ_CHECK(reference_value(after, name, &got) && got == value);
    check_lookup(s, after, name);

    const Lines kept = lines_of(s);
    const size_t first = first_named(kept, name);
    FUZZ_CHECK(cfg_remove(s, name.c_str()) == 1);
    Lines want = kept;
    want.erase(want.begin() + static_cast<ptrdiff_t>(first));
    FUZZ_CHECK(lines_of(s) == want);
    check_lookup(s, want, name);
}

// The lines of a text as the loaders cut it, up to its first NUL.
Lines split(const std::u16string &t) {
    Lines out;
    size_t p = 0;
    while (p < t.size() && t[p] != 0) {
        size_t e = p;
        while (e < t.size() && t[e] != 0 && t[e] != '\n') {
            ++e;
        }
        out.push_back(t.substr(p, e - p));
        if (e == t.size() || t[e] == 0) {
            break;
        }
        p = e + 1;
    }
    return out;
}

bool prefix_of(const Lines &a, const Lines &b) {
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

int memfd = -1;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kbfuzz::Input in{data, size};
    const uint8_t mode = in.byte();
    size_t name_len = 0;
    const uint8_t *name = in.take(in.byte() & 15, &name_len);
    const size_t n = in.size;
    const uint8_t *text = in.data;

    // The text as 16-bit units: each byte widened, or (mode bit 0) byte pairs.
    std::u16string wide;
    if ((mode & 1) == 0) {
        for (size_t i = 0; i < n; ++i) {
            wide += static_cast<char16_t>(text[i]);
        }
    } else {
        for (size_t i = 0; i + 1 < n; i += 2) {
            wide += static_cast<char16_t>(text[i] | (text[i + 1] << 8));
        }
    }
    // Exactly sized; mode bit 1 leaves the NUL out, so that no terminator
    // lies below the end.
    const bool terminated = (mode & 2) == 0;
    const size_t units = wide.size() + (terminated ? 1 : 0);
    char16_t *src = static_cast<char16_t *>(malloc(units * sizeof(char16_t)));
    memcpy(src, wide.data(), wide.size() * sizeof(char16_t));
    if (terminated) {
        src[wide.size()] = 0;
    }

    cfg *s = cfg_new();
    FUZZ_CHECK(s != nullptr);
    kbfuzz::quiet();
    const int rs = cfg_load_str(s, src, src + units);
    const int rs_err = errno;
    const Lines str_lines = lines_of(s);
    const Lines want = split(wide);
    if (rs == 0) {
        FUZZ_CHECK(terminated || wide.find(u'\0') != Line::npos);
        FUZZ_CHECK(str_lines == want);
    } else {
        FUZZ_CHECK(rs_err == EINVAL);
        FUZZ_CHECK(str_lines.empty() || (!terminated && prefix_of(str_lines, want)));
    }
    check_store(s, name, name_len);
    // Edits by the names of the walk and by the input's name, with the
    // input's name as the value too.
    {
        Line from_input;
        for (size_t i = 0; i < name_len; ++i) {
            from_input += static_cast<char16_t>(name[i]);
        }
        from_input = from_input.substr(0, from_input.find(u'\0'));
        Lines names = reference_names(lines_of(s));
        names.resize(names.size() < 4 ? names.size() : 4);
        names.push_back(from_input);
        for (const Line &nm : names) {
            check_edits(s, nm, from_input);
        }
    }
    cfg_del(s);

    // The same bytes from a file.
    if (memfd < 0) {
        memfd = memfd_create("kitbag-fuzz-cfg", 0);
        FUZZ_CHECK(memfd >= 0);
    }
    FUZZ_CHECK(ftruncate(memfd, 0) == 0);
    FUZZ_CHECK(n == 0 || pwrite(memfd, text, n, 0) == static_cast<ssize_t>(n));
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", memfd);
    s = cfg_new();
    kbfuzz::quiet();
    const int rf = cfg_load(s, path);
    const int rf_err = errno;
    const Lines file_lines = lines_of(s);
    const bool plain = memchr(text, 0, n) == nullptr; // widened, no NUL: the same lines as the string
    std::u16string bytes;
    for (size_t i = 0; i < n; ++i) {
        bytes += static_cast<char16_t>(text[i]);
    }
    const Lines byte_lines = split(bytes);
    if (rf == 0) {
        FUZZ_CHECK(file_lines == byte_lines);
    } else {
        FUZZ_CHECK(rf_err == EINVAL);
        FUZZ_CHECK(rf_err != EINVAL || file_lines.empty());
        FUZZ_CHECK(prefix_of(file_lines, byte_lines));
    }
    if (plain && (mode & 3) == 0) {
        FUZZ_CHECK(rf == rs && file_lines == str_lines);
    }
    check_store(s, name, name_len);
    cfg_del(s);

    // The same units as a query string.
    std::u16string query = wide.substr(0, wide.find(u'\0'));
    s = cfg_new();
    kbfuzz::quiet();
    const int rq = cfg_load_cgi_query_string(s, query.c_str());
    const int rq_err = errno;
    const Lines pairs = lines_of(s);
    FUZZ_CHECK(rq == 0 || rq_err == EINVAL || rq_err == E2BIG);
    std::u16string joined;
    for (const Line &p : pairs) {
        FUZZ_CHECK(p.find(u'=') != Line::npos && p.find(u'&') == Line::npos);
        joined += p;
        joined += u'&';
    }
    FUZZ_CHECK(query.compare(0, joined.size(), joined) == 0 ||
               (joined.size() == query.size() + 1 && joined.compare(0, query.size(), query) == 0));
    check_store(s, name, name_len);
    cfg_del(s);
    free(src);
    return 0;
}
