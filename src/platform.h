// Internal: the few C library calls that POSIX has and Windows' C run-time
// names differently, given their POSIX names there, so that no module needs
// a platform test of its own, and the scope lock of a stream built on them.
// Include it instead of <cstdio> where a module locks a stream or reads it
// unlocked.
#ifndef KITBAG_SRC_PLATFORM_H
#define KITBAG_SRC_PLATFORM_H

#include <cstdio>

#include "report.h"

#ifdef _WIN32

// msvcrt locks a stream with a recursive critical section, as flockfile
// does. Its unlocked getc and putc are macros over the stream's buffer;
// there is no unlocked fread or ferror in msvcrt, and the locked ones are
// right (and cheap) under a lock already held.
inline void flockfile(FILE *f) { _lock_file(f); }
inline void funlockfile(FILE *f) { _unlock_file(f); }
inline int getc_unlocked(FILE *f) { return _getc_nolock(f); }
inline int putc_unlocked(int c, FILE *f) { return _putc_nolock(c, f); }
inline size_t fread_unlocked(void *p, size_t size, size_t n, FILE *f) {
    return fread(p, size, n, f);
}
inline size_t fwrite_unlocked(const void *p, size_t size, size_t n, FILE *f) {
    return fwrite(p, size, n, f);
}
inline int ferror_unlocked(FILE *f) { return ferror(f); }

#endif

namespace kb {

// Holds a stream's lock for a scope, so that a load, a row or a write takes
// one lock rather than one a character and the unlocked calls inside are
// safe; the unlock keeps errno.
class StreamLock {
  public:
    explicit StreamLock(FILE *stream) : stream_(stream) { flockfile(stream_); }
    ~StreamLock() {
        const kb::ErrnoGuard keep;
        funlockfile(stream_);
    }
    StreamLock(const StreamLock &) = delete;
    StreamLock &operator=(const StreamLock &) = delete;

  private:
    FILE *stream_;
};

} // namespace kb

#endif
