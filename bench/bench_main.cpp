/*
 * Supplies the main function and the shared helpers for finding inputs, choosing sizes and
 * measuring in a separate process. For such a measurement, run_child starts this same executable
 * with a marker argument; main sees the marker and hands the remaining arguments to child_main.
 * The child prints seconds and KiB on its standard output, which run_child reads through a pipe.
 * The smoke switch cuts the size helpers to a single short iteration.
 */
#include "bench_common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kbbench {

bool smoke() {
    // Being set is enough, even to an empty value; the answer is kept for the life of the process.
    static const bool on = std::getenv("KITBAG_BENCH_SMOKE") != nullptr;
    return on;
}

void sizes(benchmark::internal::Benchmark *b) {
    if (smoke()) {
        b->Arg(1000)->Iterations(1);
        return;
    }
    // Gives 1000, 10000, 100000 and 1000000.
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

void once_in_smoke(benchmark::internal::Benchmark *b) {
    if (smoke()) {
        b->Iterations(1);
    }
    b->Unit(benchmark::kMillisecond);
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
        // A file that cannot be opened looks like an empty one to the caller.
        return out;
    }
    char chunk[1 << 16];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
        out.append(chunk, n);
    }
    std::fclose(f);
    return out;
}

Child run_child(const std::vector<std::string> &args) {
    Child r;
    std::vector<std::string> all = {"/proc/self/exe", "--kb-child"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // argv points into the strings of all, which must not change until the spawn.
    for (std::string &a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) {
        return r;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    pid_t pid;
    const int rc = posix_spawn(&pid, "/proc/self/exe", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // While this copy of the write end stays open, the read loop below would never see the end of
    // the output.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return r;
    }
    char line[256] = {};
    size_t got = 0;
    // A pipe may deliver the line in pieces. The last byte stays 0 to end the string for sscanf.
    for (ssize_t n; got < sizeof line - 1 && (n = read(fds[0], line + got, sizeof line - 1 - got)) > 0;) {
        got += static_cast<size_t>(n);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(line, "%lf %ld", &r.seconds, &r.peak_kib) == 2;
    return r;
}

long rss_kib(const char *field) {
    FILE *f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) {
        return -1;
    }
    char line[256];
    long kib = -1;
    const size_t len = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        // The colon test keeps a field name from matching a longer one that starts with it.
        if (std::strncmp(line, field, len) == 0 && line[len] == ':') {
            kib = std::strtol(line + len + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return kib;
}

// Weak, so a program without a child_main still links; its address is then null, which main tests.
[[gnu::weak]] int child_main(int argc, char **argv);

} // namespace kbbench

// "--kb-child ARGS" runs the program's child_main instead of the
// benchmarks: a measurement that needs a fresh process (peak memory).
int main(int argc, char **argv) {
    // Comes before Initialize, so the child's arguments are not taken for benchmark flags.
    if (argc >= 2 && std::strcmp(argv[1], "--kb-child") == 0) {
        if (kbbench::child_main == nullptr) {
            return 2;
        }
        return kbbench::child_main(argc - 2, argv + 2);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
