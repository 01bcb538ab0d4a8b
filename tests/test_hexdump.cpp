// Hex dumps into streams and buffers, and the escaped rendering mbstoax.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kitbag/hexdump.h>

#include "hexdump_internal.h"
#include "support/capture.h"
#include "support/posix.h"

namespace {


// The dump text built the plain way, one printf conversion at a time.
std::string reference_dump(const unsigned char *src, size_t nbytes, size_t per_line) {
    std::string out;
    char piece[32];
    for (size_t off = 0; off < nbytes; off += per_line) {
        std::snprintf(piece, sizeof piece, "%05zx: ", off);
        out += piece;
        for (size_t i = 0; i < per_line; ++i) {
            if (off + i < nbytes) {
                std::snprintf(piece, sizeof piece, " %02x", src[off + i]);
                out += piece;
            } else {
                out += "   ";
            }
        }
        out += "  |";
        for (size_t i = 0; i < per_line; ++i) {
            if (off + i < nbytes) {
                const unsigned char b = src[off + i];
                out += b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '.';
            } else {
                out += ' ';
            }
        }
        out += "|\n";
    }
    return out;
}

// Everything hexdump writes, read back from a temporary file.
struct Dumped {
    int rc;
    std::string text;
};

Dumped dump_to_file(const void *src, size_t nbytes, size_t per_line) {
    FILE *f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    Dumped d{hexdump(f, src, nbytes, per_line), {}};
    std::rewind(f);
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        d.text.append(buf, n);
    }
    std::fclose(f);
    return d;
}

std::string sdump(const void *src, size_t nbytes, size_t per_line, size_t cap, int *rc = nullptr) {
    std::vector<char> buf(cap + 1, '#');
    const int n = shexdump(src, nbytes, per_line, buf.data(), buf.data() + cap);
    if (rc != nullptr) {
        *rc = n;
    }
    EXPECT_EQ(buf[cap], '#') << "stored past dst_end";
    return cap == 0 ? std::string(buf.data(), 0) : std::string(buf.data());
}

class Hexdump : public kbtest::Capture {};

TEST_F(Hexdump, ShortLineHasBlankPositions) {
    const unsigned char bytes[] = {0x48, 0x69, 0x21, 0x0A};
    const std::string want = "00000:  48 69 21 0a" + std::string(12, ' ') + "  |Hi!.    |\n";
    const Dumped d = dump_to_file(bytes, 4, 8);
    EXPECT_EQ(d.rc, 0);
    EXPECT_EQ(d.text, want);
    int n = -1;
    EXPECT_EQ(sdump(bytes, 4, 8, 256, &n), want);
    EXPECT_EQ(n, static_cast<int>(want.size()));
}

TEST_F(Hexdump, FullLineThenOneMoreByte) {
    const unsigned char bytes[] = "0123456789abcdefX";
    EXPECT_EQ(dump_to_file(bytes, 16, 16).text,
              "00000:  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  |0123456789abcdef|\n");
    EXPECT_EQ(dump_to_file(bytes, 17, 16).text,
              "00000:  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  |0123456789abcdef|\n"
              "00010:  58" + std::string(15 * 3, ' ') + "  |X" + std::string(15, ' ') + "|\n");
}

TEST_F(Hexdump, TextColumnShowsOnlyPrintableBytes) {
    const unsigned char bytes[] = {0x09, 0x7F, 0x80, 0xFF, 0x20, 0x1F, 0x7E, 0x00};
    EXPECT_EQ(dump_to_file(bytes, 8, 8).text, "00000:  09 7f 80 ff 20 1f 7e 00  |.... .~.|\n");
}

TEST_F(Hexdump, EmptyBlockWritesNothing) {
    const unsigned char byte = 0x41;
    const Dumped d = dump_to_file(&byte, 0, 16);
    EXPECT_EQ(d.rc, 0);
    EXPECT_EQ(d.text, "");
    int n = -1;
    EXPECT_EQ(sdump(&byte, 0, 16, 8, &n), "");
    EXPECT_EQ(n, 0);
}

TEST_F(Hexdump, AgreesWithThePlainRenderingOverManyShapes) {
    std::vector<unsigned char> block(1000);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<unsigned char>(i * 7 + (i >> 3));
    }
    const size_t sizes[] = {1, 2, 15, 16, 17, 255, 256, 1000};
    const size_t widths[] = {1, 3, 8, 16, 17, 32, 999, 1000, 1001, 5000};
    for (size_t nbytes : sizes) {
        for (size_t per_line : widths) {
            SCOPED_TRACE(testing::Message() << "nbytes=" << nbytes << " per_line=" << per_line);
            const std::string want = reference_dump(block.data(), nbytes, per_line);
            const Dumped d = dump_to_file(block.data(), nbytes, per_line);
            EXPECT_EQ(d.rc, 0);
            EXPECT_EQ(d.text, want);
            int n = -1;
            EXPECT_EQ(sdump(block.data(), nbytes, per_line, want.size() + 1, &n), want);
            EXPECT_EQ(n, static_cast<int>(want.size()));
        }
    }
}

