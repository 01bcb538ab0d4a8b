// Document encodings beyond expat's own four, through the C library's iconv.
//
// Expat takes any other encoding as a table of 256 entries, one for each
// first byte: the character of a byte that stands alone, -1 for a byte that
// begins nothing, or -n for the first byte of an n-byte sequence, which a
// callback then converts. The table is found by asking iconv about every
// byte and, for a byte that begins a longer sequence, about every byte that
// can follow it. Each sequence converts on its own from iconv's initial
// state, which is exactly the shape of encoding the table can describe; one
// that shifts state or whose lengths depend on more than the first byte is
// refused with a report rather than half read.
//
// The conversion goes through a descriptor of the reader's own, so no state
// of iconv that anyone else sees is touched, and nothing here depends on
// the locale.
#include "domnode_encoding.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codepage.h"

#include "alloc.h"
#include "report.h"

namespace kb::dom {
namespace {

// Longer names are not encodings iconv has.
constexpr size_t kNameMax = 64;
// The longest sequence expat takes.
constexpr int kSequenceMax = 4;
// What iconv writes: one code point as four bytes, least significant first.
constexpr char kTarget[] = "UTF-32LE";

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// A name as an XML declaration writes one: a letter, then letters, digits,
// '.', '_' and '-'. Only such names reach iconv, which gives an empty name
// (the locale's encoding) and suffixes such as "//IGNORE" meanings of its own.
bool is_encoding_name(const char *name) {
    const auto is_letter = [](char ch) {
        return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
    };
    if (name == nullptr || !is_letter(name[0])) {
        return false;
    }
    size_t n = 1;
    for (; name[n] != '\0'; ++n) {
        const char ch = name[n];
        if (n >= kNameMax ||
            !(is_letter(ch) || (ch >= '0' && ch <= '9') || ch == '.' || ch == '_' || ch == '-')) {
            return false;
        }
    }
    return true;
}

// The ASCII characters that markup is made of (all that may stand in a
// document but $@\^`{}~): expat needs each as its own single byte, and no
// other sequence may stand for one of them.
bool is_markup_ascii(uint32_t cp) {
    if (cp == '\t' || cp == '\n' || cp == '\r') {
        return true;
    }
    return cp >= 0x20 && cp < 0x7F && strchr("$@\\^`{}~", static_cast<int>(cp)) == nullptr;
}

// What iconv makes of a sequence on its own.
enum class Got {
    one,     // exactly one character, in cp
    many,    // more than one character
    none,    // no character at all: the sequence shifts state
    partial, // the start of a longer sequence
    invalid, // no character begins so
};

struct Decoded {
    Got kind;
    uint32_t cp;
};

// Converts the n bytes at s from the initial state, and flushes what iconv
// holds back (some encodings keep a letter until they see whether a
// combining mark follows). Leaves errno as it found it.
Decoded decode(iconv_t cd, const char *s, size_t n) {
    const ErrnoGuard keep;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(s);
    size_t in_left = n;
    unsigned char buf[2 * 4];
    char *out = reinterpret_cast<char *>(buf);
    size_t out_left = sizeof buf;
    if (iconv(cd, &in, &in_left, &out, &out_left) == static_cast<size_t>(-1) ||
        iconv(cd, nullptr, nullptr, &out, &out_left) == static_cast<size_t>(-1)) {
        return {errno == EINVAL ? Got::partial : errno == E2BIG ? Got::many : Got::invalid, 0};
    }
    const size_t units = (sizeof buf - out_left) / 4;
    if (units != 1) {
        return {units == 0 ? Got::none : Got::many, 0};
    }
    const uint32_t cp = buf[0] | (uint32_t{buf[1]} << 8) | (uint32_t{buf[2]} << 16) |
                        (uint32_t{buf[3]} << 24);
    return {Got::one, cp};
}

// Why an encoding that iconv knows cannot be read.
constexpr char kShifts[] = "a byte sequence shifts state instead of standing for a character";
constexpr char kVaries[] = "the length of a sequence is not fixed by its first byte";
constexpr char kNotAscii[] = "the characters of markup are not their ASCII bytes";

// How many of the next bytes that ask for more the search for a length
// follows at each level. A decoder may take any byte as the start of a
// longer sequence until it has the whole of it; following every such byte
// would cost 256 to the power of the length.
constexpr int kBranches = 4;

// The i-th byte to try after a prefix: trail bytes of the common encodings
// (0xA1 on) first, so that the search meets a real sequence early in a
// decoder that takes any byte as the start of a longer one until it has the
// whole sequence.
char next_byte(int i) { return static_cast<char>((i + 0xA1) & 0xFF); }

// The length of the sequences that begin with the n bytes at seq, which
// iconv takes as the start of a longer one: the length at which one is
// complete, 0 when none of at most 4 bytes is found. Fails (-1) with a
// reason when a sequence shifts state, or when one next byte completes a
// sequence while another asks for more. Recurses at most three levels, and
// follows at most kBranches sequences at each; the conversion of each
// sequence checks its length again, so a length found on one sequence is
// never trusted for another.
int sequence_length(iconv_t cd, char *seq, int n, const char **why) {
    bool complete = false;
    bool longer = false;
    for (int i = 0; i < 256; ++i) {
        seq[n] = next_byte(i);
        switch (decode(cd, seq, static_cast<size_t>(n) + 1).kind) {
        case Got::one:
        case Got::many:
            complete = true;
            break;
        case Got::partial:
            longer = true;
            break;
        case Got::none:
            *why = kShifts;
            return -1;
        case Got::invalid:
            break;
        }
    }
    if (complete && longer) {
        *why = kVaries;
        return -1;
    }
    if (complete) {
        return n + 1;
    }
    if (!longer || n + 1 == kSequenceMax) {
        return 0;
    }
    int followed = 0;
    for (int i = 0; i < 256 && followed < kBranches; ++i) {
        seq[n] = next_byte(i);
        if (decode(cd, seq, static_cast<size_t>(n) + 1).kind == Got::partial) {
            ++followed;
            const int length = sequence_length(cd, seq, n + 1, why);
            if (length != 0) {
                return length;
            }
        }
    }
    return 0;
}

// The conversion state of a multi-byte encoding, as expat holds it.
struct Codec {
    iconv_t cd;
    signed char length[256]; // bytes in a sequence, by its first byte
};

// One sequence of the length its first byte gives. A sequence that iconv
// reads otherwise (shorter, longer, as two characters), a character above
// U+FFFF (expat's limit) and a second form of a markup character are
// malformed.
int XMLCALL convert(void *data, const char *s) {
    const auto *k = static_cast<const Codec *>(data);
    const int n = k->length[static_cast<unsigned char>(*s)];
    if (n < 2) {
        return -1;
    }
    const Decoded d = decode(k->cd, s, static_cast<size_t>(n));
    if (d.kind != Got::one || d.cp > 0xFFFF || is_markup_ascii(d.cp)) {
        return -1;
    }
    return static_cast<int>(d.cp);
}

void XMLCALL release(void *data) {
    auto *k = static_cast<Codec *>(data);
    iconv_close(k->cd);
    free(k);
}

// Fills map (and length) from what iconv makes of each first byte. Returns
// whether some byte begins a longer sequence, or -1 with a reason.
int fill_map(iconv_t cd, int *map, signed char *length, const char **why) {
    bool multi = false;
    for (int b = 0; b < 256; ++b) {
        char seq[kSequenceMax] = {static_cast<char>(b)};
        const Decoded d = decode(cd, seq, 1);
        int n = 0;
        if (d.kind == Got::one) {
            n = 1;
            map[b] = d.cp <= 0xFFFF ? static_cast<int>(d.cp) : -1;
        } else if (d.kind == Got::none) {
            *why = kShifts;
            return -1;
        } else if (d.kind == Got::partial) {
            n = sequence_length(cd, seq, 1, why);
            if (n < 0) {
                return -1;
            }
            map[b] = n > 0 ? -n : -1;
            multi = multi || n > 0;
        } else {
            map[b] = -1;
        }
        length[b] = static_cast<signed char>(n);
    }
    for (int b = 0; b < 256; ++b) {
        const bool markup = is_markup_ascii(static_cast<uint32_t>(b));
        if ((markup && map[b] != b) ||
            (!markup && map[b] >= 0 && is_markup_ascii(static_cast<uint32_t>(map[b])))) {
            *why = kNotAscii;
            return -1;
        }
    }
    return multi ? 1 : 0;
}

int XMLCALL on_unknown_encoding(void *data, const XML_Char *name, XML_Encoding *info) {
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    // A name iconv does not know is expat's "unknown encoding", unreported.
    if (!is_encoding_name(name)) {
        return XML_STATUS_ERROR;
    }
    iconv_t cd = iconv_open(kTarget, name);
    if (cd == kNoDescriptor) {
        if (errno != EINVAL) {
            static_cast<ReadCtx *>(data)->error = errno;
            kb::fail(errno, ": encoding=%s", name);
        }
        return XML_STATUS_ERROR;
    }
    signed char length[256];
    const char *why = nullptr;
    const int multi = fill_map(cd, info->map, length, &why);
    if (multi <= 0) {
        // A single-byte encoding is all in the map.
        iconv_close(cd);
        if (multi < 0) {
            kb::fail(EIO, ": encoding=%s: %s", name, why);
            return XML_STATUS_ERROR;
        }
        return XML_STATUS_OK;
    }
    Codec *k = kb::alloc_one<Codec>();
    if (k == nullptr) {
        iconv_close(cd);
        static_cast<ReadCtx *>(data)->error = ENOMEM;
        kb::fail(ENOMEM);
        return XML_STATUS_ERROR;
    }
    k->cd = cd;
    memcpy(k->length, length, sizeof length);
    info->data = k;
    info->convert = convert;
    info->release = release;
    return XML_STATUS_OK;
}

} // namespace

void install_unknown_encodings(XML_Parser parser, ReadCtx *c) {
    XML_SetUnknownEncodingHandler(parser, on_unknown_encoding, c);
}

} // namespace kb::dom
