// CSV rows against libcsv, on the generated file: the whole file from
// memory and from a stream, and the first 10^3 to 10^6 rows from memory
// (the cost per byte stays flat); and the file's rows written back into
// memory. libcsv's field callback copies each
// field into a row buffer, as kitbag's parser does, so both hand the
// caller the same thing: NUL-terminated fields of one row at a time.
#include <csv.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <kitbag/kitbag.h>

#include "bench_common.h"

namespace {

constexpr size_t kBuf = 1 << 14;
constexpr size_t kFields = 64;

const std::string &file_text() {
    static const std::string text = kbbench::slurp(kbbench::input("data.csv"));
    return text;
}

// The length of the first `rows` rows (all of them when there are fewer).
size_t prefix_of(const std::string &text, int64_t rows) {
    size_t at = 0;
    for (int64_t r = 0; r < rows && at < text.size(); ++r) {
        const size_t nl = text.find('\n', at);
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return at;
}

// kitbag: one csv_row_parse_str per row, advancing by its result.
int64_t kitbag_rows(const char *p, size_t left) {
    static char buf[kBuf];
    static char *row[kFields];
    int64_t rows = 0;
    for (int r; left > 0; ++rows) {
        r = csv_row_parse_str(p, left, buf, sizeof buf, row, kFields, ',', 0);
        if (r <= 0) {
            return r < 0 ? -1 : rows;
        }
        benchmark::DoNotOptimize(row[0]);
        p += r;
        left -= static_cast<size_t>(r);
    }
    return rows;
}

// libcsv: the field callback copies the field and its NUL into a row
// buffer and keeps its start; the row callback starts the next row.
struct Rows {
    char buf[kBuf];
    char *row[kFields];
    size_t used = 0;
    size_t fields = 0;
    int64_t rows = 0;
};

void on_field(void *field, size_t len, void *data) {
    auto *r = static_cast<Rows *>(data);
    if (r->used + len + 1 > sizeof r->buf || r->fields == kFields) {
        return; // a row longer than the buffer: dropped, as the peer allows
    }
    char *dst = r->buf + r->used;
    memcpy(dst, field, len);
    dst[len] = 0;
    r->row[r->fields++] = dst;
    r->used += len + 1;
}

void on_row(int, void *data) {
    auto *r = static_cast<Rows *>(data);
    benchmark::DoNotOptimize(r->row[0]);
    r->used = 0;
    r->fields = 0;
    ++r->rows;
}

int64_t libcsv_rows(const char *p, size_t len) {
    csv_parser parser;
    csv_init(&parser, 0);
    Rows rows;
    csv_parse(&parser, p, len, on_field, on_row, &rows);
    csv_fini(&parser, on_field, on_row, &rows);
    csv_free(&parser);
    return rows.rows;
}

void check_rows(benchmark::State &state, int64_t rows) {
    if (rows < 0) {
        state.SkipWithError("parse failed");
    }
    state.counters["rows"] = static_cast<double>(rows);
}

using RowCounter = int64_t (*)(const char *, size_t);

// The whole file parsed, kitbag or the peer.
template <RowCounter count_rows> void whole_file(benchmark::State &state) {
    const std::string &text = file_text();
    int64_t rows = 0;
    for (auto _ : state) {
        rows = count_rows(text.data(), text.size());
    }
    check_rows(state, rows);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// The first state.range(0) rows of the file, for the scaling table.
template <RowCounter count_rows> void first_rows(benchmark::State &state) {
    const std::string &text = file_text();
    const size_t len = prefix_of(text, state.range(0));
    int64_t rows = 0;
    for (auto _ : state) {
        rows = count_rows(text.data(), len);
    }
    check_rows(state, rows);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(len));
}

// The stream benchmarks open the file anew on every iteration (it stays in
// the page cache after the first).
void fread_kitbag(benchmark::State &state) {
    const std::string path = kbbench::input("data.csv");
    static char buf[kBuf];
    static char *row[kFields];
    int64_t rows = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        FILE *f = fopen(path.c_str(), "r");
        if (f == nullptr) {
            state.SkipWithError("cannot open data.csv");
            return;
        }
        rows = 0;
        for (int r; (r = csv_row_fread(f, buf, sizeof buf, row, kFields, ',', 0)) > 0; ++rows) {
            benchmark::DoNotOptimize(row[0]);
            bytes += r;
        }
        fclose(f);
    }
    check_rows(state, rows);
    state.SetBytesProcessed(bytes);
}

void fread_libcsv(benchmark::State &state) {
    const std::string path = kbbench::input("data.csv");
    static char chunk[1 << 16];
    int64_t rows = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        FILE *f = fopen(path.c_str(), "r");
        if (f == nullptr) {
            state.SkipWithError("cannot open data.csv");
            return;
        }
        csv_parser parser;
        csv_init(&parser, 0);
        Rows out;
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) {
            csv_parse(&parser, chunk, n, on_field, on_row, &out);
            bytes += static_cast<int64_t>(n);
        }
        csv_fini(&parser, on_field, on_row, &out);
        csv_free(&parser);
        fclose(f);
        rows = out.rows;
    }
    check_rows(state, rows);
    state.SetBytesProcessed(bytes);
}

