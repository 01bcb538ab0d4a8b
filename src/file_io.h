// Internal: opening and closing the files behind the load and store calls
// of the modules (cfg_load, cfg_store, domnode_load, domnode_store), so that
// each reports its failures in the same way.
#ifndef KITBAG_SRC_FILE_IO_H
#define KITBAG_SRC_FILE_IO_H

#include <cstdio>

namespace kb {

// Opens path with mode for a load or store into self. Null, reported, when
// self or path is null (EINVAL, ": this=%p") or the open fails (its errno,
// ": <path>").
FILE *open_for(const void *self, const char *path, const char *mode);

// Closes a stream that a store wrote. Bytes still buffered reach the file
// only now, so a full disk shows here: then -1 with errno (EIO when the
// close left none) reported as ": <path>". 0 on success, errno untouched.
int close_written(FILE *f, const char *path);

} // namespace kb

#endif
