// CSV rows: walks the whole input row by row through the byte string, the
// wide string and the stream call at once, with the separator, trimming and
// buffer sizes taken from the front of the input. Buffers are allocated at
// exactly their size. The three must agree on every row: the result, errno,
// the report line and the elements; except that a NUL, which ends a
// string's input, fails the stream's row with the elements finished before
// it, and the walk goes on after it. A parameter bit takes the walk through
// the dialect calls instead, with another quote or none and a byte-order
// mark skipped at the start.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <kitbag/csv.h>

#include "fuzz_support.h"

namespace {

struct Params {
    int sep;
    int flags;
    size_t buf_size;
    size_t row_size;
    bool dialect; // through the _opt calls, with opt
    csv_options opt;
};

Params params(kbfuzz::Input &in) {
    static constexpr int seps[7] = {',', ',', ';', '\t', ' ', '"', '\n'};
    const uint8_t s = in.byte();
    Params p{};
    p.sep = (s & 7) == 7 ? s : seps[s & 7];
    const uint8_t f = in.byte();
    p.flags = f & 1;
    // Bit 1: a dialect, its quote from bits 2 and 3, a mark skipped at the
    // start with bit 4.
    static constexpr int quotes[4] = {0, '\'', 0, 'x'};
    p.dialect = (f & 2) != 0;
    p.opt.sep = p.sep;
    p.opt.quote = quotes[(f >> 2) & 3];
    p.opt.flags = (p.flags != 0 ? CSV_TRIM : 0) | (((f >> 2) & 3) == 2 ? CSV_NO_QUOTE : 0) |
                  ((f & 16) != 0 ? CSV_SKIP_BOM : 0);
    const uint8_t b = in.byte();
    p.buf_size = (b & 0x80) != 0 ? static_cast<size_t>(b & 0x7F) * 32 : b;
    const uint8_t r = in.byte();
    p.row_size = (r & 0x20) != 0 ? 256 : (r & 0x1F);
    return p;
}

// Length of the element at e, which must end with a NUL inside [buf, buf + size).
template <class U> size_t element_length(const U *e, const U *buf, size_t size) {
    FUZZ_CHECK(e >= buf && e < buf + size);
    const U *end = buf + size;
    const U *p = e;
    while (p < end && *p != 0) {
        ++p;
    }
    FUZZ_CHECK(p < end);
    return static_cast<size_t>(p - e);
}

struct Outcome {
    int result;
    int err;
    int reports;
    char report[sizeof kbfuzz::last_report];
};

Outcome finish(int result) {
    Outcome o{};
    o.result = result;
    o.err = result < 0 ? errno : 0;
    o.reports = kbfuzz::report_count;
    memcpy(o.report, kbfuzz::last_report, sizeof o.report);
    return o;
}

void same(const Outcome &a, const Outcome &b) {
    FUZZ_CHECK(a.result == b.result);
    FUZZ_CHECK(a.err == b.err);
    FUZZ_CHECK(a.reports == b.reports);
    FUZZ_CHECK(strcmp(a.report, b.report) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kbfuzz::Input in{data, size};
    const Params p = params(in);
    const size_t n = in.size;
    char *text = kbfuzz::exact_copy(reinterpret_cast<const char *>(in.data), n);
    char16_t *wide = static_cast<char16_t *>(malloc(n * sizeof(char16_t)));
    for (size_t i = 0; i < n; ++i) {
        wide[i] = static_cast<unsigned char>(text[i]);
    }
    // fmemopen refuses an empty buffer on some C libraries; /dev/null is the
    // same empty stream.
    FILE *f = n != 0 ? fmemopen(text, n, "r") : fopen("/dev/null", "r");
    FUZZ_CHECK(f != nullptr);

    size_t pos = 0;
    for (;;) {
        char *buf = static_cast<char *>(malloc(p.buf_size));
        char16_t *wbuf = static_cast<char16_t *>(malloc(p.buf_size * sizeof(char16_t)));
        char *fbuf = static_cast<char *>(malloc(p.buf_size));
        char **row = static_cast<char **>(malloc(p.row_size * sizeof(char *)));
        char16_t **wrow = static_cast<char16_t **>(malloc(p.row_size * sizeof(char16_t *)));
        char **frow = static_cast<char **>(malloc(p.row_size * sizeof(char *)));
        const auto release = [&] {
            free(buf);
            free(wbuf);
            free(fbuf);
            free(row);
            free(wrow);
            free(frow);
        };

        Outcome s, w, r;
        if (p.dialect) {
            // A mark is skipped at the start of the input only. The wide
            // string's mark is the unit U+FEFF, so the wide call is given
            // the text after the bytes of the mark that the others skip.
            csv_options o = p.opt;
            if (pos != 0) {
                o.flags &= ~unsigned{CSV_SKIP_BOM};
            }
            const auto in_mark = [](int c) { return c == 0xEF || c == 0xBB || c == 0xBF; };
            const int q = o.quote != 0 ? o.quote : '"';
            const size_t mark = (o.flags & CSV_SKIP_BOM) != 0 && n >= 3 && p.buf_size != 0 &&
                                        p.row_size != 0 &&
                                        memcmp(text, "\xEF\xBB\xBF", 3) == 0 && !in_mark(o.sep) &&
                                        ((o.flags & CSV_NO_QUOTE) != 0 || !in_mark(q))
                                    ? 3
                                    : 0;
            csv_options wo = o;
            wo.flags &= ~unsigned{CSV_SKIP_BOM};
            kbfuzz::quiet();
            s = finish(csv_row_parse_str_opt(text + pos, n - pos, buf, p.buf_size, row, p.row_size, &o));
            kbfuzz::quiet();
            w = finish(csv_row_parse_wcs_opt(wide + pos + mark, n - pos - mark, wbuf, p.buf_size, wrow,
                                             p.row_size, &wo));
            if (w.result > 0 || (w.result == 0 && mark != 0)) {
                w.result += static_cast<int>(mark);
            }
            kbfuzz::quiet();
            r = finish(csv_row_fread_opt(f, fbuf, p.buf_size, frow, p.row_size, &o));
            if (s.result < 0 && s.err == EINVAL) {
                // A dialect that cannot be read: every call refuses it (the
                // wide call's report names the flags it was given).
                FUZZ_CHECK(w.result == -1 && w.err == EINVAL && w.reports == 1);
                same(s, r);
                release();
                break;
            }
        } else {
            kbfuzz::quiet();
            s = finish(csv_row_parse_str(text + pos, n - pos, buf, p.buf_size, row, p.row_size, p.sep,
                                         p.flags));
            kbfuzz::quiet();
            w = finish(csv_row_parse_wcs(wide + pos, n - pos, wbuf, p.buf_size, wrow, p.row_size,
                                         static_cast<char16_t>(p.sep), p.flags));
            kbfuzz::quiet();
            r = finish(csv_row_fread(f, fbuf, p.buf_size, frow, p.row_size, p.sep, p.flags));
        }
        same(s, w);
        // Did the string's row end at a NUL? A row that succeeds took it when
        // its count reaches it; one that fails did when the input ended
        // inside quotes (the report without a detail) with a NUL ahead.
        const char *z = static_cast<const char *>(memchr(text + pos, 0, n - pos));
        const size_t nul = z != nullptr ? static_cast<size_t>(z - text) : n;
        const bool took_nul =
            nul < n && ((s.result > 0 && pos + static_cast<size_t>(s.result) > nul) ||
                        (s.result < 0 && s.err == EILSEQ && strstr(s.report, " element ") == nullptr));
        if (took_nul) {
            FUZZ_CHECK(r.result == -1 && r.err == EILSEQ && r.reports == 1);
            FUZZ_CHECK(strstr(r.report, ": NUL byte in element ") != nullptr);
            FUZZ_CHECK(ftell(f) == static_cast<long>(nul) + 1);
        } else {
            same(s, r);
        }
        FUZZ_CHECK(s.result >= -1 && static_cast<long>(s.result) <= static_cast<long>(n - pos));
        if (s.result < 0) {
            FUZZ_CHECK(s.err == E2BIG || s.err == EILSEQ);
            FUZZ_CHECK(s.reports == 1);
        } else {
            FUZZ_CHECK(s.reports == 0);
            FUZZ_CHECK(ftell(f) == static_cast<long>(pos) + s.result);
        }
        if (s.result == 0 && p.row_size != 0) {
            FUZZ_CHECK(pos == n); // nothing taken only at the end of the input
            FUZZ_CHECK(row[0] != nullptr && row[0][0] == '\0');
        }

        // The slots: elements back to back in the buffer, then nulls only.
        bool ended = false;
        for (size_t i = 0; i < p.row_size; ++i) {
            const bool null_s = row[i] == nullptr;
            FUZZ_CHECK(null_s == (wrow[i] == nullptr));
            // At a NUL the stream lacks the element that the NUL ended.
            FUZZ_CHECK(took_nul ? (!null_s || frow[i] == nullptr) : null_s == (frow[i] == nullptr));
            if (null_s) {
                ended = true;
                continue;
            }
            FUZZ_CHECK(!ended);
            const size_t len = element_length(row[i], buf, p.buf_size);
            FUZZ_CHECK(element_length(wrow[i], wbuf, p.buf_size) == len);
            FUZZ_CHECK(row[i] - buf == wrow[i] - wbuf);
            if (frow[i] != nullptr) {
                FUZZ_CHECK(element_length(frow[i], fbuf, p.buf_size) == len);
                FUZZ_CHECK(row[i] - buf == frow[i] - fbuf);
                FUZZ_CHECK(memcmp(row[i], frow[i], len) == 0);
            }
            for (size_t k = 0; k < len; ++k) {
                FUZZ_CHECK(wrow[i][k] == static_cast<unsigned char>(row[i][k]));
            }
        }
        release();
        if (s.result <= 0) {
            break;
        }
        pos += static_cast<size_t>(s.result);
    }
    fclose(f);
    free(wide);
    free(text);
    return 0;
}
