// Shared pieces of the benchmark programs: the sizes to run and where the
// generated inputs lie.
#ifndef KITBAG_BENCH_COMMON_H
#define KITBAG_BENCH_COMMON_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace kbbench {

// True when KITBAG_BENCH_SMOKE is set: every benchmark runs once on its
// smallest size, so that CI proves the programs still work.
bool smoke();

// The element counts of the scaling runs: 10^3 to 10^6, or 10^3 alone in a
// smoke run.
void sizes(benchmark::internal::Benchmark *b);
// One fixed size (10^6, or 10^3 in a smoke run).
void big(benchmark::internal::Benchmark *b);
// Whole-input runs: timed in milliseconds, and once in a smoke run.
void once_in_smoke(benchmark::internal::Benchmark *b);

// The path of a generated input file (KITBAG_BENCH_INPUTS/<name>).
std::string input(const char *name);

// A deterministic pseudo-random sequence (xorshift), the same on every run.
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
};

// Fisher-Yates with Rng: the same order on every run.
template <class T> void shuffle(std::vector<T> &v, Rng &rng) {
    for (size_t i = v.size(); i > 1; --i) {
        std::swap(v[i - 1], v[rng.below(static_cast<uint32_t>(i))]);
    }
}

// The whole of a file, or an empty string (with a message on stderr) when
// it cannot be read.
std::string slurp(const std::string &path);

// A measurement made in a fresh process: this program run again with
// "--kb-child" and args, whose child_main prints "<seconds> <peak KiB>".
struct Child {
    bool ok = false;
    double seconds = 0;
    long peak_kib = 0;
};
Child run_child(const std::vector<std::string> &args);

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1.
long rss_kib(const char *field);

// Defined by a program that measures in fresh processes: runs one
// measurement for run_child and prints its line. Returns the exit status.
int child_main(int argc, char **argv);

} // namespace kbbench

#endif
