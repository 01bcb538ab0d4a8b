// kitbag cfg: the property store record, the line check and the loaders.
#include <kitbag/cfg.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "cfg_internal.h"
#include "alloc.h"
#include "chars.h"
#include "file_io.h"
#include "report.h"

namespace chars = kb::chars;

namespace kb::cfgi {

namespace {


// The line check's walk: leading white space, then a blank line, a
// comment, or a name (its first unit may be '=') with optional white space
// and an '=' after it. With kWhole the caller has measured the line, so its
// first NUL is the one at end - 1: the rest of a comment or property line
// then needs no scan for it. Each stretch is its own loop rather than a
// state a unit, which matters on a large file.
template <bool kWhole> int check_line(const char16_t *line, const char16_t *end) {
    // A measured line's NUL stops every loop before end does.
    const auto below = [end](const char16_t *p) { return kWhole || p < end; };
    const char16_t *p = line;
    while (below(p) && chars::is_space(*p)) {
        ++p;
    }
    if (p == end) {
        return kb::fail(E2BIG);
    }
    if (*p == 0) {
        return 1; // blank
    }
    if (*p != u'#' && *p != u'!') {
        ++p; // the name's first unit, whatever it is
        while (below(p) && !ends_name(*p)) {
            ++p;
        }
        while (below(p) && chars::is_space(*p)) {
            ++p;
        }
        if (p == end) {
            return kb::fail(E2BIG);
        }
        if (*p != u'=') {
            return kb::fail(EINVAL); // a NUL included: no '=' follows
        }
    }
    if constexpr (kWhole) {
        return 0;
    }
    // The rest is the value or the comment: only its NUL matters.
    for (++p; p < end; ++p) {
        if (*p == 0) {
            return 0;
        }
    }
    return kb::fail(E2BIG);
}

} // namespace

int validate_line(const char16_t *line, const char16_t *end) { return check_line<false>(line, end); }

int validate_whole(const char16_t *line, size_t len) { return check_line<true>(line, line + len + 1); }

LineBuffer::~LineBuffer() {
    if (data_ != local_) {
        free(data_);
    }
}

bool LineBuffer::grow() {
    if (cap_ > SIZE_MAX / 2) {
        errno = ENOMEM;
        return false;
    }
    const size_t cap = cap_ * 2;
    char16_t *bigger = data_ == local_ ? kb::alloc_array<char16_t>(cap)
                                       : kb::realloc_array(data_, cap);
    if (bigger == nullptr) {
        return false;
    }
    if (data_ == local_) {
        memcpy(bigger, local_, sizeof local_);
    }
    data_ = bigger;
    cap_ = cap;
    return true;
}

LineReader::LineReader(FILE *stream) : stream_(stream) {
    setvbuf(stream_, nullptr, _IONBF, 0);
    memset(block_ + kBlock, 0, kStep);
}

ptrdiff_t LineReader::read_line(LineBuffer &buf) {
    size_t n = 0;       // units stored
    bool begun = false; // whether the line has a byte (or its line feed)
    nul_ = false;
    for (;;) {
        if (pos_ == len_) {
            if (!ended_) {
                len_ = fread_unlocked(block_, 1, kBlock, stream_);
                pos_ = 0;
                ended_ = len_ < kBlock;
            }
            if (pos_ == len_) {
                // A read error inside the line fails as one before it
                // would: the line may be incomplete, and storing it would
                // hide the error.
                if (ferror_unlocked(stream_)) {
                    return -1;
                }
                if (!begun) {
                    return 0;
                }
                break;
            }
        }
        begun = true;
        const unsigned char *from = block_ + pos_;
        const size_t left = len_ - pos_;
        const auto *nl = static_cast<const unsigned char *>(memchr(from, '\n', left));
        const size_t take = nl != nullptr ? static_cast<size_t>(nl - from) : left;
        nul_ = nul_ || memchr(from, 0, take) != nullptr;
        // Widened kStep units at a time: the last step may read past the
        // line into the block's padding and write past it into the
        // buffer's room, where the NUL or the next bytes go.
        const size_t steps = (take + kStep - 1) / kStep * kStep;
        while (buf.capacity() - 1 - n < steps) {
            if (!buf.grow()) {
                return kb::fail(errno);
            }
        }
        char16_t *to = buf.data() + n;
        for (size_t i = 0; i < steps; i += kStep) {
            for (size_t k = 0; k < kStep; ++k) {
                to[i + k] = from[i + k];
            }
        }
        n += take;
        pos_ += take;
        if (nl != nullptr) {
            ++pos_; // the line feed is consumed
            break;
        }
    }
    buf.data()[n] = 0;
    return static_cast<ptrdiff_t>(n + 1);
}

} // namespace kb::cfgi