TEST_F(Hexdump, OffsetsGrowPastFiveDigits) {
    std::vector<unsigned char> block(0x100001, 0x41);
    const std::string text = dump_to_file(block.data(), block.size(), 0x8000).text;
    EXPECT_NE(text.find("\nf8000:  41 41"), std::string::npos);
    EXPECT_NE(text.find("\n100000:  41" + std::string(3 * (0x8000 - 1), ' ') + "  |A"),
              std::string::npos);
    EXPECT_EQ(text, reference_dump(block.data(), block.size(), 0x8000));
}

TEST_F(Hexdump, BufferCutsTheTextAndAlwaysTerminates) {
    const unsigned char bytes[] = "Hello, world";
    const std::string full = reference_dump(bytes, 12, 5);
    // dst_end equal to dst: nothing is written.
    char untouched = '#';
    EXPECT_EQ(shexdump(bytes, 12, 5, &untouched, &untouched), 0);
    EXPECT_EQ(untouched, '#');
    char before[2] = {'#', '#'};
    EXPECT_EQ(shexdump(bytes, 12, 5, before + 1, before), 0);
    EXPECT_EQ(before[0], '#');
    EXPECT_EQ(before[1], '#');
    // Every buffer size from one character to one past the whole text.
    for (size_t cap = 1; cap <= full.size() + 2; ++cap) {
        int n = -1;
        const std::string got = sdump(bytes, 12, 5, cap, &n);
        const size_t stored = cap - 1 < full.size() ? cap - 1 : full.size();
        EXPECT_EQ(n, static_cast<int>(stored)) << "cap=" << cap;
        EXPECT_EQ(got, full.substr(0, stored)) << "cap=" << cap;
    }
}

// Cuts anywhere in lines of every kind: short ones, ones longer than a
// stream's chunk, the blank positions of a last line.
TEST_F(Hexdump, BufferCutsAnyShapeAnywhere) {
    std::vector<unsigned char> block(1000);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<unsigned char>(i * 31 + 7);
    }
    const size_t widths[] = {3, 16, 999, 5000};
    for (size_t per_line : widths) {
        const std::string full = reference_dump(block.data(), block.size(), per_line);
        for (size_t cap = 1; cap <= full.size() + 1; cap += cap < 400 ? 1 : 89) {
            int n = -1;
            const std::string got = sdump(block.data(), block.size(), per_line, cap, &n);
            const size_t stored = cap - 1 < full.size() ? cap - 1 : full.size();
            ASSERT_EQ(n, static_cast<int>(stored)) << "per_line=" << per_line << " cap=" << cap;
            ASSERT_EQ(got, full.substr(0, stored)) << "per_line=" << per_line << " cap=" << cap;
        }
    }
}

TEST_F(Hexdump, BufferCutShortOfAHugeLineStopsEarly) {
    // A line far longer than the buffer: the dump stops once it is full.
    const unsigned char byte = 0x41;
    int n = -1;
    const std::string got = sdump(&byte, 1, SIZE_MAX / 8, 64, &n);
    EXPECT_EQ(n, 63);
    EXPECT_EQ(got, "00000:  41" + std::string(53, ' '));
}

