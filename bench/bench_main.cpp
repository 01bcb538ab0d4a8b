#include "bench_common.h"

#include <cstdio>
#include <cstdlib>

namespace kbbench {

bool smoke() {
    static const bool on = std::getenv("KITBAG_BENCH_SMOKE") != nullptr;
    return on;
}

void sizes(benchmark::internal::Benchmark *b) {
    if (smoke()) {
        b->Arg(1000)->Iterations(1);
        return;
    }
    for (int64_t n = 1000; n <= 1000000; n *= 10) {
        b->Arg(n);
    }
}

void big(benchmark::internal::Benchmark *b) {
    if (smoke()) {
        b->Arg(1000)->Iterations(1);
    } else {
        b->Arg(1000000);
    }
}

std::string input(const char *name) {
    const char *dir = std::getenv("KITBAG_BENCH_INPUTS");
    return std::string(dir != nullptr ? dir : "build/bench/inputs") + "/" + name;
}

std::string slurp(const std::string &path) {
    std::string out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        std::perror(path.c_str());
        return out;
    }
    char chunk[1 << 16];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
        out.append(chunk, n);
    }
    std::fclose(f);
    return out;
}

} // namespace kbbench

BENCHMARK_MAIN();
