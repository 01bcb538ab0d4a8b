#include "file_io.h"

#include <cerrno>
#include <cstdlib>

#ifdef _WIN32
#include <sys/stat.h>
#include <windows.h>
#endif

#include "report.h"

namespace kb {
namespace {

#ifdef _WIN32
// A path in UTF-8 is opened by its UTF-16 name, so that any file name can
// be reached; a path that is not UTF-8 is taken in the ANSI code page, as
// fopen takes it. Windows refuses to open a directory with EACCES; it is
// reported with EISDIR, as on Linux.
FILE *open_path(const char *path, const char *mode) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (n <= 0) {
        const char binary[] = {mode[0], 'b', '\0'};
        return fopen(path, binary);
    }
    // The usual path fits on the stack, so that opening needs no memory.
    wchar_t local[MAX_PATH + 1];
    wchar_t *wpath = local;
    if (n > MAX_PATH + 1) {
        wpath = static_cast<wchar_t *>(malloc(static_cast<size_t>(n) * sizeof(wchar_t)));
        if (wpath == nullptr) {
            errno = ENOMEM;
            return nullptr;
        }
    }
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wpath, n);
    const wchar_t wmode[] = {static_cast<wchar_t>(mode[0]), L'b', L'\0'};
    FILE *f = _wfopen(wpath, wmode);
    if (f == nullptr && errno == EACCES) {
        struct _stat st;
        if (_wstat(wpath, &st) == 0 && (st.st_mode & _S_IFDIR) != 0) {
            errno = EISDIR;
        }
    }
    const int err = errno;
    if (wpath != local) {
        free(wpath);
    }
    errno = err;
    return f;
}
#else
FILE *open_path(const char *path, const char *mode) {
    const char binary[] = {mode[0], 'b', '\0'};
    return fopen(path, binary);
}
#endif

} // namespace

FILE *open_for(const void *self, const char *path, const char *mode) {
    if (self == nullptr || path == nullptr) {
        return kb::fail(EINVAL, ": this=%p", self), nullptr;
    }
    FILE *f = open_path(path, mode);
    if (f == nullptr) {
        return kb::fail(errno, ": %s", path), nullptr;
    }
    return f;
}

int close_written(FILE *f, const char *path) {
    const int saved = errno;
    errno = 0;
    if (fclose(f) != 0) {
        return kb::fail(kb::io_errno(), ": %s", path);
    }
    errno = saved;
    return 0;
}

} // namespace kb