TEST_F(Hexdump, BadArgumentsWriteNothingAndFailWithEinval) {
    const unsigned char bytes[] = {1, 2, 3};
    char buf[64];
    std::memset(buf, '#', sizeof buf);

    errno = 0;
    const Dumped d = dump_to_file(bytes, 3, 0);
    EXPECT_EQ(d.rc, -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(d.text, "");

    struct Case {
        const void *src;
        size_t per_line;
        char *dst;
        char *dst_end;
    };
    const Case cases[] = {
        {bytes, 0, buf, buf + sizeof buf},
        {nullptr, 8, buf, buf + sizeof buf},
        {bytes, 8, nullptr, buf + sizeof buf},
        {bytes, 8, buf, nullptr},
    };
    for (const Case &c : cases) {
        errno = 0;
        EXPECT_EQ(shexdump(c.src, 3, c.per_line, c.dst, c.dst_end), 0);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(buf[0], '#');
    }

    errno = 0;
    EXPECT_EQ(hexdump(nullptr, bytes, 3, 8), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(hexdump(f, nullptr, 3, 8), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(std::ftell(f), 0);
    std::fclose(f);
    EXPECT_TRUE(lines().empty());
}

TEST_F(Hexdump, FailedWritesFailTheDump) {
    KBTEST_SKIP_ON_WINDOWS(kbtest::kNoFullDevice);
    std::vector<unsigned char> block(100000, 0x5A);
    struct Case {
        size_t nbytes;
        bool unbuffered;
    };
    // A short dump fails only at the flush; a long one at a write; with no
    // buffer every write fails and the flush has nothing left to fail on.
    const Case cases[] = {{4, false}, {block.size(), false}, {4, true}, {block.size(), true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "nbytes=" << c.nbytes << " unbuffered=" << c.unbuffered);
        FILE *full = std::fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        if (c.unbuffered) {
            std::setvbuf(full, nullptr, _IONBF, 0);
        }
        errno = 0;
        EXPECT_EQ(hexdump(full, block.data(), c.nbytes, 16), -1);
        EXPECT_EQ(errno, ENOSPC);
        std::fclose(full);
    }
    EXPECT_TRUE(lines().empty());
}

// The length shexdump checks against its limit is the length of the text.
TEST_F(Hexdump, LengthIsTheLengthOfTheText) {
    std::vector<unsigned char> block(0x100011, 0x41);
    struct Case {
        size_t nbytes, per_line;
    };
    // Offsets of five, six and seven digits; a last line of one byte at a
    // new digit count.
    const Case cases[] = {{0, 16}, {1, 16}, {16, 16}, {17, 16}, {1000, 7}, {0x100000, 0x8000},
                          {0x100001, 0x8000}, {0x100011, 16}, {0x100011, 0x100000}, {5, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "nbytes=" << c.nbytes << " per_line=" << c.per_line);
        EXPECT_EQ(kb::hexdump_length(c.nbytes, c.per_line),
                  reference_dump(block.data(), c.nbytes, c.per_line).size());
    }
    // Lengths past a size_t saturate rather than wrap.
    EXPECT_EQ(kb::hexdump_length(1, SIZE_MAX / 2), SIZE_MAX);
    EXPECT_EQ(kb::hexdump_length(SIZE_MAX, 1), SIZE_MAX);
    EXPECT_EQ(kb::hexdump_length(10, 0), 0u);
}

// A count that the result cannot hold fails before anything but the NUL
// is written; one that it can, whole or cut by the buffer, does not. The
// limit is small here; shexdump's is INT_MAX.
TEST_F(Hexdump, CountPastTheLimitFailsWithEoverflow) {
    const unsigned char bytes[] = "0123456789abcdefghij";
    const std::string full = reference_dump(bytes, 20, 8); // 3 lines
    const size_t limit = full.size() - 10;
    struct Case {
        size_t cap; // characters the buffer holds before its NUL
        bool overflow;
    };
    const Case cases[] = {{limit - 1, false}, {limit, false}, {limit + 1, true},
                          {full.size(), true}, {full.size() + 50, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "cap=" << c.cap);
        std::vector<char> buf(c.cap + 2, '#');
        errno = 0;
        const int n = kb::hexdump_into(bytes, 20, 8, buf.data(), buf.data() + c.cap + 1, limit);
        if (c.overflow) {
            EXPECT_EQ(n, 0);
            EXPECT_EQ(errno, EOVERFLOW);
            EXPECT_EQ(buf[0], '\0');
            EXPECT_EQ(std::string(buf.data() + 1, c.cap + 1), std::string(c.cap + 1, '#'));
        } else {
            EXPECT_EQ(n, static_cast<int>(c.cap));
            EXPECT_EQ(errno, 0);
            EXPECT_EQ(std::string(buf.data()), full.substr(0, c.cap));
        }
    }
    // With the whole text below the limit, any buffer works.
    std::vector<char> big(full.size() + 100, '#');
    EXPECT_EQ(kb::hexdump_into(bytes, 20, 8, big.data(), big.data() + big.size(), full.size()),
              static_cast<int>(full.size()));
    EXPECT_TRUE(lines().empty());
}

// shexdump itself past INT_MAX: 600 MB of input dumps to about 2.9 GB, into
// a 3.2 GB buffer. Both are reserved address space, not memory: the input
// is never read and only the first page of the buffer is written.
TEST_F(Hexdump, ShexdumpPastIntMaxFailsWithEoverflow) {
    const size_t nbytes = 600u * 1000 * 1000;
    const size_t cap = 3200ull * 1000 * 1000;
    ASSERT_GT(kb::hexdump_length(nbytes, 16), size_t{INT_MAX});
    void *src = kbtest::reserve(nbytes, 4096);
    void *dst = kbtest::reserve(cap, 4096);
    if (src == nullptr || dst == nullptr) {
        if (src != nullptr) {
            kbtest::unreserve(src, nbytes);
        }
        GTEST_SKIP() << "no room for the address space";
    }
    char *d = static_cast<char *>(dst);
    d[0] = '#';
    errno = 0;
    EXPECT_EQ(shexdump(src, nbytes, 16, d, d + cap), 0);
    EXPECT_EQ(errno, EOVERFLOW);
    EXPECT_EQ(d[0], '\0');
    // The same dump cut by a buffer of countable size succeeds.
    errno = 0;
    EXPECT_EQ(shexdump(src, nbytes, 16, d, d + 100), 99);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(std::string(d, 9), "00000:  0");
    kbtest::unreserve(src, nbytes);
    kbtest::unreserve(dst, cap);
    EXPECT_TRUE(lines().empty());
}

// A stream whose writes fail without an errno (a cookie stream's write
// returning -1): the failure still carries a code, and success keeps the
// caller's errno.
TEST_F(Hexdump, FailureWithoutAnErrnoIsEio) {
    KBTEST_SKIP_ON_WINDOWS(kbtest::kNoFaultStreams);
#ifndef _WIN32
    cookie_io_functions_t io{};
    io.write = [](void *, const char *, size_t) -> ssize_t { return -1; };
    FILE *f = fopencookie(nullptr, "w", io);
    ASSERT_NE(f, nullptr);
    const unsigned char bytes[] = {1, 2, 3};
    errno = 0;
    EXPECT_EQ(hexdump(f, bytes, 3, 8), -1);
    EXPECT_EQ(errno, EIO);
    std::fclose(f);

    FILE *ok = std::tmpfile();
    ASSERT_NE(ok, nullptr);
    errno = 1234;
    EXPECT_EQ(hexdump(ok, bytes, 3, 8), 0);
    EXPECT_EQ(errno, 1234);
    std::fclose(ok);
    EXPECT_TRUE(lines().empty());
#endif
}

struct AxCase {
    const char *src;
    uint32_t max_bytes;
    int max_columns;
    const char *want;
};

TEST_F(Hexdump, EscapedRendering) {
    const AxCase cases[] = {
        {"abc", 3, -1, "abc"},
        {"a\tb", 3, -1, "a09b"},
        {"abc", 10, -1, "abc00"},   // the NUL is rendered, then the text ends
        {"abc", 10, 1, "a"},
        {"abc", 10, 0, ""},
        {"abc", 0, -1, ""},
        {"\x01\x02" "ab", 10, 1, "0102a"}, // digits cost no columns
        {"\x7f\x80\x9f\xa0\xad\xff", 6, -1, "7f809f\xa0\xad\xff"},
        {"", 5, -1, "00"},
    };
    for (const AxCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "bytes=" << c.max_bytes << " columns=" << c.max_columns);
        EXPECT_STREQ(mbstoax(c.src, c.max_bytes, c.max_columns), c.want);
    }
}

TEST_F(Hexdump, EscapedRenderingExaminesAtMost128Bytes) {
    const std::string xs(300, 'x');
    EXPECT_EQ(std::string(mbstoax(xs.c_str(), 200, -1)), std::string(127, 'x'));
    EXPECT_EQ(std::string(mbstoax(xs.c_str(), UINT32_MAX, -1)), std::string(127, 'x'));
    EXPECT_EQ(std::string(mbstoax(xs.c_str(), 129, -1)), std::string(127, 'x'));
    EXPECT_EQ(std::string(mbstoax(xs.c_str(), 128, 200)), std::string(128, 'x'));
    // No column limit means 127 columns.
    EXPECT_EQ(std::string(mbstoax(xs.c_str(), 128, -1)), std::string(127, 'x'));
    EXPECT_EQ(std::string(mbstoax(xs.c_str(), 128, 5)), std::string(5, 'x'));
    // The longest result: 128 bytes shown as digits.
    std::string controls;
    for (int i = 0; i < 128; ++i) {
        controls += "01";
    }
    const std::string ones(300, '\x01');
    EXPECT_EQ(std::string(mbstoax(ones.c_str(), 128, -1)), controls);
}

TEST_F(Hexdump, EscapedRenderingOfNullKeepsErrno) {
    errno = EDOM;
    EXPECT_EQ(mbstoax(nullptr, 10, -1), nullptr);
    EXPECT_EQ(errno, EDOM);
    EXPECT_TRUE(lines().empty());
}

} // namespace
