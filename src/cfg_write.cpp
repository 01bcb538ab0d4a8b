// kitbag cfg: writing the stored lines back out.
#include <kitbag/cfg.h>

#include <cerrno>
#include <cstdio>

#include <kitbag/text.h>

#include "cfg_internal.h"
#include "report.h"

int cfg_write(cfg *store, FILE *stream) {
    if (store == nullptr || stream == nullptr) {
        return kb::fail(EINVAL);
    }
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

int cfg_store(cfg *store, const char *path) {
    if (store == nullptr || path == nullptr) {
        return kb::fail(EINVAL, ": this=%p", static_cast<void *>(store));
    }
    FILE *f = fopen(path, "w");
    if (f == nullptr) {
        return kb::fail(errno, ": %s", path);
    }
    if (cfg_write(store, f) != 0) {
        const int err = errno;
        fclose(f);
        errno = err;
        return -1;
    }
    // Buffered bytes reach the file only now; a full disk shows here.
    errno = 0;
    if (fclose(f) != 0) {
        return kb::fail(errno != 0 ? errno : EIO, ": %s", path);
    }
    return 0;
}
