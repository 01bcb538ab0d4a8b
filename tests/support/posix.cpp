// The two forms of support/posix.h.
#include "support/posix.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace kbtest {

// Tries up to 100 random names, such as prefix_48213377, and returns the first directory it
// creates itself.
std::string make_temp_dir(const char *prefix) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) {
        return "";
    }
    std::random_device seed;
    std::mt19937 gen(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path dir =
            base / (std::string(prefix) + "_" + std::to_string(gen() % 100000000u));
        // False both when the name is already taken and on an error, so an existing directory is
        // never handed out; either way the next name is tried.
        if (std::filesystem::create_directory(dir, ec)) {
            // Forward slashes serve on both; the tests join names with '/'.
            return dir.generic_string();
        }
    }
    return "";
}

#ifdef _WIN32

namespace {

// A file in the temporary directory that the C run-time deletes when the
// stream closes.
FILE *scratch_file() {
    wchar_t dir[MAX_PATH + 1], name[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    if (n == 0 || n > MAX_PATH || GetTempFileNameW(dir, L"kbt", 0, name) == 0) {
        errno = EACCES;
        return nullptr;
    }
    // GetTempFileNameW has already created the file; the D flag ties its removal to fclose, so a
    // stream left open leaves the file behind.
    return _wfopen(name, L"w+bTD");
}

} // namespace

FILE *open_bytes(const void *buf, size_t size) {
    FILE *f = scratch_file();
    if (f != nullptr &&
        (fwrite(buf, 1, size, f) != size || fflush(f) != 0 || fseek(f, 0, SEEK_SET) != 0)) {
        fclose(f);
        // Set after fclose, which may change errno itself.
        errno = EIO;
        return nullptr;
    }
    return f;
}

MemoryOut::MemoryOut() : f_(scratch_file()) {}

std::string MemoryOut::take() {
    const int err = errno; // what the write under test left; closing may change it
    std::string out;
    if (f_ == nullptr) {
        return out;
    }
    fflush(f_);
    const long len = ftell(f_);
    if (len > 0 && fseek(f_, 0, SEEK_SET) == 0) {
        out.resize(static_cast<size_t>(len));
        // Trims the string to the bytes actually read if fread comes up short.
        out.resize(fread(out.data(), 1, out.size(), f_));
    }
    fclose(f_);
    // Keeps the destructor from closing the stream again; a second take() gives "".
    f_ = nullptr;
    errno = err;
    return out;
}

MemoryOut::~MemoryOut() {
    if (f_ != nullptr) {
        fclose(f_);
    }
}

FILE *open_broken_pipe() {
    int fds[2];
    if (_pipe(fds, 4096, _O_BINARY) != 0) {
        return nullptr;
    }
    _close(fds[0]);
    FILE *f = _fdopen(fds[1], "wb");
    if (f == nullptr) {
        // Once _fdopen succeeds the stream owns the descriptor, so it is closed here only on
        // failure.
        _close(fds[1]);
    }
    return f;
}

void *reserve(size_t bytes, size_t touched) {
    void *p = VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
    if (p != nullptr && VirtualAlloc(p, touched, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
        VirtualFree(p, 0, MEM_RELEASE);
        return nullptr;
    }
    return p;
}

// MEM_RELEASE demands a size of 0 and frees the whole reservation, hence the ignored parameter.
void unreserve(void *p, size_t) { VirtualFree(p, 0, MEM_RELEASE); }

void set_env(const char *name, const char *value) { _putenv_s(name, value); }
// An empty value removes the variable in the Windows run-time, so set_env with "" does the same
// there.
void unset_env(const char *name) { _putenv_s(name, ""); }

#else

FILE *open_bytes(const void *buf, size_t size) {
    return fmemopen(const_cast<void *>(buf), size, "r");
}

MemoryOut::MemoryOut() : f_(open_memstream(&buf_, &len_)) {}

std::string MemoryOut::take() {
    const int err = errno; // what the write under test left; closing may change it
    std::string out;
    if (f_ != nullptr) {
        // open_memstream brings buf_ and len_ up to date only on a flush or close, so this must
        // precede reading them.
        fclose(f_);
        f_ = nullptr;
        out.assign(buf_ != nullptr ? buf_ : "", len_);
    }
    free(buf_);
    buf_ = nullptr;
    errno = err;
    return out;
}

MemoryOut::~MemoryOut() {
    if (f_ != nullptr) {
        fclose(f_);
    }
    free(buf_);
}

void *reserve(size_t bytes, size_t) {
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    // mmap signals failure with MAP_FAILED, which is not null.
    return p == MAP_FAILED ? nullptr : p;
}

void unreserve(void *p, size_t bytes) { munmap(p, bytes); }

void set_env(const char *name, const char *value) { setenv(name, value, 1); }
void unset_env(const char *name) { unsetenv(name); }

#endif

} // namespace kbtest