namespace kb::cfgi {

bool take_line(cfg *store, char16_t *line, size_t len) {
    if (validate_whole(line, len) >= 0 && linkedlist_add(store->lines, line) == 0) {
        index_add(store, line);
        return true;
    }
    const kb::ErrnoGuard keep;
    free(line);
    return false;
}

} // namespace kb::cfgi

using namespace kb::cfgi;

namespace {

// Empties the store after a line that could not be taken, keeping errno.
int clear_failed(cfg *store) {
    const kb::ErrnoGuard keep;
    index_drop(store);
    linkedlist_clear(store->lines, free);
    return -1;
}

// take_line of an exact copy of line; a copy that cannot be made is passed
// on.
bool take_copy(cfg *store, const char16_t *line, size_t len) {
    char16_t *copy = chars::dup_units(line, len);
    if (copy == nullptr) {
        kb::fail(errno);
        return false;
    }
    return take_line(store, copy, len);
}

} // namespace

cfg *cfg_new(void) {
    auto *store = static_cast<cfg *>(calloc(1, sizeof(cfg)));
    if (store == nullptr) {
        return kb::fail(errno), nullptr;
    }
    store->lines = linkedlist_new(0);
    if (store->lines == nullptr) {
        {
            const kb::ErrnoGuard keep;
            cfg_del(store);
        }
        // The list has reported. Here, unlike the other passes in this
        // module, the store's contract is a second line with the code (as
        // pool_new's is), not fail_up's empty line: callers and tests see
        // two "Cannot allocate memory" lines for a list that failed.
        return kb::fail(errno), nullptr;
    }
    return store;
}

void cfg_del(cfg *store) {
    if (store == nullptr) {
        return;
    }
    index_drop(store);
    linkedlist_del(store->lines, free);
    free(store->name_buf);
    free(store);
}

int cfg_load(cfg *store, const char *path) {
    return kb::with_file(store, path, "r", [&](FILE *f) {
        const kb::StreamLock lock(f);
        LineReader reader(f);
        LineBuffer buf;
        for (int n = 1;; ++n) {
            const ptrdiff_t r = reader.read_line(buf);
            if (r < 0) {
                return kb::fail_up();
            }
            if (r == 0) {
                return 0;
            }
            // A NUL byte would end the stored line early and silently drop
            // the rest of it; such a line is refused instead.
            const bool has_nul = reader.had_nul();
            if (has_nul) {
                kb::fail(EINVAL);
            }
            if (has_nul || !take_copy(store, buf.data(), static_cast<size_t>(r - 1))) {
                kb::fail_up("%s: line %d", path, n);
                return clear_failed(store);
            }
        }
    });
}

int cfg_load_str(cfg *store, const char16_t *src, const char16_t *src_end) {
    if (store == nullptr || src == nullptr || src_end == nullptr) {
        return kb::fail(EINVAL, ": this=%p", static_cast<void *>(store));
    }
    const char16_t *p = src;
    for (int n = 1;; ++n) {
        const char16_t *e = p;
        while (e < src_end && *e != 0 && *e != u'\n') {
            ++e;
        }
        // A line that runs into src_end has no terminator in range: it is
        // neither checked nor stored, and the lines before it stay.
        if (e >= src_end) {
            return kb::fail(EINVAL, ": src_end=%p,line=%d", static_cast<const void *>(src_end), n);
        }
        if (e == p && *e == 0) {
            return 0;
        }
        // The line's terminator lies below src_end, so the copy reads
        // only the text.
        const size_t len = static_cast<size_t>(e - p);
        char16_t *copy = chars::dup_units(p, len);
        if (copy == nullptr) {
            return kb::fail(errno);
        }
        if (!take_line(store, copy, len)) {
            kb::fail_up("line %d", n);
            return clear_failed(store);
        }
        if (*e == 0) {
            return 0;
        }
        p = e + 1;
    }
}

