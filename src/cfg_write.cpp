// kitbag cfg: writing the stored lines back out.
#include <kitbag/cfg.h>

#include <cerrno>
#include <cstdio>

#include <kitbag/text.h>

#include "cfg_internal.h"
#include "file_io.h"
#include "report.h"

namespace {

// Writes the lines and their line feeds to stream, leaving what the stream
// buffers unflushed.
int write_lines(cfg *store, FILE *stream) {
    // One lock for the whole store rather than one per write.
    flockfile(stream);
    int result = 0;
    iter_state iter;
    linkedlist_iterate(store->lines, &iter);
    while (const auto *line = static_cast<const char16_t *>(linkedlist_next(store->lines, &iter))) {
        if (_fputws(line, stream) != 0) {
            result = kb::fail_up();
            break;
        }
        // The line feed is judged like every other write: a line without
        // its end is a damaged file.
        const int before = errno;
        errno = 0;
        if (putc_unlocked('\n', stream) == EOF) {
            result = kb::fail(errno != 0 ? errno : EIO);
            break;
        }
        errno = before;
    }
    const int err = errno;
    funlockfile(stream);
    errno = err;
    return result;
}

} // namespace

int cfg_write(cfg *store, FILE *stream) {
    if (store == nullptr || stream == nullptr) {
        return kb::fail(EINVAL);
    }
    if (write_lines(store, stream) != 0) {
        return -1;
    }
    // Bytes still in the stream's buffer have not reached its file: 0 must
    // mean they did, so a full disk that only the flush meets is a failure.
    const int before = errno;
    errno = 0;
    if (fflush(stream) != 0) {
        return kb::fail(errno != 0 ? errno : EIO);
    }
    errno = before;
    return 0;
}

int cfg_store(cfg *store, const char *path) {
    FILE *f = kb::open_for(store, path, "w");
    if (f == nullptr) {
        return -1;
    }
    // The close flushes, and reports a failure there with the path.
    if (write_lines(store, f) != 0) {
        const int err = errno;
        fclose(f);
        errno = err;
        return -1;
    }
    return kb::close_written(f, path);
}
