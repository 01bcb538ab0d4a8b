// kitbag cfg: writing the stored lines back out.
#include <kitbag/cfg.h>

#include <cerrno>
#include <cstdio>

#include <kitbag/text.h>

#include "cfg_internal.h"
#include "file_io.h"
#include "report.h"

namespace {

// Runs a stdio call whose failure may leave errno unset (call returns
// false on failure). A failure is reported with the call's errno, or EIO
// when it left none; success leaves errno as it was.
template <class Call> bool stdio_ok(Call call) {
    const int before = errno;
    errno = 0;
    if (!call()) {
        kb::fail(kb::io_errno());
        return false;
    }
    errno = before;
    return true;
}

// Writes the lines and their line feeds to stream, leaving what the stream
// buffers unflushed.
int write_lines(cfg *store, FILE *stream) {
    const kb::StreamLock lock(stream); // one lock, not one a write
    iter_state iter;
    linkedlist_iterate(store->lines, &iter);
    while (const auto *line = static_cast<const char16_t *>(linkedlist_next(store->lines, &iter))) {
        if (_fputws(line, stream) != 0) {
            return kb::fail_up();
        }
        // The line feed is judged like every other write: a line without
        // its end is a damaged file.
        if (!stdio_ok([&] { return putc_unlocked('\n', stream) != EOF; })) {
            return -1;
        }
    }
    return 0;
}

} // namespace

int cfg_write(cfg *store, FILE *stream) {
    if (store == nullptr || stream == nullptr) {
        return kb::fail(EINVAL);
    }
    // Bytes still in the stream's buffer have not reached its file: 0 must
    // mean they did, so a full disk that only the flush meets is a failure.
    if (write_lines(store, stream) != 0 || !stdio_ok([&] { return fflush(stream) == 0; })) {
        return -1;
    }
    return 0;
}

int cfg_store(cfg *store, const char *path) {
    // The close flushes, and reports a failure there with the path.
    return kb::with_file(store, path, "w", [&](FILE *f) { return write_lines(store, f); });
}
