// Hex dumps into streams and buffers, and the escaped rendering mbstoax.
//
// The dump text is produced into a local chunk that is handed to a sink
// when full, so a stream sees one fwrite per chunk rather than a formatted
// write per byte.
#include <kitbag/hexdump.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "chars.h"
#include "hexdump_internal.h"
#include "report.h"

namespace {

using kb::detail::hex_digits;

constexpr size_t kChunk = 16384;
// The longest offset: up to 16 digits with ": ".
constexpr size_t kPieceMax = 24;

// Fills a chunk and hands it to Sink::put(data, len), which returns false
// to stop the dump (a failed write, a full buffer).
template <class Sink> class Chunker {
public:
    explicit Chunker(Sink &sink) : sink_(sink) {}

    // Makes room for k <= kChunk characters; false once the sink stopped.
    bool room(size_t k) {
        if (pos_ + k > kChunk) {
            return flush();
        }
        return ok_;
    }
    bool flush() {
        if (ok_ && pos_ > 0) {
            ok_ = sink_.put(buf_, pos_);
        }
        pos_ = 0;
        return ok_;
    }
    char *at() { return buf_ + pos_; }
    void advance(size_t k) { pos_ += k; }

private:
    Sink &sink_;
    char buf_[kChunk];
    size_t pos_ = 0;
    bool ok_ = true;
};

// "%05x: "
size_t put_offset(char *o, size_t offset) {
    char digits[2 * sizeof(size_t)];
    size_t n = 0;
    do {
        digits[n++] = hex_digits[offset & 0x0F];
        offset >>= 4;
    } while (offset != 0);
    size_t len = 0;
    for (size_t pad = n; pad < 5; ++pad) {
        o[len++] = '0';
    }
    while (n > 0) {
        o[len++] = digits[--n];
    }
    o[len++] = ':';
    o[len++] = ' ';
    return len;
}

// " %02x": a space and the byte's two digits.
void put_byte(char *o, unsigned char b) {
    o[0] = ' ';
    o[1] = hex_digits[b >> 4];
    o[2] = hex_digits[b & 0x0F];
}

// The byte as the text column shows it.
char shown(unsigned char b) { return kb::chars::is_print(b) ? static_cast<char>(b) : '.'; }

// Writes one whole line at o without checks; returns its length.
size_t put_line(char *o, size_t offset, const unsigned char *line, size_t here, size_t per_line) {
    char *const start = o;
    o += put_offset(o, offset);
    for (size_t i = 0; i < here; ++i) {
        put_byte(o, line[i]);
        o += 3;
    }
    std::memset(o, ' ', 3 * (per_line - here) + 2);
    o += 3 * (per_line - here) + 2;
    *o++ = '|';
    for (size_t i = 0; i < here; ++i) {
        *o++ = shown(line[i]);
    }
    std::memset(o, ' ', per_line - here);
    o += per_line - here;
    o[0] = '|';
    o[1] = '\n';
    return static_cast<size_t>(o + 2 - start);
}

// The same line piece by piece, for lines longer than a chunk.
template <class Sink>
bool put_long_line(Chunker<Sink> &out, size_t offset, const unsigned char *line, size_t here,
                   size_t per_line) {
    if (!out.room(kPieceMax)) {
        return false;
    }
    out.advance(put_offset(out.at(), offset));
    for (size_t i = 0; i < per_line; ++i) {
        if (!out.room(3)) {
            return false;
        }
        if (i < here) {
            put_byte(out.at(), line[i]);
        } else {
            std::memset(out.at(), ' ', 3);
        }
        out.advance(3);
    }
    if (!out.room(3)) {
        return false;
    }
    std::memcpy(out.at(), "  |", 3);
    out.advance(3);
    for (size_t i = 0; i < per_line; ++i) {
        if (!out.room(1)) {
            return false;
        }
        *out.at() = i < here ? shown(line[i]) : ' ';
        out.advance(1);
    }
    if (!out.room(2)) {
        return false;
    }
    std::memcpy(out.at(), "|\n", 2);
    out.advance(2);
    return true;
}

// Produces the dump text; returns false if the sink stopped it.
template <class Sink>
bool dump(Sink &sink, const unsigned char *src, size_t nbytes, size_t per_line) {
    Chunker<Sink> out(sink);
    // The longest line: offset, three and one characters a byte, "  |", "|\n".
    const bool fits = per_line <= (kChunk - kPieceMax - 5) / 4;
    const size_t line_max = fits ? kPieceMax + 4 * per_line + 5 : 0;
    size_t offset = 0;
    while (offset < nbytes) {
        const size_t left = nbytes - offset;
        const size_t here = left < per_line ? left : per_line;
        const unsigned char *line = src + offset;
        if (fits) {
            if (!out.room(line_max)) {
                return false;
            }
            out.advance(put_line(out.at(), offset, line, here, per_line));
        } else if (!put_long_line(out, offset, line, here, per_line)) {
            return false;
        }
        if (here == left) {
            break;
        }
        offset += per_line;
    }
    return out.flush();
}

struct StreamSink {
    FILE *stream;
    bool put(const char *data, size_t len) {
        if (std::fwrite(data, 1, len, stream) == len) {
            return true;
        }
        if (errno == 0) {
            errno = EIO; // a stream that failed without saying why
        }
        return false;
    }
};

// Stores at most cap characters and stops the dump once they are stored.
struct BufferSink {
    char *dst;
    size_t cap;
    size_t count = 0;
    bool put(const char *data, size_t len) {
        const size_t k = len < cap - count ? len : cap - count;
        std::memcpy(dst + count, data, k);
        count += k;
        return count < cap;
    }
};

char escaped[kb::escaped_size];

size_t add_sat(size_t a, size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }
size_t mul_sat(size_t a, size_t b) { return b != 0 && a > SIZE_MAX / b ? SIZE_MAX : a * b; }

} // namespace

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
    BufferSink sink{dst, cap};
    if (cap > 0) {
        dump(sink, static_cast<const unsigned char *>(src), nbytes, per_line);
    }
    dst[sink.count] = '\0';
    return static_cast<int>(sink.count);
}

extern "C" {

int hexdump(FILE *stream, const void *src, size_t nbytes, size_t per_line) {
    if (stream == nullptr || src == nullptr || per_line == 0) {
        errno = EINVAL;
        return -1;
    }
    const int saved = errno;
    errno = 0;
    StreamSink sink{stream};
    const bool written = dump(sink, static_cast<const unsigned char *>(src), nbytes, per_line);
    // Flush even after a failed write, so the stream is left settled; the
    // failure is judged by the writes themselves as well as by the flush, so
    // that 0 means every byte reached the stream's file.
    if (!written) {
        const kb::errno_guard keep;
        std::fflush(stream);
        return -1;
    }
    if (std::fflush(stream) != 0) {
        if (errno == 0) {
            errno = EIO;
        }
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
    kb::render_escaped<kb::chars::mbtowc>(escaped, src, max_bytes, max_columns);
    return escaped;
}

} // extern "C"