int cfg_load_env(cfg *store) {
    if (store == nullptr) {
        return kb::fail(EINVAL);
    }
    for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const size_t k = chars::widen_all(nullptr, *entry, 0);
        if (k == static_cast<size_t>(-1)) {
            return kb::fail(errno);
        }
        char16_t *line = kb::alloc_array<char16_t>(k + 1);
        if (line == nullptr) {
            return kb::fail(errno);
        }
        chars::widen_all(line, *entry, k + 1);
        if (!take_line(store, line, k)) {
            kb::fail_up("%s", *entry);
            return clear_failed(store);
        }
    }
    return 0;
}

namespace {

enum class Cgi { pair_start, name, value };

// The bytes a text of len units renders to (six for a unit above 0xFF).
size_t rendered_size(const char16_t *text, size_t len) {
    size_t n = 0;
    for (size_t i = 0; i < len; ++i) {
        n += text[i] < 0x100 ? 1 : 6;
    }
    return n;
}

// Reports a pair (len units of the query) that was not stored, after the
// lower report: the pair text goes to the handler whole, not cut to a
// report line. A short text renders on the stack, a long one (up to
// kPairUnits - 1 units, 48 KiB rendered) on the heap; only when that
// cannot be had is the text cut to what the stack holds.
[[gnu::noinline]] int fail_pair(const char16_t *pair, size_t len) {
    const kb::ErrnoGuard keep;
    char small[512];
    char *text = small;
    size_t cap = sizeof small;
    const size_t need = rendered_size(pair, len) + 1;
    if (need > cap) {
        if (char *big = kb::alloc_array<char>(need)) {
            text = big;
            cap = need;
        }
    }
    chars::render(text, cap, pair, len);
    kb::fail_up_text(text);
    if (text != small) {
        free(text);
    }
    return -1;
}

[[gnu::noinline]] int fail_query(const char16_t *rest) {
    return kb::fail(EINVAL, ": %s", chars::Rendered<>(rest).c_str());
}

} // namespace

int cfg_load_cgi_query_string(cfg *store, const char16_t *query) {
    if (store == nullptr || query == nullptr) {
        return kb::fail(EINVAL);
    }
    // A pair is copied straight from the query: from the unit that begins
    // it up to the '&' or NUL that ends it.
    const char16_t *pair = query;
    Cgi state = Cgi::pair_start;
    for (const char16_t *p = query;; ++p) {
        const char16_t c = *p;
        switch (state) {
        case Cgi::pair_start:
            if (c == 0) {
                return 0;
            }
            if (c == u'&' || c == u'=' || !chars::is_print(c)) {
                return fail_query(p);
            }
            pair = p;
            state = Cgi::name;
            break;
        case Cgi::name:
            if (c == 0) {
                return 0; // a trailing name without a value is dropped
            }
            if (c == u'&') {
                return fail_query(p);
            }
            if (c == u'=') {
                state = Cgi::value;
            }
            break;
        case Cgi::value:
            if (c == u'&' || c == 0) {
                const auto len = static_cast<size_t>(p - pair);
                if (!take_copy(store, pair, len)) {
                    return fail_pair(pair, len);
                }
                if (c == 0) {
                    return 0;
                }
                state = Cgi::pair_start;
                continue;
            }
            if (c == u'=') {
                return fail_query(p);
            }
            break;
        }
        // A pair of kPairUnits units or more is refused, as a line too
        // long for the check was, with the part gathered before.
        if (static_cast<size_t>(p - pair) == kPairUnits - 1) {
            kb::fail(E2BIG);
            return fail_pair(pair, kPairUnits - 1);
        }
    }
}
