// The whole migration of the old appliance (the update's run of the
// versioned table and `updater -c` at every boot event), inside the
// appliance sandbox. Beside it, its floor: starting as many programs as the
// migration starts (/bin/true each). Counters split the wall time into the
// CPU of the programs it runs and the CPU of our own code.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bench_util.h"
#include "old_appliance/old_appliance.h"
#include "sandbox/sandbox.h"
#include "velm/migration.h"
#include "velm/updater.h"

namespace {

namespace old = velm::sim::old_appliance;

// The namespace numbers its processes in order: the last number handed out
// tells how many processes a stretch of work started.
constexpr char kLastPid[] = "/.sandbox/proc/sys/kernel/ns_last_pid";

long last_pid() {
    long pid = 0;
    std::ifstream(kLastPid) >> pid;
    return pid;
}

constexpr const char *kRoots[] = {"/etc", "/etc.defaults", "/usr/velm", "/var", "/volume1", "/volumeUSB1", "/tmp"};

void list(const std::string &dir, std::set<std::string> &paths) {
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        paths.insert(dir + "/" + name);
        if (e->d_type == DT_DIR) list(dir + "/" + name, paths);
    }
    closedir(d);
}

std::set<std::string> gFresh;  // the paths of the freshly laid appliance

// Back to the old appliance: whatever the migration made is removed, and
// the tree laid again over what it changed.
void reset() {
    std::set<std::string> now;
    for (const char *root : kRoots) list(root, now);
    for (auto it = now.rbegin(); it != now.rend(); ++it)
        if (!gFresh.count(*it)) velm::sim::run_program({"/bin/rm", "-rf", *it});
    old::lay();
}

int run_updater(std::vector<std::string> args) {
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return UpdaterMain(static_cast<int>(args.size()), argv.data());
}

void whole_migration() {
    CONFIG_UPDATE_ORG_INFO info{};
    VELMConfigUpdateInfoGet("/etc.defaults/VERSION", "all", &info);
    VELMConfigUpdateStepsRun(info.build, info.event, gConfigUpdateSteps);
    for (const char *event : old::kBootEvents) run_updater({"updater", "-c", event, "-p", old::kOldVersion});
}

double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long gProcessesPerRun = 0;

void BM_WholeMigration(benchmark::State &state) {
    double wall = 0, ours = 0, children = 0;
    long processes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reset();
        const double self0 = cpu_seconds(RUSAGE_SELF), child0 = cpu_seconds(RUSAGE_CHILDREN);
        const long pid0 = last_pid();
        const auto start = std::chrono::steady_clock::now();
        state.ResumeTiming();
        whole_migration();
        state.PauseTiming();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ours += cpu_seconds(RUSAGE_SELF) - self0;
        children += cpu_seconds(RUSAGE_CHILDREN) - child0;
        processes += last_pid() - pid0;
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    gProcessesPerRun = static_cast<long>(static_cast<double>(processes) / n + 0.5);
    state.counters["programs_started"] = static_cast<double>(processes) / n;
    state.counters["wall_ms"] = 1e3 * wall / n;
    state.counters["programs_cpu_ms"] = 1e3 * children / n;
    state.counters["our_cpu_ms"] = 1e3 * ours / n;
    // Our code's share of the wall time; the rest is the programs it runs
    // and the kernel starting them.
    state.counters["our_share_pct"] = 100.0 * ours / wall;
}
BENCHMARK(BM_WholeMigration)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same number of program starts, each doing nothing.
void BM_BaselineProgramStarts(benchmark::State &state) {
    const long runs = gProcessesPerRun > 0 ? gProcessesPerRun : 1;
    for (auto _ : state) {
        for (long i = 0; i < runs; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                execl("/bin/true", "true", static_cast<char *>(nullptr));
                _exit(127);
            }
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
    state.counters["programs_started"] = static_cast<double>(runs);
}
BENCHMARK(BM_BaselineProgramStarts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    velm::sim::Options options;
    options.binds.push_back({VELM_BINARY_DIR, velm::sim::kBuildDir, true});
    if (!velm::bench::enter_appliance("migration_bench", options)) return 1;
    try {
        old::lay();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "migration_bench: %s\n", e.what());
        return 1;
    }
    for (const char *root : kRoots) list(root, gFresh);
    // The log lines go to the sandbox's capture, not the terminal.
    return velm::bench::run_with_goals(
        argc, argv,
        {{"whole migration of the old appliance", "BM_WholeMigration/real_time", "as many /bin/true starts",
          "BM_BaselineProgramStarts/real_time", 3.0}});
}
