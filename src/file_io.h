// Internal: opening and closing the files behind the load and store calls
// of the modules (cfg_load, cfg_store, domnode_load, domnode_store), so that
// each reports its failures in the same way.
#ifndef KITBAG_SRC_FILE_IO_H
#define KITBAG_SRC_FILE_IO_H

#include <cstdio>

#include "report.h"

namespace kb {

// Opens path with mode ("r" or "w") for a load or store into self, in
// binary mode on every platform: a stored file has the same bytes on
// Windows as on Linux, and a load sees the file's bytes (no CR dropped, no
// 0x1A taken for the end). On Windows the path is UTF-8 (or, when it is
// not valid UTF-8, in the ANSI code page). Null, reported, when self or
// path is null (EINVAL, ": this=%p") or the open fails (its errno,
// ": <path>"; a directory that cannot be opened gives EISDIR).
FILE *open_for(const void *self, const char *path, const char *mode);

// Closes a stream that a store wrote. Bytes still buffered reach the file
// only now, so a full disk shows here: then -1 with errno (EIO when the
// close left none) reported as ": <path>". 0 on success, errno untouched.
int close_written(FILE *f, const char *path);

// The whole of a load or a store: opens path with mode ("r" or "w") for
// self, runs job(stream), and closes the stream on every path. Returns -1
// when the open fails (reported by open_for), when job fails (job has
// reported; the close keeps the errno job left) or when the close of a
// written file fails (reported by close_written); 0 otherwise, errno
// untouched.
template <class Job> int with_file(const void *self, const char *path, const char *mode, Job &&job) {
    FILE *f = open_for(self, path, mode);
    if (f == nullptr) {
        return -1;
    }
    if (job(f) != 0) {
        const ErrnoGuard keep;
        fclose(f);
        return -1;
    }
    if (mode[0] != 'w') {
        const ErrnoGuard keep;
        fclose(f); // nothing was written: the close has nothing to report
        return 0;
    }
    return close_written(f, path);
}

} // namespace kb

#endif
