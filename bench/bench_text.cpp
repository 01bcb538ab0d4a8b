// Text and properties: hexdump of 100 MB of random bytes to /dev/null
// against xxd on the same file, cfg_load of the 10 MB property file against
// inih's ini_parse storing every value, and property lookups in stores of
// 10^3 to 10^6 lines (linear by design: a lookup walks the lines).
#include <ini.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <kitbag/kitbag.h>

#include "bench_common.h"

namespace {

int64_t file_size(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

void hexdump_kitbag(benchmark::State &state) {
    static const std::string data = kbbench::slurp(kbbench::input("random.bin"));
    for (auto _ : state) {
        FILE *f = std::fopen("/dev/null", "w");
        if (hexdump(f, data.data(), data.size(), 16) != 0) {
            state.SkipWithError("hexdump failed");
        }
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

// xxd reads the file itself (from the page cache after the first run); its
// output goes to /dev/null. Timed by the wall clock: the work is the child's.
void hexdump_xxd(benchmark::State &state) {
    const std::string path = kbbench::input("random.bin");
    for (auto _ : state) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        char xxd[] = "xxd";
        std::string p = path;
        char *argv[] = {xxd, p.data(), nullptr};
        pid_t pid;
        const int rc = posix_spawnp(&pid, "xxd", &fa, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        int status = 0;
        if (rc != 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("xxd failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * file_size(path));
}

void cfg_kitbag(benchmark::State &state) {
    const std::string path = kbbench::input("props.ini");
    for (auto _ : state) {
        cfg *c = cfg_new();
        if (cfg_load(c, path.c_str()) != 0) {
            state.SkipWithError("cfg_load failed");
        }
        state.PauseTiming();
        cfg_del(c);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * file_size(path));
}

using Pairs = std::vector<std::pair<char *, char *>>;

int store_pair(void *user, const char *, const char *name, const char *value) {
    static_cast<Pairs *>(user)->emplace_back(strdup(name), strdup(value));
    return 1;
}

void cfg_inih(benchmark::State &state) {
    const std::string path = kbbench::input("props.ini");
    for (auto _ : state) {
        Pairs pairs;
        if (ini_parse(path.c_str(), store_pair, &pairs) != 0) {
            state.SkipWithError("ini_parse failed");
        }
        state.PauseTiming();
        for (auto &[n, v] : pairs) {
            free(n);
            free(v);
        }
        pairs = Pairs();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * file_size(path));
}

// A store of n lines "key<i> = <i>", and lookups of names spread over it.
void cfg_lookup_kitbag(benchmark::State &state) {
    const int64_t n = state.range(0);
    std::u16string text;
    for (int64_t i = 0; i < n; ++i) {
        const std::string line = "key" + std::to_string(i) + " = " + std::to_string(i) + "\n";
        text.append(line.begin(), line.end());
    }
    cfg *c = cfg_new();
    if (cfg_load_str(c, text.data(), text.data() + text.size() + 1) != 0) {
        state.SkipWithError("cfg_load_str failed");
        cfg_del(c);
        return;
    }
    kbbench::Rng rng(static_cast<uint64_t>(n));
    std::vector<std::u16string> names;
    for (int i = 0; i < 64; ++i) {
        const std::string name = "key" + std::to_string(rng.below(static_cast<uint32_t>(n)));
        names.emplace_back(name.begin(), name.end());
    }
    for (auto _ : state) {
        for (const std::u16string &name : names) {
            int32_t v = 0;
            cfg_get_long(c, &v, -1, name.c_str());
            benchmark::DoNotOptimize(v);
        }
    }
    cfg_del(c);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}

void once_in_smoke(benchmark::internal::Benchmark *b) {
    if (kbbench::smoke()) {
        b->Iterations(1);
    }
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(hexdump_kitbag)->Name("hexdump/kitbag")->Apply(once_in_smoke)->UseRealTime();
BENCHMARK(hexdump_xxd)->Name("hexdump/xxd")->Apply(once_in_smoke)->UseRealTime();
BENCHMARK(cfg_kitbag)->Name("cfg_load/kitbag")->Apply(once_in_smoke);
BENCHMARK(cfg_inih)->Name("cfg_load/inih")->Apply(once_in_smoke);
BENCHMARK(cfg_lookup_kitbag)->Name("cfg_lookup/kitbag")->Apply(kbbench::sizes);
