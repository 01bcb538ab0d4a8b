// Path canonicalisation for kitbag path: a state machine over the source
// bytes that writes the canonical path as it goes and steps back over a
// component on "..". It works on the text alone, never on a file system.
#include "path_internal.h"

#include <cerrno>

#include "bounds.h"
#include "report.h"

namespace kb {

namespace {

enum class State { start, after_sep, in_name, after_dot, after_two_dots };

// Where the write position goes on a ".." that begins at dotdot (right
// after a separator, or at dst): back over the component before it, which
// goes with the "..", keeping the separator that ends the part that stays;
// at the root of an absolute path, it stays there. Null when the ".." must
// stay: a relative path has nothing before it, or only ".." components
// that could not go either ("../x" names another file than "x").
char *parent_of(char *dst, char *dotdot, char sep) {
    if (dotdot == dst) {
        return nullptr;
    }
    if (dotdot == dst + 1) {
        return dotdot; // only the root separator is before it
    }
    char *start = dotdot - 1; // the separator before the ".."
    while (start != dst && start[-1] != sep) {
        --start;
    }
    const bool up_too = dotdot - start == 3 && start[0] == '.' && start[1] == '.';
    return up_too ? nullptr : start;
}

// Ends the path at w: a path that reduced to nothing is ".", the directory
// it started from. Returns the length, or -1 (reported) when the "." and
// its NUL do not fit.
int finish(char *dst, char *w, const char *dst_end) {
    if (w == dst) {
        if (!below(dst + 1, dst_end)) {
            return fail(ERANGE);
        }
        *w++ = '.';
    }
    *w = '\0';
    return static_cast<int>(w - dst);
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
                return finish(dst, w, dst_end);
            }
            if (c != s) { // a repeated separator is skipped
                *w++ = c;
                state = c == '.' ? State::after_dot : State::in_name;
            }
            ++src;
            break;
        case State::in_name:
            if (c == '\0') {
                return finish(dst, w, dst_end);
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
                // The byte is read again: after a ".." that stays, as the
                // end of a name, so that its separator is copied.
                char *parent = parent_of(dst, w - 2, s);
                if (parent == nullptr) {
                    state = State::in_name;
                } else {
                    w = parent;
                    state = State::after_sep;
                }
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

extern "C" int tool_canonical_path(const char *src, const char *src_end, char *dst,
                                   char *dst_end, int sep) {
    return kb::canonical_path(src, src_end, dst, dst_end, sep);
}