// The file's rows, parsed once: every element's text with its NUL, and
// where each row's element pointers begin.
struct Table {
    std::vector<char> text;
    std::vector<char *> elements;
    std::vector<size_t> row_start; // one past the last row too
};

const Table &file_table() {
    static const Table table = [] {
        Table t;
        const std::string &src = file_text();
        t.text.resize(src.size() + 2);
        std::vector<size_t> offsets;
        const char *p = src.data();
        size_t left = src.size();
        char *buf = t.text.data();
        size_t room = t.text.size();
        static char *row[kFields];
        for (int r; left > 0 && (r = csv_row_parse_str(p, left, buf, room, row, kFields, ',', 0)) > 0;) {
            t.row_start.push_back(offsets.size());
            size_t n = 0;
            for (; n < kFields && row[n] != nullptr; ++n) {
                offsets.push_back(static_cast<size_t>(row[n] - t.text.data()));
            }
            const size_t used = static_cast<size_t>(row[n - 1] - buf) + strlen(row[n - 1]) + 1;
            buf += used;
            room -= used;
            p += r;
            left -= static_cast<size_t>(r);
        }
        t.row_start.push_back(offsets.size());
        for (size_t o : offsets) {
            t.elements.push_back(t.text.data() + o);
        }
        return t;
    }();
    return table;
}

// kitbag: csv_row_write_str, a row a call, quoting where needed.
size_t kitbag_write(const Table &t, char *out, size_t room) {
    char *at = out;
    for (size_t r = 0; r + 1 < t.row_start.size(); ++r) {
        const size_t first = t.row_start[r];
        const int n = csv_row_write_str(at, room, t.elements.data() + first,
                                        t.row_start[r + 1] - first, nullptr);
        if (n < 0) {
            return 0;
        }
        at += n;
        room -= static_cast<size_t>(n);
    }
    return static_cast<size_t>(at - out);
}

// libcsv: csv_write, a field a call (it quotes every field), and the
// separators and line ends between.
size_t libcsv_write(const Table &t, char *out, size_t room) {
    char *at = out;
    for (size_t r = 0; r + 1 < t.row_start.size(); ++r) {
        for (size_t e = t.row_start[r]; e < t.row_start[r + 1]; ++e) {
            if (e != t.row_start[r]) {
                *at++ = ',';
                --room;
            }
            const char *field = t.elements[e];
            const size_t n = csv_write(at, room, field, strlen(field));
            at += n;
            room -= n;
        }
        *at++ = '\n';
        --room;
    }
    return static_cast<size_t>(at - out);
}

using RowWriter = size_t (*)(const Table &, char *, size_t);

template <RowWriter write_rows> void write_file(benchmark::State &state) {
    const Table &t = file_table();
    // Room for every field quoted with every quote doubled.
    std::vector<char> out(3 * t.text.size() + 4 * t.row_start.size() + 16);
    size_t written = 0;
    for (auto _ : state) {
        written = write_rows(t, out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    if (written == 0) {
        state.SkipWithError("write failed");
    }
    state.counters["rows"] = static_cast<double>(t.row_start.size() - 1);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file_text().size()));
}

} // namespace

BENCHMARK(write_file<kitbag_write>)->Name("csv_write/kitbag")->Apply(kbbench::once_in_smoke);
BENCHMARK(write_file<libcsv_write>)->Name("csv_write/libcsv")->Apply(kbbench::once_in_smoke);
BENCHMARK(whole_file<kitbag_rows>)->Name("csv_str/kitbag")->Apply(kbbench::once_in_smoke);
BENCHMARK(whole_file<libcsv_rows>)->Name("csv_str/libcsv")->Apply(kbbench::once_in_smoke);
BENCHMARK(fread_kitbag)->Name("csv_fread/kitbag")->Apply(kbbench::once_in_smoke);
BENCHMARK(fread_libcsv)->Name("csv_fread/libcsv")->Apply(kbbench::once_in_smoke);
BENCHMARK(first_rows<kitbag_rows>)->Name("csv_rows/kitbag")->Apply(kbbench::sizes);
BENCHMARK(first_rows<libcsv_rows>)->Name("csv_rows/libcsv")->Apply(kbbench::sizes);
