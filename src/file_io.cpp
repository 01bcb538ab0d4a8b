/*
 * Wraps fopen and fclose so that a failure of either is reported with the path.
 */
#include "file_io.h"

#include <cerrno>

#include "report.h"

namespace kb {

FILE *open_for(const void *self, const char *path, const char *mode) {
    if (self == nullptr || path == nullptr) {
        return kb::fail(EINVAL, ": this=%p", self), nullptr;
    }
    FILE *f = fopen(path, mode);
    if (f == nullptr) {
        return kb::fail(errno, ": %s", path), nullptr;
    }
    return f;
}

int close_written(FILE *f, const char *path) {
    const int saved = errno;
    // Without this reset, an older errno would hide the EIO fallback when fclose fails without
    // setting one.
    errno = 0;
    if (fclose(f) != 0) {
        return kb::fail(errno != 0 ? errno : EIO, ": %s", path);
    }
    errno = saved;
    return 0;
}

} // namespace kb
