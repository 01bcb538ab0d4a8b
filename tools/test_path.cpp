// The tool's path canonicalisation. The results of the table agree with
// Python's os.path.normpath and with realpath -m -s (--relative-to=. for a
// relative path) but for a trailing separator, which stays here, and for a
// leading "//", which both make one separator here.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "path_internal.h"
#include "support/capture.h"

namespace {

using kbtest::line;

class Path : public kbtest::Capture {};

// Runs canonical_path over an exact-size copy of src (with its NUL) into an
// exact-size destination of cap bytes, so that AddressSanitizer sees any
// access past either end.
struct Outcome {
    int result;
    std::string out; // the NUL-terminated result, when result >= 0
};

Outcome canon(const std::string &src, size_t cap, char sep = '/') {
    char *s = static_cast<char *>(malloc(src.size() + 1));
    char *d = static_cast<char *>(malloc(cap ? cap : 1));
    memcpy(s, src.c_str(), src.size() + 1);
    memset(d, '#', cap ? cap : 1);
    Outcome r{kb::canonical_path(s, s + src.size() + 1, d, d + cap, sep), {}};
    if (r.result >= 0) {
        r.out.assign(d);
        EXPECT_EQ(r.out.size(), static_cast<size_t>(r.result));
    }
    free(s);
    free(d);
    return r;
}

struct Case {
    const char *src;
    const char *want;
};

const Case slash_cases[] = {
    {"//a///b/", "/a/b/"},
    {"a/./b", "a/b"},
    {"/a/b/../c", "/a/c"},
    {"a/b/..", "a/"},
    {"/a/..", "/"},
    {"/../a", "/a"},
    {".hidden/..x", ".hidden/..x"},
    {"a/.", "a/"},
    {"/", "/"},
    {"/..", "/"},
    {"/../../..", "/"},
    {"./a/./", "a/"},
    {"abc/def/../../ghi", "ghi"},
    {"/abc/def/../../ghi/", "/ghi/"},
    {"a/b/c/../../d/./e/..", "a/d/"},
    {"...", "..."},
    {"a/.../b", "a/.../b"},
    {"a/.b./c", "a/.b./c"},
    {"x\\..\\y", "x\\..\\y"}, // a backslash is an ordinary byte here
    // A ".." with nothing to remove stays at the top of a relative path:
    // without it the path names another file.
    {"../x", "../x"},
    {"..", ".."},
    {"../", "../"},
    {"../../a", "../../a"},
    {"x/../..", ".."},
    {"a/../../b", "../b"},
    {"../a/..", "../"},
    {"../a/../../b/./c", "../../b/c"},
    {".././..//..", "../../.."},
    {"../..x/..", "../"},
    {"..a/../..", ".."},
    // A path that reduces to nothing is the directory it starts from.
    {"a/..", "."},
    {".", "."},
    {"./", "."},
    {"././/.", "."},
    {"a/b/../../", "."},
    {"", "."},
};

TEST_F(Path, Canonicalises) {
    for (const Case &c : slash_cases) {
        SCOPED_TRACE(c.src);
        const Outcome r = canon(c.src, 64);
        EXPECT_EQ(r.result, static_cast<int>(strlen(c.want)));
        EXPECT_EQ(r.out, c.want);
    }
    EXPECT_TRUE(lines().empty());
}

TEST_F(Path, OtherSeparator) {
    const Case cases[] = {
        {"\\\\a\\\\\\b\\", "\\a\\b\\"},
        {"\\a\\b\\..\\c", "\\a\\c"},
        {"a\\.\\b", "a\\b"},
        {"..\\a", "..\\a"},
        {"a\\..", "."},
        {"a/../b", "a/../b"}, // '/' is an ordinary byte now
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.src);
        const Outcome r = canon(c.src, 64, '\\');
        EXPECT_EQ(r.out, c.want);
    }
}

TEST_F(Path, DestinationExactAndOneShort) {
    const Case cases[] = {{"//a///b/", "/a/b/"}, {"a/./b", "a/b"}, {"abc", "abc"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.src);
        const size_t need = strlen(c.want) + 1;
        EXPECT_EQ(canon(c.src, need).out, c.want);
        clear_lines();
        errno = 0;
        EXPECT_EQ(canon(c.src, need - 1).result, -1);
        EXPECT_EQ(errno, ERANGE);
        ASSERT_EQ(lines().size(), 1u);
        EXPECT_EQ(lines()[0], line(ERANGE));
    }
    // No room at all.
    EXPECT_EQ(canon("", 0).result, -1);
    EXPECT_EQ(errno, ERANGE);
}

// A "." or ".." needs room while it is read, before it is removed; the "."
// of a path that reduced to nothing needs room with its NUL.
TEST_F(Path, DotsNeedRoomOnTheWay) {
    EXPECT_EQ(canon("a/..", 4).result, -1);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(canon("a/..", 5).out, ".");
    EXPECT_EQ(canon("", 2).out, ".");
    clear_lines();
    EXPECT_EQ(canon("", 1).result, -1);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(lines(), std::vector<std::string>{line(ERANGE)});
}

TEST_F(Path, SourceWithoutNul) {
    const char src[4] = {'/', 'a', '/', 'b'};
    char dst[16];
    EXPECT_EQ(kb::canonical_path(src, src + 4, dst, dst + sizeof dst, '/'), -1);
    EXPECT_EQ(errno, ERANGE);
    errno = 0;
    EXPECT_EQ(kb::canonical_path(src, src, dst, dst + sizeof dst, '/'), -1);
    EXPECT_EQ(errno, ERANGE);
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(lines()[1], line(ERANGE));
}

TEST_F(Path, NullArguments) {
    const char src[] = "a";
    char dst[4];
    EXPECT_EQ(kb::canonical_path(nullptr, src + 2, dst, dst + 4, '/'), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(kb::canonical_path(src, src + 2, nullptr, dst + 4, '/'), -1);
    EXPECT_EQ(errno, EINVAL);
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(lines()[0], line(EINVAL, ": src=%p,dst=%p", static_cast<void *>(nullptr),
                               static_cast<void *>(dst)));
    EXPECT_EQ(lines()[1], line(EINVAL, ": src=%p,dst=%p", static_cast<const void *>(src),
                               static_cast<void *>(nullptr)));
}

} // namespace
