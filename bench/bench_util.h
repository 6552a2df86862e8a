// What every benchmark program shares: a scratch folder that is removed at
// exit, the bare run of a floor's program, the entry into the appliance
// sandbox, and the main that runs the benchmarks and reports each
// operation's ratio to its floor (a baseline measured in the same run)
// against the goal it is held to.
#pragma once

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>
#include <system_error>

#include "devices/devices.h"
#include "sandbox/sandbox.h"

extern char **environ;

namespace velm::bench {

// Runs a program for a floor: spawned bare, without the product's runner,
// so that the floor holds only the program's own time. Its exit status, or
// -1 when it did not start or was ended by a signal.
inline int run_floor_program(std::vector<std::string> argv) {
    std::vector<char *> args;
    for (auto &arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A private folder under $TMPDIR (or /tmp) for the run's files; removed,
// with its content, when the program ends.
inline const std::string &scratch_dir() {
    struct Dir {
        std::string path;
        Dir() {
            const char *tmp = std::getenv("TMPDIR");
            std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velm-bench.XXXXXX";
            if (!mkdtemp(pattern.data())) {
                std::perror("velm bench: scratch folder");
                std::exit(1);
            }
            path = pattern;
        }
        ~Dir() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Dir dir;
    return dir.path;
}

// One row of the table: `subject` (the operation's benchmark name) against
// `floor` (the baseline's), both by real time per iteration.
struct Goal {
    const char *operation;
    const char *subject;
    const char *floor_label;
    const char *floor;
    double at_most;
    // Why a row may stay over its goal (printed beside the verdict).
    const char *note = nullptr;
};

// VELM_BENCH_QUICK=1: each benchmark runs briefly, to show that the program
// still works and adds its rows; the ratios are printed but not judged.
inline bool quick_run() {
    const char *quick = std::getenv("VELM_BENCH_QUICK");
    return quick && *quick && std::string(quick) != "0";
}

// Keeps the real time per iteration (seconds) of every run it prints; with
// repetitions, the median under the benchmark's own name.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            const double time = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Iteration) {
                seconds.emplace(run.benchmark_name(), time);
            } else if (run.aggregate_name == "median") {
                seconds[run.run_name.str()] = time;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

// The stream of the table that VELM_BENCH_TABLE names, opened on first use.
// A program that enters a private root or mounts its own /tmp calls this
// first, while the file is still in view (the build tree may lie anywhere,
// under /tmp or /root too).
inline FILE *open_table() {
    static FILE *const out = [] {
        const char *table = std::getenv("VELM_BENCH_TABLE");
        if (!table || !*table) return stdout;
        FILE *f = std::fopen(table, "a");
        if (!f) std::perror(table);
        return f;
    }();
    return out;
}

// Enters the appliance sandbox (a private root on the simulated devices)
// with `options`, the table opened first while its file is still in view.
// False, with a message naming `program`, when not run as root or when the
// table does not open.
[[nodiscard]] inline bool enter_appliance(const char *program, const velm::sim::Options &options = {}) {
    if (geteuid() != 0) {
        std::fprintf(stderr, "%s: the appliance sandbox needs root\n", program);
        return false;
    }
    if (!open_table()) return false;
    velm::sim::enter(options);
    velm::platform::sim::install();
    return true;
}

// Runs the benchmarks, then appends one line per goal to the file that
// VELM_BENCH_TABLE names (./run bench prints them all as one table at the
// end), or prints the lines when it is not set.
inline int run_with_goals(int argc, char **argv, std::initializer_list<Goal> goals) {
    std::vector<char *> args(argv, argv + argc);
    static char kShort[] = "--benchmark_min_time=0.001";
    if (quick_run()) args.insert(args.begin() + 1, kShort);
    args.push_back(nullptr);
    argc = static_cast<int>(args.size()) - 1;
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    FILE *out = open_table();
    if (!out) return 1;
    for (const Goal &goal : goals) {
        auto subject = reporter.seconds.find(goal.subject);
        auto floor = reporter.seconds.find(goal.floor);
        if (subject == reporter.seconds.end() || floor == reporter.seconds.end() || floor->second <= 0) continue;
        const double ratio = subject->second / floor->second;
        const char *verdict = quick_run() ? "(quick)" : ratio <= goal.at_most ? "ok" : "over";
        std::fprintf(out, "%-34s %-34s %6.2fx %5.1fx  %s%s%s\n", goal.operation, goal.floor_label, ratio, goal.at_most,
                     verdict, goal.note ? ": " : "", goal.note ? goal.note : "");
    }
    std::fflush(out);
    return 0;
}

}  // namespace velm::bench
