// Hex dumps into streams and buffers, and the escaped rendering mbstoax.
//
// The dump text is written into a window: for a stream a local chunk that
// goes out with one fwrite when full, for a buffer the caller's buffer
// itself. A line that fits the window whole is written without checks; the
// others (a line longer than the chunk, the line that the end of a buffer
// cuts) piece by piece. One template writes the line either way.
#include <kitbag/hexdump.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "chars.h"
#include "hexdump_internal.h"
#include "report.h"
#include "width_internal.h"

namespace kb {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// The chunk of a stream dump, on the stack: small enough for threads with
// small stacks, large enough that fwrite's cost per call does not show.
constexpr size_t kChunk = 4096;
// The longest piece of a line: an offset of up to 16 digits and ": ".
constexpr size_t kPieceMax = 24;

// "%05x: "
char *put_offset(char *o, size_t offset) {
    char digits[2 * sizeof(size_t)];
    size_t n = 0;
    do {
        digits[n++] = hex_digits[offset & 0x0F];
        offset >>= 4;
    } while (offset != 0);
    for (size_t pad = n; pad < 5; ++pad) {
        *o++ = '0';
    }
    while (n > 0) {
        *o++ = digits[--n];
    }
    *o++ = ':';
    *o++ = ' ';
    return o;
}

// The byte as the text column shows it.
char shown(unsigned char b) { return chars::is_print(b) ? static_cast<char>(b) : '.'; }

// Writes one line into out's window [p, end). Checked, every piece first
// makes sure of its room (out.spill when the window is short; false stops
// the dump); unchecked, the caller has made sure of room for the whole
// line. The write position lives in a local: stores of characters could
// alias out.p, which the compiler would then reload after every one.
template <bool Checked, class Out>
bool put_line(Out &out, size_t offset, const unsigned char *line, size_t here, size_t per_line) {
    char *o = out.p;
    auto room = [&out, &o](size_t k) {
        if (!Checked || static_cast<size_t>(out.end - o) >= k) {
            return true;
        }
        out.p = o;
        const bool ok = out.spill(k);
        o = out.p;
        return ok;
    };
    if (!room(kPieceMax)) {
        return false;
    }
    o = put_offset(o, offset);
    for (size_t i = 0; i < here; ++i) {
        if (!room(3)) {
            return false;
        }
        o[0] = ' ';
        o[1] = hex_digits[line[i] >> 4];
        o[2] = hex_digits[line[i] & 0x0F];
        o += 3;
    }
    for (size_t i = here; i < per_line; ++i) {
        if (!room(3)) {
            return false;
        }
        std::memset(o, ' ', 3);
        o += 3;
    }
    if (!room(3)) {
        return false;
    }
    std::memcpy(o, "  |", 3);
    o += 3;
    for (size_t i = 0; i < here; ++i) {
        if (!room(1)) {
            return false;
        }
        *o++ = shown(line[i]);
    }
    for (size_t i = here; i < per_line; ++i) {
        if (!room(1)) {
            return false;
        }
        *o++ = ' ';
    }
    if (!room(2)) {
        return false;
    }
    std::memcpy(o, "|\n", 2);
    out.p = o + 2;
    return true;
}

// Writes the dump text into out; false when out stopped it. Out has a
// window [p, end), refill(k) (room for a whole line of k characters, or
// false) and spill(k) (room for a piece of k <= kPieceMax, or false to
// stop).
template <class Out>
bool dump(Out &out, const unsigned char *src, size_t nbytes, size_t per_line) {
    // The longest line: offset, four characters a position, "  |", "|\n".
    const size_t line_max =
        per_line <= (SIZE_MAX - kPieceMax - 5) / 4 ? kPieceMax + 4 * per_line + 5 : SIZE_MAX;
    if (nbytes == 0) {
        return true;
    }
    size_t offset = 0;
    for (;;) {
        const size_t left = nbytes - offset;
        const size_t here = left < per_line ? left : per_line;
        const unsigned char *line = src + offset;
        const bool whole = static_cast<size_t>(out.end - out.p) >= line_max || out.refill(line_max);
        if (!(whole ? put_line<false>(out, offset, line, here, per_line)
                    : put_line<true>(out, offset, line, here, per_line))) {
            return false;
        }
        if (here == left) {
            return true;
        }
        offset += per_line;
    }
}

// A stream: the window is a chunk, written out when full.
class StreamOut {
  public:
    explicit StreamOut(FILE *stream) : stream_(stream) {}
    StreamOut(const StreamOut &) = delete;
    StreamOut &operator=(const StreamOut &) = delete;

    bool refill(size_t k) { return flush() && k <= kChunk; }
    bool spill(size_t) { return flush(); }
    // Writes out the window; false once a write failed.
    bool flush() {
        const size_t n = static_cast<size_t>(p - buf_);
        p = buf_;
        if (ok_ && n > 0 && std::fwrite(buf_, 1, n, stream_) != n) {
            ok_ = false;
            errno = kb::io_errno(); // a stream may fail without saying why
        }
        return ok_;
    }

    char *p = buf_;
    char *end = buf_ + kChunk;

  private:
    FILE *stream_;
    bool ok_ = true;
    char buf_[kChunk];
};

// A buffer of cap characters: the window is the buffer. Once a piece does
// not fit the room left, the pieces go into a scratch window and from
// there into the buffer, as much as fits; the dump stops when the buffer
// is full.
class BufferOut {
  public:
    BufferOut(char *dst, size_t cap) : p(dst), end(dst + cap), dst_(dst) {}
    BufferOut(const BufferOut &) = delete;
    BufferOut &operator=(const BufferOut &) = delete;

