// What the tests take from POSIX, in one place, with the Windows form of
// each: scratch directories, streams over memory, the environment. Where
// Windows has no form of a case at all (a stream whose reads fail at a
// chosen byte, a device that is always full), kbtest::skip_reason names
// why, for GTEST_SKIP.
#ifndef KITBAG_TESTS_SUPPORT_POSIX_H
#define KITBAG_TESTS_SUPPORT_POSIX_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace kbtest {

// A new empty directory under the system's temporary directory, its name
// beginning with prefix; "" when none can be made.
std::string make_temp_dir(const char *prefix);

// A stream that reads the size bytes at buf (as fmemopen(buf, size, "r")),
// or null with errno. The bytes are copied on Windows, read in place here.
FILE *open_bytes(const void *buf, size_t size);

// A stream that collects what is written to it (as open_memstream):
// take() closes it and gives the bytes.
class MemoryOut {
  public:
    MemoryOut();
    ~MemoryOut();
    MemoryOut(const MemoryOut &) = delete;
    MemoryOut &operator=(const MemoryOut &) = delete;
    FILE *stream() const { return f_; }
    std::string take();

  private:
    FILE *f_ = nullptr;
    char *buf_ = nullptr;
    size_t len_ = 0;
};

// Address space of `bytes` bytes, zero-filled, that takes no memory until
// written (mmap MAP_NORESERVE; VirtualAlloc MEM_RESERVE, where only the
// first `touched` bytes may be read or written). Null when there is no room.
void *reserve(size_t bytes, size_t touched);
void unreserve(void *p, size_t bytes);

#ifdef _WIN32
// A stream on a pipe whose reader has gone: every write that reaches the
// pipe fails (EINVAL from msvcrt). Windows' form of a failing output; on
// Linux such a write raises SIGPIPE, and /dev/full serves instead.
FILE *open_broken_pipe();
#endif

// setenv(name, value, 1) and unsetenv(name).
void set_env(const char *name, const char *value);
void unset_env(const char *name);

// The device that discards what is written and reads as empty.
#ifdef _WIN32
constexpr const char *kNullDevice = "NUL";
#else
constexpr const char *kNullDevice = "/dev/null";
#endif

// Why a kind of case cannot be expressed on Windows.
constexpr const char *kNoFaultStreams =
    "msvcrt has no custom streams (fopencookie): a read or write that fails at a chosen byte "
    "cannot be made";
constexpr const char *kNoReadErrorOnWriteOnly =
    "msvcrt reads a stream opened only for writing as empty, without an error";
constexpr const char *kNoFullDevice =
    "Windows has no device that is always full (/dev/full): NUL takes every write";

} // namespace kbtest

// Skips the rest of a test on Windows, saying why (one of the reasons
// above); nothing elsewhere.
#ifdef _WIN32
#define KBTEST_SKIP_ON_WINDOWS(why) GTEST_SKIP() << (why)
#else
#define KBTEST_SKIP_ON_WINDOWS(why) static_cast<void>(0)
#endif

#endif
