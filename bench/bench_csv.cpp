// CSV rows against libcsv, on the generated file: the whole file from
// memory and from a stream, and the first 10^3 to 10^6 rows from memory
// (the cost per byte stays flat). libcsv's field callback copies each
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

} // namespace

BENCHMARK(whole_file<kitbag_rows>)->Name("csv_str/kitbag")->Apply(kbbench::once_in_smoke);
BENCHMARK(whole_file<libcsv_rows>)->Name("csv_str/libcsv")->Apply(kbbench::once_in_smoke);
BENCHMARK(fread_kitbag)->Name("csv_fread/kitbag")->Apply(kbbench::once_in_smoke);
BENCHMARK(fread_libcsv)->Name("csv_fread/libcsv")->Apply(kbbench::once_in_smoke);
BENCHMARK(first_rows<kitbag_rows>)->Name("csv_rows/kitbag")->Apply(kbbench::sizes);
BENCHMARK(first_rows<libcsv_rows>)->Name("csv_rows/libcsv")->Apply(kbbench::sizes);
