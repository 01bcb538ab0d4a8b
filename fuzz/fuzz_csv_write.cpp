// CSV writer: the row is the input split at NUL units (bytes, or 16-bit
// units when the first byte says so), the dialect is taken from the first
// bytes. Whatever is written must read back as the row, with trimming and
// without; the three writers must agree with each other and with the
// length they tell; a dialect without quotes may refuse a row (EILSEQ),
// and a dialect that the readers refuse the writers refuse too.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <kitbag/csv.h>

#include "fuzz_support.h"

namespace {

template <class U> using Str = std::basic_string<U>;

struct Params {
    csv_options opt;
    bool wide;
};

Params params(kbfuzz::Input &in) {
    static constexpr int seps[8] = {',', ';', '\t', ' ', '|', 0xEF, 0xBB, 'a'};
    static constexpr int wide_seps[8] = {',', ';', '\t', ' ', 0x2603, 0xFEFF, 0xFFFF, 'a'};
    static constexpr int quotes[8] = {0, '"', '\'', 0xBF, 'x', ' ', ',', 0};
    const uint8_t a = in.byte();
    const uint8_t b = in.byte();
    Params p{};
    p.wide = (b & 0x80) != 0;
    p.opt.sep = p.wide ? wide_seps[a & 7] : seps[a & 7];
    p.opt.quote = quotes[(a >> 3) & 7];
    p.opt.flags = b & (CSV_NO_QUOTE | CSV_QUOTE_ALL | CSV_CRLF | CSV_TRIM);
    if ((b & 0x40) != 0) {
        p.opt.flags |= 0x100; // a flag that does not exist
    }
    return p;
}

// Reads text back in the dialect; false when the reader refuses the dialect.
template <class U>
bool read_back(const Str<U> &text, csv_options opt, std::vector<Str<U>> &got, int &taken) {
    std::vector<U> buf(text.size() + 2);
    std::vector<U *> slots(text.size() + 2);
    if constexpr (sizeof(U) == 1) {
        taken = csv_row_parse_str_opt(text.data(), text.size(), buf.data(), buf.size(), slots.data(),
                                      slots.size(), &opt);
    } else {
        taken = csv_row_parse_wcs_opt(text.data(), text.size(), buf.data(), buf.size(), slots.data(),
                                      slots.size(), &opt);
    }
    got.clear();
    for (size_t i = 0; taken >= 0 && i < slots.size() && slots[i] != nullptr; ++i) {
        got.emplace_back(slots[i]);
    }
    return taken >= 0 || errno != EINVAL;
}

template <class U> int write(U *buf, size_t size, std::vector<U *> &row, const csv_options &opt) {
    if constexpr (sizeof(U) == 1) {
        return csv_row_write_str(buf, size, row.data(), row.size(), &opt);
    } else {
        return csv_row_write_wcs(buf, size, row.data(), row.size(), &opt);
    }
}

template <class U> void check(const U *units, size_t n, const csv_options &opt) {
    // The elements, split at NUL units; at least one.
    std::vector<Str<U>> elems(1);
    for (size_t i = 0; i < n; ++i) {
        if (units[i] == U(0)) {
            elems.emplace_back();
        } else {
            elems.back().push_back(units[i]);
        }
    }
    std::vector<U *> row;
    for (Str<U> &e : elems) {
        row.push_back(e.data());
    }

    kbfuzz::quiet();
    const int measured = write<U>(nullptr, 0, row, opt);
    const int err = measured < 0 ? errno : 0;
    FUZZ_CHECK(kbfuzz::report_count == (measured < 0 ? 1 : 0));
    std::vector<Str<U>> got;
    int taken = 0;
    const bool dialect = read_back<U>(Str<U>(), opt, got, taken);
    if (measured < 0) {
        FUZZ_CHECK(err == EILSEQ || err == EINVAL);
        FUZZ_CHECK((err == EINVAL) == !dialect);
        FUZZ_CHECK(err == EINVAL || (opt.flags & CSV_NO_QUOTE) != 0);
        return;
    }
    FUZZ_CHECK(dialect);

    // Into a buffer of exactly the row and its NUL, and one unit short.
    const size_t size = static_cast<size_t>(measured) + 1;
    U *buf = static_cast<U *>(malloc(size * sizeof(U)));
    FUZZ_CHECK(buf != nullptr);
    kbfuzz::quiet();
    FUZZ_CHECK(write<U>(buf, size, row, opt) == measured);
    FUZZ_CHECK(buf[measured] == U(0));
    FUZZ_CHECK(write<U>(buf, size - 1, row, opt) == -1 && errno == E2BIG);
    FUZZ_CHECK(write<U>(buf, size, row, opt) == measured);
    const Str<U> text(buf, static_cast<size_t>(measured));
    free(buf);

    if constexpr (sizeof(U) == 1) {
        char *mem = nullptr;
        size_t mem_size = 0;
        FILE *f = open_memstream(&mem, &mem_size);
        FUZZ_CHECK(f != nullptr);
        FUZZ_CHECK(csv_row_write(f, row.data(), row.size(), &opt) == measured);
        fclose(f);
        FUZZ_CHECK(Str<U>(mem, mem_size) == text);
        free(mem);
    }

    for (unsigned extra : {0u, unsigned{CSV_TRIM}, unsigned{CSV_SKIP_BOM}}) {
        csv_options back = opt;
        back.flags = (back.flags & ~unsigned{CSV_TRIM}) | extra;
        kbfuzz::quiet();
        FUZZ_CHECK(read_back<U>(text, back, got, taken));
        FUZZ_CHECK(taken == measured);
        FUZZ_CHECK(got == elems);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kbfuzz::Input in{data, size};
    const Params p = params(in);
    if (p.wide) {
        std::vector<char16_t> units(in.size / 2);
        for (char16_t &u : units) {
            u = in.u16();
        }
        check(units.data(), units.size(), p.opt);
    } else {
        check(reinterpret_cast<const char *>(in.data), in.size, p.opt);
    }
    return 0;
}
