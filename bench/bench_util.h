// What every benchmark program shares: a scratch folder that is removed at
// exit, the bare run of a floor's program, the entry into the appliance
// sandbox, and the main that runs the benchmarks and reports each
// operation's ratio to its floor (a baseline measured in the same run)
// against the goal it is held to.
#pragma once

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    // Why a row may stay over its goal (shown when it is over; a row over
    // its goal without one fails ./run bench).
    const char *note = nullptr;
    // A counter of the subject, in seconds per iteration, that is not the
    // product's work (the simulated devices' own time): taken off the
    // subject's time before the ratio is judged, and shown in the row under
    // `not_ours_label`.
    const char *not_ours = nullptr;
    const char *not_ours_label = nullptr;
};

// VELM_BENCH_QUICK=1: each benchmark runs briefly, to show that the program
// still works and adds its rows; the ratios are printed but not judged.
inline bool quick_run() {
    const char *quick = std::getenv("VELM_BENCH_QUICK");
    return quick && *quick && std::string(quick) != "0";
}

// Colour only on a terminal, unless --benchmark_color says otherwise (the
// library's own default reporter decides so too; a reporter made here
// would colour a log file).
inline benchmark::ConsoleReporter::OutputOptions console_options(int argc, char **argv) {
    std::string color = "auto";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_color=", 18) == 0) color = argv[i] + 18;
    const char *term = std::getenv("TERM");
    const bool on = color == "auto" ? isatty(fileno(stdout)) && term && std::string(term) != "dumb"
                                    : color == "true" || color == "yes" || color == "1" || color == "always";
    return on ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular;
}

// Keeps the real time per iteration (seconds) and the counters of every run
// it prints; with repetitions, the median under the benchmark's own name,
// and the spread of the repetitions (standard deviation over mean).
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            const double time = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (run.error_occurred) continue;
            std::string name;
            if (run.run_type == Run::RT_Iteration) {
                name = run.benchmark_name();
                if (seconds.count(name)) continue;
            } else if (run.aggregate_name == "median") {
                name = run.run_name.str();
            } else {
                if (run.aggregate_name == "mean") mean[run.run_name.str()] = time;
                if (run.aggregate_name == "stddev") stddev[run.run_name.str()] = time;
                continue;
            }
            seconds[name] = time;
            for (const auto &[counter, value] : run.counters) counters[name][counter] = value.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The relative spread of one benchmark's repetitions (0 without them).
    double spread(const std::string &name) const {
        auto m = mean.find(name), s = stddev.find(name);
        return m == mean.end() || s == stddev.end() || m->second <= 0 ? 0 : s->second / m->second;
    }
    std::map<std::string, double> seconds, mean, stddev;
    std::map<std::string, std::map<std::string, double>> counters;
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

// Runs the benchmarks, then appends one row per goal to the file that
// VELM_BENCH_TABLE names (./run bench prints them all as one table at the
// end), or prints the rows when it is not set. A row's fields, separated by
// tabs: operation, floor, our seconds and the floor's per iteration, their
// ratio, the goal, the verdict (ok, over, quick), the note, the label
// and seconds of the part that is not ours (empty and 0 when none), and the
// ratio's spread (relative, from both sides' repetitions).
//
// Every benchmark runs `repetitions` times, the runs of all of them
// interleaved at random, and the median is what counts: the machine may be
// shared, and a busy moment then hits an operation and its floor alike
// instead of one of them, so that two runs give the same verdict.
inline int run_with_goals(int argc, char **argv, std::initializer_list<Goal> goals, int repetitions = 7) {
    std::vector<char *> args(argv, argv + argc);
    static char kShort[] = "--benchmark_min_time=0.001";
    static char kInterleave[] = "--benchmark_enable_random_interleaving=true";
    static char kAggregatesOnly[] = "--benchmark_report_aggregates_only=true";
    static std::string repeat;
    // A quick run only shows that every benchmark still runs: once each.
    if (quick_run()) repetitions = 0;
    if (repetitions > 0) {
        repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
        args.insert(args.begin() + 1, {kInterleave, repeat.data(), kAggregatesOnly});
    }
    if (quick_run()) args.insert(args.begin() + 1, kShort);
    args.push_back(nullptr);
    argc = static_cast<int>(args.size()) - 1;
    argv = args.data();
    RecordingReporter reporter(console_options(argc, argv));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    FILE *out = open_table();
    if (!out) return 1;
    for (const Goal &goal : goals) {
        auto subject = reporter.seconds.find(goal.subject);
        auto floor = reporter.seconds.find(goal.floor);
        if (subject == reporter.seconds.end() || floor == reporter.seconds.end() || floor->second <= 0) continue;
        double ours = subject->second, not_ours = 0;
        if (goal.not_ours) {
            not_ours = reporter.counters[goal.subject][goal.not_ours];
            ours -= not_ours;
        }
        const double ratio = ours / floor->second;
        const char *verdict = quick_run() ? "quick" : ratio <= goal.at_most ? "ok" : "over";
        const double a = reporter.spread(goal.subject), b = reporter.spread(goal.floor);
        const double spread = std::sqrt(a * a + b * b);
        // One tab-separated row; ./run bench lays the rows out as a table.
        std::fprintf(out, "%s\t%s\t%.9g\t%.9g\t%.3f\t%.1f\t%s\t%s\t%s\t%.9g\t%.4f\n", goal.operation,
                     goal.floor_label, ours, floor->second, ratio, goal.at_most, verdict, goal.note ? goal.note : "",
                     goal.not_ours_label ? goal.not_ours_label : "", not_ours, spread);
    }
    std::fflush(out);
    return 0;
}

}  // namespace velm::bench
