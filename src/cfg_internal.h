// Internal: the property store record and the line routines the loaders
// and lookups share.
#ifndef KITBAG_SRC_CFG_INTERNAL_H
#define KITBAG_SRC_CFG_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <kitbag/cfg.h>
#include <kitbag/linkedlist.h>

#include "platform.h"
#include "report.h"

namespace kb::cfgi {

constexpr size_t kLineUnits = 512;  // a file line kept on the stack, with its NUL
constexpr size_t kPairUnits = 8192; // a query pair with its NUL
constexpr size_t kNameUnits = 128;  // a formatted name with its NUL
constexpr int kNumberUnits = 16;    // a numeric value with its NUL

} // namespace kb::cfgi

namespace kb::cfgi {

// The first property line of each name, for lookups by a plain name. It is
// built by the first lookup that wants it and from then on kept up to date
// by every line the store takes; without it (never asked for, or dropped
// when it could not grow) lookups walk the lines, with the same results.
// An open-addressed table of pointers to where each line's name starts,
// at most half full, so a name costs 16 to 32 bytes.
struct NameIndex {
    const char16_t **slots = nullptr; // mask + 1 entries; null: no index
    size_t mask = 0;
    size_t count = 0; // names held
};

} // namespace kb::cfgi

// The record stays small (a few words): a request of a kilobyte or more is
// one that glibc serves only after merging its freed small blocks, which
// made a store's creation cost as much as loading a large file into it.
struct cfg {
    linkedlist *lines; // the stored lines: malloc'ed NUL-terminated char16_t
                       // strings in load order, never holding a line end
    kb::cfgi::NameIndex index;
    char16_t *name_buf; // where cfg_next returns a name; null until then
    size_t name_units;  // the room in name_buf
};

namespace kb::cfgi {

// Checks one line against the property syntax, reading from line while
// below end. Returns 1 for a blank line, 0 for a comment or property line;
// -1 with errno EINVAL for any other shape, or E2BIG when no NUL lies below
// end, reported with msgno_hdlr_mno.
int validate_line(const char16_t *line, const char16_t *end);

// The same for a line of len units whose first NUL is the one at len.
int validate_whole(const char16_t *line, size_t len);

// Where read_line puts a line: in the object itself while the line fits
// kLineUnits units with its NUL (less the reader's last step of up to 16),
// so that ordinary files need no allocation for it, else in a heap block that doubles as needed and serves the later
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

// Reads the lines of a stream. The stream is made unbuffered and read in
// blocks straight into the reader, which lives on the caller's stack: the
// stream needs no buffer of its own, whose allocation (a large request)
// would make the allocator first merge every small block the caller freed.
class LineReader {
  public:
    // The caller holds the stream's lock while the reader is in use.
    explicit LineReader(FILE *stream);
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // Reads one line into buf, each byte widened to the unit of the same
    // value; the line feed is consumed, not stored. A line may be of any
    // length, and a last line without a line feed counts. Returns the
    // units stored with the NUL (1 for an empty line); 0 at the end of the
    // file; -1 for a read error, even inside a line (errno as the read left
    // it, nothing reported), or with ENOMEM, reported, when the buffer
    // cannot grow to hold the line.
    ptrdiff_t read_line(LineBuffer &buf);

    // Whether the line read last holds a NUL byte, which would end the
    // stored string early.
    bool had_nul() const { return nul_; }

  private:
    static constexpr size_t kBlock = 4096; // bytes a read asks for
    static constexpr size_t kStep = 16;    // bytes widened at a time
    FILE *stream_;
    size_t pos_ = 0;   // the next byte of block_ to take
    size_t len_ = 0;   // the bytes in block_
    bool ended_ = false; // whether a read came back short (end or error)
    bool nul_ = false;
    unsigned char block_[kBlock + kStep]; // with room for a last step
};

// Whether c ends a line's name: NUL, white space or '='. One test of a bit
// mask, as the loaders and the index run it over every unit of every name.
constexpr bool ends_name(char16_t c) {
    constexpr uint64_t kEnds = 1ull | 0x3E00ull /* \t to \r */ | 1ull << ' ' | 1ull << '=';
    return c < 64 && ((kEnds >> c) & 1) != 0;
}

// Where the value of line starts when line is a property line called name
// (which is not empty); null when it is not.
const char16_t *match(const char16_t *line, const char16_t *name);

// Where the value starts in a property line whose name (or the part of it
// a lookup compared) ends at p: past the '=' that follows and the white
// space after it; null when no '=' follows.
const char16_t *value_after(const char16_t *p);

// The one way a line enters the store: checks line (len units, its first
// NUL at len, in an allocation that the store takes over from the call on),
// appends it and takes it into the index. On failure line is released and
// the check or the list has reported.
bool take_line(cfg *store, char16_t *line, size_t len);

// Where the name of line starts (after its leading white space); null for
// a blank or comment line.
const char16_t *name_start(const char16_t *line);

// The number of units of the name that starts at p: its first unit (which
// may be '=') and those up to the next '=', white space or NUL.
size_t name_length(const char16_t *p);

// Builds the store's index over every line; false, with errno as it was,
// when there is no memory for it.
bool index_build(cfg *store);

// Takes a line that was just appended to the store into its index, which
// must exist; drops the index (lookups then walk the lines, and the next
// one rebuilds it) when it cannot grow. Never fails.
void index_insert(cfg *store, const char16_t *line);

// index_insert when the store has an index (a load before any lookup has
// none to keep up to date).
inline void index_add(cfg *store, const char16_t *line) {
    if (store->index.slots != nullptr) {
        index_insert(store, line);
    }
}

// Forgets the index, releasing its memory.
void index_drop(cfg *store);

// After an edit of the first line of a name: the index, when there is one,
// points at new_name (where the name starts in the line that is now the
// first of that name) instead of old_name, or forgets the name when
// new_name is null. Never fails.
void index_replace(cfg *store, const char16_t *old_name, const char16_t *new_name);

// The first line called name, found through the index (which must exist):
// where its name starts, or null. name holds len units, not one of them
// white space nor, after the first, '='; hash is name_hash of them.
const char16_t *index_find(const cfg *store, const char16_t *name, size_t len, uint32_t hash);

// The index's hash of a name of len units.
inline uint32_t name_hash(const char16_t *p, size_t len) {
    uint32_t h = 2166136261u; // FNV-1a, then a finalising mix: the table
    for (size_t i = 0; i < len; ++i) { // takes the low bits
        h = (h ^ p[i]) * 16777619u;
    }
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    return h;
}

} // namespace kb::cfgi

#endif
