#include "bench_common.h"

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

} // namespace kbbench

BENCHMARK_MAIN();
