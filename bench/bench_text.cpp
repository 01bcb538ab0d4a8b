// Text and properties: hexdump of 100 MB of random bytes to /dev/null
// against xxd on the same file, cfg_load of the 10 MB property file (with
// the cfg_new before it) against inih's ini_parse storing every value, and
// property lookups that hit and miss in stores of 10^2 to 10^5 lines
// against GKeyFile holding the same lines in one group.
#include <glib.h>
#include <ini.h>
#include <malloc.h>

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

// The text of a store of n lines "key<i> = <i>".
std::string props_text(int64_t n) {
    std::string text;
    for (int64_t i = 0; i < n; ++i) {
        text += "key" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    }
    return text;
}

std::u16string widened(const std::string &s) { return std::u16string(s.begin(), s.end()); }

cfg *props_store(int64_t n) {
    const std::u16string text = widened(props_text(n));
    cfg *c = cfg_new();
    if (c != nullptr && cfg_load_str(c, text.data(), text.data() + text.size() + 1) != 0) {
        cfg_del(c);
        return nullptr;
    }
    return c;
}

// 64 names spread over a store of n lines: present ones for hits, absent
// ones of the same shape ("key<n + i>") for misses.
std::vector<std::string> lookup_names(int64_t n, bool hit) {
    kbbench::Rng rng(static_cast<uint64_t>(n) * 2 + (hit ? 1 : 0));
    std::vector<std::string> names;
    for (int i = 0; i < 64; ++i) {
        const uint32_t k = rng.below(static_cast<uint32_t>(n));
        names.push_back("key" + std::to_string(hit ? k : n + k));
    }
    return names;
}

// A store of n lines "key<i> = <i>", and lookups of names spread over it.
void cfg_lookup_kitbag(benchmark::State &state) {
    const int64_t n = state.range(0);
    cfg *c = props_store(n);
    if (c == nullptr) {
        state.SkipWithError("cfg_load_str failed");
        return;
    }
    std::vector<std::u16string> names;
    for (const std::string &name : lookup_names(n, true)) {
        names.push_back(widened(name));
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

// cfg_get_str of a name that is there (hit) or not (miss, with a default,
// so that nothing is reported). The heap that the first lookup adds (the
// name index) is reported per line as index_bytes_per_line.
void cfg_get_kitbag(benchmark::State &state, bool hit) {
    const int64_t n = state.range(0);
    cfg *c = props_store(n);
    if (c == nullptr) {
        state.SkipWithError("cfg_load_str failed");
        return;
    }
    std::vector<std::u16string> names;
    for (const std::string &name : lookup_names(n, hit)) {
        names.push_back(widened(name));
    }
    char16_t value[32];
    const size_t before = mallinfo2().uordblks;
    cfg_get_str(c, value, 32, u"", names[0].c_str());
    const size_t after = mallinfo2().uordblks;
    for (auto _ : state) {
        for (const std::u16string &name : names) {
            if (cfg_get_str(c, value, 32, u"", name.c_str()) != 0 || (value[0] == 0) == hit) {
                state.SkipWithError("cfg_get_str gave the wrong result");
            }
            benchmark::DoNotOptimize(value[0]);
        }
    }
    cfg_del(c);
    state.counters["index_bytes_per_line"] =
        static_cast<double>(after > before ? after - before : 0) / static_cast<double>(n);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}

// The same lines in one group of a GKeyFile; g_key_file_get_value gives the
// raw value, as cfg_get_str does (no unescaping), in a new string.
void cfg_get_glib(benchmark::State &state, bool hit) {
    const int64_t n = state.range(0);
    const std::string text = "[g]\n" + props_text(n);
    GKeyFile *kf = g_key_file_new();
    if (!g_key_file_load_from_data(kf, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
        state.SkipWithError("g_key_file_load_from_data failed");
        g_key_file_free(kf);
        return;
    }
    const std::vector<std::string> names = lookup_names(n, hit);
    for (auto _ : state) {
        for (const std::string &name : names) {
            gchar *v = g_key_file_get_value(kf, "g", name.c_str(), nullptr);
            if ((v != nullptr) != hit) {
                state.SkipWithError("g_key_file_get_value gave the wrong result");
            }
            benchmark::DoNotOptimize(v);
            g_free(v);
        }
    }
    g_key_file_free(kf);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}

// Stores of 10^2 to 10^5 lines (10^2 alone in a smoke run).
void prop_sizes(benchmark::internal::Benchmark *b) {
    if (kbbench::smoke()) {
        b->Arg(100)->Iterations(1);
        return;
    }
    for (int64_t n = 100; n <= 100000; n *= 10) {
        b->Arg(n);
    }
}

} // namespace

BENCHMARK(hexdump_kitbag)->Name("hexdump/kitbag")->Apply(kbbench::once_in_smoke)->UseRealTime();
BENCHMARK(hexdump_xxd)->Name("hexdump/xxd")->Apply(kbbench::once_in_smoke)->UseRealTime();
BENCHMARK(cfg_kitbag)->Name("cfg_load/kitbag")->Apply(kbbench::once_in_smoke);
BENCHMARK(cfg_inih)->Name("cfg_load/inih")->Apply(kbbench::once_in_smoke);
BENCHMARK(cfg_lookup_kitbag)->Name("cfg_lookup/kitbag")->Apply(kbbench::sizes);
BENCHMARK_CAPTURE(cfg_get_kitbag, hit, true)->Name("cfg_get_hit/kitbag")->Apply(prop_sizes);
BENCHMARK_CAPTURE(cfg_get_glib, hit, true)->Name("cfg_get_hit/glib")->Apply(prop_sizes);
BENCHMARK_CAPTURE(cfg_get_kitbag, miss, false)->Name("cfg_get_miss/kitbag")->Apply(prop_sizes);
BENCHMARK_CAPTURE(cfg_get_glib, miss, false)->Name("cfg_get_miss/glib")->Apply(prop_sizes);
