// The kitbag tool on a pipe: `kitbag csv` and `kitbag hexdump` fed 10 MB,
// 100 MB and 1 GB through their standard input, beside xxd for the dump.
// Each run is a fresh process whose peak resident memory (peak_kib) is read
// from its /proc/PID/status (VmHWM) once it has been fed the whole input,
// before its input ends: wait4's figure would include the memory of this
// program, which the child shares until its exec. The tool handles its
// input as it comes, so the figure must stay flat as the input grows. The
// sizes are in bytes.
#include "bench_common.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What a run is fed: a block repeated, cut only where a row ends (at any
// byte when ends is empty).
struct Feed {
    std::string block;
    std::vector<size_t> ends;

    // The longest piece of the block, no longer than n, that ends a row.
    size_t cut(size_t n) const {
        if (ends.empty() || n >= block.size()) {
            return n < block.size() ? n : block.size();
        }
        size_t best = 0;
        for (size_t e : ends) {
            if (e <= n) {
                best = e;
            }
        }
        return best;
    }
};

// A block of CSV rows: it ends with a line feed and leaves no quote open.
// Quoted elements with separators, doubled quotes and line feeds, empty
// ones and long ones, as spreadsheets write them.
Feed csv_feed() {
    Feed feed;
    static const char *const words[] = {"alpha", "Smith, Jane", "say \"\"hi\"\"", "two\nlines",
                                        "", "12345", "0.5", "Zürich"};
    kbbench::Rng rng(7);
    std::string &out = feed.block;
    while (out.size() < (1u << 20)) {
        const uint32_t fields = 1 + rng.below(12);
        for (uint32_t f = 0; f < fields; ++f) {
            if (f > 0) {
                out += ',';
            }
            const uint32_t w = rng.below(sizeof words / sizeof words[0]);
            const bool quote = std::strpbrk(words[w], ",\"\n") != nullptr || rng.below(4) == 0;
            out += quote ? "\"" : "";
            out += words[w];
            out += quote ? "\"" : "";
        }
        out += '\n';
        feed.ends.push_back(out.size());
    }
    return feed;
}

Feed random_feed() {
    kbbench::Rng rng(11);
    Feed feed;
    feed.block.assign(1u << 20, '\0');
    for (char &c : feed.block) {
        c = static_cast<char>(rng.next());
    }
    return feed;
}

// The VmHWM of process pid in KiB, or -1.
long peak_of(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE *f = std::fopen(path.c_str(), "r");
    if (f == nullptr) {
        return -1;
    }
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            kib = std::strtol(line + 6, nullptr, 10);
        }
    }
    std::fclose(f);
    return kib;
}

struct Run {
    bool ok = false;
    long peak_kib = 0;
    int64_t bytes = 0;
};

// Runs the program (with one argument, or none) with its standard input a
// pipe that receives about `total` bytes of the feed, and its output going
// to /dev/null.
Run run(std::string program, std::string argument, const Feed &feed, int64_t total) {
    const std::string &block = feed.block;
    Run r;
    char *argv[] = {program.data(), argument.empty() ? nullptr : argument.data(), nullptr};
    int fds[2];
    if (pipe(fds) != 0) {
        return r;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        return r;
    }
    bool fed = true;
    for (int64_t left = total; left > 0 && fed;) {
        const size_t n = feed.cut(static_cast<size_t>(
            left < static_cast<int64_t>(block.size()) ? left : static_cast<int64_t>(block.size())));
        if (n == 0) {
            break;
        }
        for (size_t done = 0; done < n;) {
            const ssize_t w = write(fds[1], block.data() + done, n - done);
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                fed = false;
                break;
            }
            done += static_cast<size_t>(w);
        }
        left -= static_cast<int64_t>(n);
        r.bytes += static_cast<int64_t>(n);
    }
    // All but what the pipe holds has been read: the peak so far is the
    // peak of the run.
    r.peak_kib = peak_of(pid);
    close(fds[1]);
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) {
        return r;
    }
    r.ok = fed && r.peak_kib > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

void pipe_run(benchmark::State &state, const char *program, const char *argument,
              const Feed &feed) {
    // A child that dies early must fail the run, not the benchmark program.
    std::signal(SIGPIPE, SIG_IGN);
    const int64_t total = state.range(0);
    double peak = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        const Run r = run(program, argument, feed, total);
        if (!r.ok) {
            state.SkipWithError("the child failed");
            return;
        }
        peak = static_cast<double>(r.peak_kib);
        bytes += r.bytes;
    }
    state.counters["peak_kib"] = peak;
    state.SetBytesProcessed(bytes);
}

void csv_tool(benchmark::State &state) {
    static const Feed feed = csv_feed();
    pipe_run(state, KITBAG_TOOL_PATH, "csv", feed);
}

void hexdump_tool(benchmark::State &state) {
    static const Feed feed = random_feed();
    pipe_run(state, KITBAG_TOOL_PATH, "hexdump", feed);
}

void hexdump_xxd(benchmark::State &state) {
    static const Feed feed = random_feed();
    pipe_run(state, "xxd", "", feed);
}

void pipe_sizes(benchmark::internal::Benchmark *b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime();
    if (kbbench::smoke()) {
        b->Arg(1000000)->Arg(2000000)->Iterations(1);
        return;
    }
    b->Arg(10000000)->Arg(100000000)->Arg(1000000000)->Iterations(1);
}

} // namespace

BENCHMARK(csv_tool)->Name("tool_csv/kitbag")->Apply(pipe_sizes);
BENCHMARK(hexdump_tool)->Name("tool_hexdump/kitbag")->Apply(pipe_sizes);
BENCHMARK(hexdump_xxd)->Name("tool_hexdump/xxd")->Apply(pipe_sizes);
