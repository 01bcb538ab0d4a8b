// Path canonicalisation: a state machine over the source bytes that writes
// the canonical path as it goes and steps back over a component on "..".
#include "path_internal.h"

#include <cerrno>

#include "bounds.h"
#include "report.h"

namespace kb {

namespace {

enum class State { start, after_sep, in_name, after_dot, after_two_dots };

// Moves w back over the component before a removed "..", keeping the
// separator that ends the part that stays. Near the start there is nothing
// to step over: a relative path loses the "..", an absolute one stays at
// its root.
char *step_back(char *dst, char *w, char sep) {
    if (w == dst || w == dst + 1) {
        return w;
    }
    --w; // the separator before the ".."
    while (w != dst && w[-1] != sep) {
        --w;
    }
    return w;
}

} // namespace

int canonical_path(const char *src, const char *src_end, char *dst, char *dst_end, int sep) {
    if (src == nullptr || dst == nullptr) {
        return fail(EINVAL, ": src=%p,dst=%p", static_cast<const void *>(src),
                    static_cast<void *>(dst));
    }
    const char s = static_cast<char>(sep);
    State state = State::start;
    char *w = dst;
    for (;;) {
        // Every step, even one that writes nothing, needs a source byte and
        // room at the write position; so the final NUL always fits.
        if (!below(src, src_end) || !below(w, dst_end)) {
            return fail(ERANGE);
        }
        const char c = *src;
        switch (state) {
        case State::start:
            if (c == s) {
                *w++ = c; // an absolute path keeps its root
                ++src;
            }
            state = State::after_sep;
            break;
        case State::after_sep:
            if (c == '\0') {
                *w = '\0';
                return static_cast<int>(w - dst);
            }
            if (c != s) { // a repeated separator is skipped
                *w++ = c;
                state = c == '.' ? State::after_dot : State::in_name;
            }
            ++src;
            break;
        case State::in_name:
            if (c == '\0') {
                *w = '\0';
                return static_cast<int>(w - dst);
            }
            *w++ = c;
            ++src;
            if (c == s) {
                state = State::after_sep;
            }
            break;
        case State::after_dot:
            if (c == '\0' || c == s) {
                --w; // drop the "."; the byte is read again after a separator
                state = State::after_sep;
            } else {
                *w++ = c;
                ++src;
                state = c == '.' ? State::after_two_dots : State::in_name;
            }
            break;
        case State::after_two_dots:
            if (c == '\0' || c == s) {
                w = step_back(dst, w - 2, s);
                state = State::after_sep;
            } else {
                *w++ = c; // a name that begins with two dots
                ++src;
                state = State::in_name;
            }
            break;
        }
    }
}

} // namespace kb