    bool refill(size_t) { return false; }
    bool spill(size_t k) {
        if (cut_ != nullptr && !keep_cut()) {
            return false;
        }
        if (static_cast<size_t>(end - p) >= k) {
            return true;
        }
        cut_ = p;
        cut_end_ = end;
        p = scratch_;
        end = scratch_ + sizeof scratch_;
        return true;
    }
    // The number of characters stored.
    size_t finish() {
        if (cut_ != nullptr) {
            keep_cut();
        }
        return static_cast<size_t>(p - dst_);
    }

    char *p;
    char *end;

  private:
    // Moves the scratch's characters into the buffer, as many as fit, and
    // makes the buffer the window again; false when it is full.
    bool keep_cut() {
        const size_t n = static_cast<size_t>(p - scratch_);
        const size_t room = static_cast<size_t>(cut_end_ - cut_);
        const size_t k = n < room ? n : room;
        std::memcpy(cut_, scratch_, k);
        p = cut_ + k;
        end = cut_end_;
        cut_ = nullptr;
        return p != end;
    }

    char *dst_;
    char *cut_ = nullptr; // where the scratch's characters go
    char *cut_end_ = nullptr;
    char scratch_[kPieceMax];
};

// The most bytes an escaped rendering examines, and room for all of them
// shown as two hexadecimal digits each, plus the NUL.
constexpr uint32_t kEscapedMaxBytes = 128;
char escaped[2 * kEscapedMaxBytes + 1];

// Renders the start of src into escaped, a byte at a time (each byte is one
// character): a character of display width 0 to 2 that fits in max_columns
// as it is, a control byte or the NUL as two hexadecimal digits, which cost
// no columns. At most max_bytes bytes are examined (above 128: 127); a
// negative max_columns means 127. The NUL ends the text.
void render_escaped(const char *src, uint32_t max_bytes, int max_columns) {
    uint32_t budget = max_bytes > kEscapedMaxBytes ? kEscapedMaxBytes - 1 : max_bytes;
    int columns = max_columns < 0 ? 127 : max_columns;
    char *o = escaped;
    for (; budget > 0; --budget, ++src) {
        const auto b = static_cast<unsigned char>(*src);
        const int w = b != 0 ? char_width(b) : -1;
        if (w < 0) {
            *o++ = hex_digits[b >> 4];
            *o++ = hex_digits[b & 0x0F];
            if (b == 0) {
                break;
            }
            continue;
        }
        if (w > columns) {
            break;
        }
        columns -= w;
        *o++ = static_cast<char>(b);
    }
    *o = '\0';
}

size_t add_sat(size_t a, size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }
size_t mul_sat(size_t a, size_t b) { return b != 0 && a > SIZE_MAX / b ? SIZE_MAX : a * b; }

} // namespace
} // namespace kb

size_t kb::hexdump_length(size_t nbytes, size_t per_line) {
    if (per_line == 0) {
        return 0;
    }
    const size_t lines = nbytes / per_line + (nbytes % per_line != 0 ? 1 : 0);
    // Every line: five offset digits at least, ": ", four characters a
    // position, "  |" and "|\n".
    size_t total = mul_sat(lines, add_sat(mul_sat(per_line, 4), 12));
    // One digit more on every line whose offset reaches 16^k, k >= 5.
    for (size_t power = size_t{1} << 20;; power <<= 4) {
        const size_t first = power / per_line + (power % per_line != 0 ? 1 : 0);
        if (first >= lines) {
            break;
        }
        total = add_sat(total, lines - first);
        if (power > SIZE_MAX >> 4) {
            break;
        }
    }
    return total;
}

int kb::hexdump_into(const void *src, size_t nbytes, size_t per_line, char *dst, char *dst_end,
                     size_t limit) {
    if (src == nullptr || dst == nullptr || dst_end == nullptr || per_line == 0) {
        errno = EINVAL;
        return 0;
    }
    if (dst_end <= dst) {
        return 0;
    }
    const size_t cap = static_cast<size_t>(dst_end - dst) - 1;
    const size_t total = hexdump_length(nbytes, per_line);
    // What would be stored must be countable in the result; a count that
    // is not is refused before anything but the terminator is written.
    if ((total < cap ? total : cap) > limit) {
        dst[0] = '\0';
        errno = EOVERFLOW;
        return 0;
    }
    size_t stored = 0;
    if (cap > 0) {
        BufferOut out(dst, cap);
        dump(out, static_cast<const unsigned char *>(src), nbytes, per_line);
        stored = out.finish();
    }
    dst[stored] = '\0';
    return static_cast<int>(stored);
}

int hexdump(FILE *stream, const void *src, size_t nbytes, size_t per_line) {
    if (stream == nullptr || src == nullptr || per_line == 0) {
        errno = EINVAL;
        return -1;
    }
    const int saved = errno;
    errno = 0;
    kb::StreamOut out(stream);
    const bool written =
        kb::dump(out, static_cast<const unsigned char *>(src), nbytes, per_line) && out.flush();
    // Flush even after a failed write, so the stream is left settled; the
    // failure is judged by the writes themselves as well as by the flush, so
    // that 0 means every byte reached the stream's file.
    if (!written) {
        const kb::ErrnoGuard keep;
        std::fflush(stream);
        return -1;
    }
    if (std::fflush(stream) != 0) {
        errno = kb::io_errno();
        return -1;
    }
    errno = saved;
    return 0;
}

int shexdump(const void *src, size_t nbytes, size_t per_line, char *dst, char *dst_end) {
    return kb::hexdump_into(src, nbytes, per_line, dst, dst_end, INT_MAX);
}

const char *mbstoax(const char *src, uint32_t max_bytes, int max_columns) {
    if (src == nullptr) {
        return nullptr;
    }
    kb::render_escaped(src, max_bytes, max_columns);
    return kb::escaped;
}
