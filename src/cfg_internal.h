// Internal: the property store record and the line routines the loaders
// and lookups share.
#ifndef KITBAG_SRC_CFG_INTERNAL_H
#define KITBAG_SRC_CFG_INTERNAL_H

#include <cstddef>
#include <cstdio>

#include <kitbag/cfg.h>
#include <kitbag/linkedlist.h>

namespace kb::cfgi {

constexpr size_t kLineUnits = 512;  // a file line kept on the stack, with its NUL
constexpr size_t kPairUnits = 8192; // a query pair with its NUL
constexpr size_t kNameUnits = 128;  // a formatted name with its NUL
constexpr int kNumberUnits = 16;    // a numeric value with its NUL

} // namespace kb::cfgi

struct cfg {
    linkedlist *lines; // the stored lines: malloc'ed NUL-terminated char16_t
                       // strings in load order, never holding a line end
    char16_t name_buf[kb::cfgi::kLineUnits]; // where cfg_next returns a name
};

namespace kb::cfgi {

// Checks one line against the property syntax, reading from line while
// below end. Returns 1 for a blank line, 0 for a comment or property line;
// -1 with errno EINVAL for any other shape, or E2BIG when no NUL lies below
// end, reported with msgno_hdlr_mno.
int validate_line(const char16_t *line, const char16_t *end);

// Where read_line puts a line: in the object itself while the line fits
// kLineUnits units with its NUL, so that ordinary files need no allocation
// for it, else in a heap block that doubles as needed and serves the later
// lines too.
class LineBuffer {
  public:
    LineBuffer() = default;
    ~LineBuffer();
    LineBuffer(const LineBuffer &) = delete;
    LineBuffer &operator=(const LineBuffer &) = delete;
    char16_t *data() { return data_; }
    size_t capacity() const { return cap_; }
    // Doubles the room, keeping the units held. False with errno ENOMEM
    // (nothing reported) when no larger block can be had.
    bool grow();

  private:
    char16_t local_[kLineUnits];
    char16_t *data_ = local_;
    size_t cap_ = kLineUnits;
};

// Reads one line of stream into buf, each byte widened to the unit of the
// same value; the line feed is consumed, not stored. A line may be of any
// length. The caller holds the stream's lock. Returns the units stored with
// the NUL (1 for an empty line); 0 at the end of the file; -1 for a read
// error (errno as the read left it, nothing reported), or with ENOMEM,
// reported, when the buffer cannot grow to hold the line.
ptrdiff_t read_line(FILE *stream, LineBuffer &buf);

// Where the value of line starts when line is a property line called name
// (which is not empty); null when it is not.
const char16_t *match(const char16_t *line, const char16_t *name);

} // namespace kb::cfgi

#endif
