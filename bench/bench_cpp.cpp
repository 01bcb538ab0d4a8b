// The C++ layer against the C calls it wraps, on the generated inputs: the
// CSV reader over the whole file in memory (csv_cpp) and a document read
// from its file (xml_read_cpp). "kitbag" is the layer, "c" the C calls; the
// layer may cost at most 5%.
#include <kitbag/kitbag.hpp>

#include <string>
#include <sys/stat.h>

#include "bench_common.h"

namespace {

const std::string &csv_text() {
    static const std::string text = kbbench::slurp(kbbench::input("data.csv"));
    return text;
}

int64_t file_size(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// The C calls: one csv_row_parse_str a row into fixed buffers, advancing
// by its result.
int64_t c_rows(const std::string &text) {
    static char buf[1 << 14];
    static char *row[64];
    const char *p = text.data();
    size_t left = text.size();
    int64_t rows = 0;
    for (int r; left > 0; ++rows) {
        r = csv_row_parse_str(p, left, buf, sizeof buf, row, 64, ',', 0);
        if (r <= 0) {
            return r < 0 ? -1 : rows;
        }
        benchmark::DoNotOptimize(row[0]);
        p += r;
        left -= static_cast<size_t>(r);
    }
    return rows;
}

// The layer: range-for over kitbag::csv::reader, each row's elements as
// views.
int64_t cpp_rows(const std::string &text) {
    int64_t rows = 0;
    kitbag::csv::reader reader(text);
    for (const kitbag::csv::row &row : reader) {
        benchmark::DoNotOptimize(row[0].data());
        ++rows;
    }
    return rows;
}

using RowCounter = int64_t (*)(const std::string &);

template <RowCounter count_rows> void csv_whole(benchmark::State &state) {
    const std::string &text = csv_text();
    int64_t rows = 0;
    for (auto _ : state) {
        rows = count_rows(text);
    }
    if (rows < 0) {
        state.SkipWithError("parse failed");
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void xml_c(benchmark::State &state) {
    const std::string path = kbbench::input("data.xml");
    for (auto _ : state) {
        domnode *n = domnode_new(nullptr, nullptr);
        if (n == nullptr || domnode_load(n, path.c_str()) != 0) {
            state.SkipWithError("domnode_load failed");
        }
        domnode_del(n);
    }
    state.SetBytesProcessed(state.iterations() * file_size(path));
}

void xml_cpp(benchmark::State &state) {
    const std::string path = kbbench::input("data.xml");
    for (auto _ : state) {
        auto d = kitbag::xml::document::try_load(path);
        if (!d) {
            state.SkipWithError("document::load failed");
        }
    }
    state.SetBytesProcessed(state.iterations() * file_size(path));
}

} // namespace

BENCHMARK(csv_whole<c_rows>)->Name("csv_cpp/c")->Apply(kbbench::once_in_smoke);
BENCHMARK(csv_whole<cpp_rows>)->Name("csv_cpp/kitbag")->Apply(kbbench::once_in_smoke);
BENCHMARK(xml_c)->Name("xml_read_cpp/c")->Apply(kbbench::once_in_smoke);
BENCHMARK(xml_cpp)->Name("xml_read_cpp/kitbag")->Apply(kbbench::once_in_smoke);
