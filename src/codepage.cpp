// The Windows stand-in for iconv behind the XML reader (see codepage.h).
#include "codepage.h"

#ifdef _WIN32

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <windows.h>

#include "text_internal.h"

namespace kb {

struct CodepageConverter {
    UINT cp;
    bool pairs; // some first bytes begin a two-byte sequence
};

namespace {

// Encoding names, as compared (lower case, without '-', '_' and '.'), and
// their code pages. UTF-8, UTF-16, ISO-8859-1 and US-ASCII never come here:
// expat reads them itself.
struct NamedCodepage {
    const char *name;
    UINT cp;
};
constexpr NamedCodepage kCodepages[] = {
    {"windows1250", 1250}, {"cp1250", 1250}, {"windows1251", 1251}, {"cp1251", 1251},
    {"windows1252", 1252}, {"cp1252", 1252}, {"windows1253", 1253}, {"cp1253", 1253},
    {"windows1254", 1254}, {"cp1254", 1254}, {"windows1255", 1255}, {"cp1255", 1255},
    {"windows1256", 1256}, {"cp1256", 1256}, {"windows1257", 1257}, {"cp1257", 1257},
    {"windows1258", 1258}, {"cp1258", 1258}, {"windows874", 874},   {"cp874", 874},
    {"tis620", 874},       {"iso88592", 28592}, {"latin2", 28592}, {"iso88593", 28593},
    {"latin3", 28593},     {"iso88594", 28594}, {"latin4", 28594}, {"iso88595", 28595},
    {"cyrillic", 28595},   {"iso88596", 28596}, {"arabic", 28596}, {"iso88597", 28597},
    {"greek", 28597},      {"iso88598", 28598}, {"hebrew", 28598}, {"iso88599", 28599},
    {"latin5", 28599},     {"iso885913", 28603}, {"iso885915", 28605}, {"latin9", 28605},
    {"koi8r", 20866},      {"koi8u", 21866},    {"ibm866", 866},   {"cp866", 866},
    {"ibm437", 437},       {"cp437", 437},      {"ibm850", 850},   {"cp850", 850},
    {"ibm852", 852},       {"cp852", 852},      {"maccyrillic", 10007}, {"xmaccyrillic", 10007},
    {"macintosh", 10000},  {"macroman", 10000}, {"shiftjis", 932}, {"sjis", 932},
    {"windows31j", 932},   {"cp932", 932},      {"eucjp", 20932},  {"euckr", 949},
    {"cp949", 949},        {"uhc", 949},        {"gbk", 936},      {"cp936", 936},
    {"gb2312", 936},       {"big5", 950},       {"cp950", 950},
};

// name, compared as the table holds names; false when it is too long for
// any of them.
bool fold(const char *name, char (&out)[24]) {
    size_t n = 0;
    for (const char *p = name; *p != '\0'; ++p) {
        char ch = *p;
        if (ch == '-' || ch == '_' || ch == '.') {
            continue;
        }
        if (ch >= 'A' && ch <= 'Z') {
            ch = static_cast<char>(ch - 'A' + 'a');
        }
        if (n + 1 >= sizeof out) {
            return false;
        }
        out[n++] = ch;
    }
    out[n] = '\0';
    return true;
}

bool put(uint32_t cp, char **out, size_t *out_left) {
    if (*out_left < 4) {
        return false;
    }
    unsigned char *o = reinterpret_cast<unsigned char *>(*out);
    o[0] = static_cast<unsigned char>(cp);
    o[1] = static_cast<unsigned char>(cp >> 8);
    o[2] = static_cast<unsigned char>(cp >> 16);
    o[3] = static_cast<unsigned char>(cp >> 24);
    *out += 4;
    *out_left -= 4;
    return true;
}

// Whether the units w that bytes s were read as are written back as the
// same bytes. The system may read a sequence that stands for nothing as a
// replacement character (a lead byte with a trail byte it cannot take, as
// "\xC6<"), which would swallow the markup after it: such a sequence is
// refused like one that fails.
bool round_trips(UINT cp, const char *s, int n, const WCHAR *w, int units) {
    char back[8];
    BOOL replaced = FALSE;
    const int made = WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, w, units, back, sizeof back,
                                         nullptr, &replaced);
    return made == n && !replaced && memcmp(back, s, static_cast<size_t>(n)) == 0;
}

} // namespace

unsigned codepage_of(const char *name) {
    char key[24];
    if (name == nullptr || !fold(name, key)) {
        return 0;
    }
    for (const NamedCodepage &c : kCodepages) {
        if (strcmp(c.name, key) == 0) {
            return c.cp;
        }
    }
    return 0;
}

iconv_t iconv_open(const char *tocode, const char *fromcode) {
    const auto none = reinterpret_cast<iconv_t>(-1);
    const UINT cp = codepage_of(fromcode);
    CPINFO info;
    // Sequences longer than two bytes (GB18030, UTF-7) are beyond what one
    // lead-byte test can tell: such code pages are not in the table.
    if (tocode == nullptr || strcmp(tocode, "UTF-32LE") != 0 || cp == 0 ||
        !IsValidCodePage(cp) || !GetCPInfo(cp, &info) || info.MaxCharSize > 2) {
        errno = EINVAL;
        return none;
    }
    auto *cd = static_cast<CodepageConverter *>(malloc(sizeof(CodepageConverter)));
    if (cd == nullptr) {
        errno = ENOMEM;
        return none;
    }
    cd->cp = cp;
    cd->pairs = info.MaxCharSize == 2;
    return cd;
}

size_t iconv(iconv_t cd, char **in, size_t *in_left, char **out, size_t *out_left) {
    if (in == nullptr || *in == nullptr) {
        return 0; // no shift state to reset or flush
    }
    while (*in_left > 0) {
        const auto lead = static_cast<BYTE>(**in);
        int n = 1;
        if (cd->pairs && IsDBCSLeadByteEx(cd->cp, lead)) {
            n = 2;
            if (*in_left < 2) {
                errno = EINVAL;
                return static_cast<size_t>(-1);
            }
        }
        WCHAR w[2];
        const int units = MultiByteToWideChar(cd->cp, MB_ERR_INVALID_CHARS, *in, n, w, 2);
        // Code page 20932 has no JIS X 0212: it would read the first byte of
        // EUC-JP's three-byte sequences as U+008F and the rest as a pair.
        // Refused, such a document fails instead of reading as other text.
        // No code page of the table takes a second byte below 0x40, where
        // the characters of markup lie: a pair such as "\xC6<" is refused
        // whatever the system would make of it.
        const bool bad_trail = n == 2 && static_cast<BYTE>((*in)[1]) < 0x40;
        if (units <= 0 || bad_trail || (cd->cp == 20932 && lead == 0x8F) ||
            !round_trips(cd->cp, *in, n, w, units)) {
            errno = EILSEQ;
            return static_cast<size_t>(-1);
        }
        char *const out_at = *out;
        const size_t room = *out_left;
        bool fits = true;
        char32_t pair = 0;
        if (units == 2 && utf8::decode_utf16(w, 2, &pair) == 2) {
            fits = put(pair, out, out_left);
        } else {
            for (int i = 0; i < units && fits; ++i) {
                fits = put(w[i], out, out_left);
            }
        }
        if (!fits) {
            *out = out_at;
            *out_left = room;
            errno = E2BIG;
            return static_cast<size_t>(-1);
        }
        *in += n;
        *in_left -= static_cast<size_t>(n);
    }
    return 0;
}

int iconv_close(iconv_t cd) {
    free(cd);
    return 0;
}

} // namespace kb

#endif
