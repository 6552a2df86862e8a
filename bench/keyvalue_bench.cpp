// Key/value files: a key lookup near the end of a 2,000-key settings file
// against a bare fgets scan of the same file, and a key rewrite against the
// least a durable replace of the same bytes does (write a temporary file,
// fsync, rename, fsync the folder). Like every pair, both are repeated,
// interleaved, and judged by their medians: a rewrite waits on the disk,
// which other work on the machine shares.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_util.h"
#include "velm/core/file.h"

namespace {

constexpr int kKeys = 2000;
constexpr char kLookup[] = "key1990";

// A scratch settings file, made once per run.
const std::string &settings_file() {
    static const std::string path = [] {
        std::string file = velm::bench::scratch_dir() + "/velminfo.conf";
        FILE *fp = std::fopen(file.c_str(), "w");
        if (!fp) std::abort();
        for (int i = 0; i < kKeys; ++i) std::fprintf(fp, "key%04d=\"value %04d\"\n", i, i);
        std::fclose(fp);
        return file;
    }();
    return path;
}

std::string read_all(const std::string &path) {
    std::string out;
    FILE *fp = std::fopen(path.c_str(), "r");
    char buf[4096];
    size_t n;
    while (fp && (n = std::fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
    if (fp) std::fclose(fp);
    return out;
}

void BM_GetKeyValue(benchmark::State &state) {
    const std::string &file = settings_file();
    char value[64];
    for (auto _ : state) {
        int n = VLIBCFileGetKeyValue(file.c_str(), kLookup, value, sizeof value, 0);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_GetKeyValue);

// Baseline: fgets every line and compare the "key=" prefix.
void BM_FgetsScanBaseline(benchmark::State &state) {
    const std::string &file = settings_file();
    const std::string prefix = std::string(kLookup) + "=";
    char line[1024], value[64];
    for (auto _ : state) {
        FILE *fp = std::fopen(file.c_str(), "r");
        while (std::fgets(line, sizeof line, fp)) {
            if (std::strncmp(line, prefix.c_str(), prefix.size()) == 0) {
                std::snprintf(value, sizeof value, "%s", line + prefix.size());
                break;
            }
        }
        std::fclose(fp);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_FgetsScanBaseline);

void BM_SetKeyValue(benchmark::State &state) {
    const std::string &file = settings_file();
    int i = 0;
    for (auto _ : state) {
        int n = VLIBCFileSetKeyValue(file.c_str(), kLookup, (i++ & 1) ? "a" : "b", "%s=\"%s\"\n");
        benchmark::DoNotOptimize(n);
    }
}
// Both rewrites wait for the disk in fsync: real time, not CPU time.
BENCHMARK(BM_SetKeyValue)->UseRealTime();

// Baseline: the least a durable replace does with the same bytes: write a
// temporary beside the file, fsync it, rename it over the file, fsync the
// folder (without the last, a power cut may bring the old file back).
void BM_WriteSyncRenameBaseline(benchmark::State &state) {
    const std::string &file = settings_file();
    const std::string content = read_all(file);
    const std::string folder = file.substr(0, file.rfind('/'));
    for (auto _ : state) {
        std::string temp = file + ".XXXXXX";
        int fd = mkstemp(temp.data());
        if (fd < 0 || write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
            fsync(fd) != 0 || close(fd) != 0 || std::rename(temp.c_str(), file.c_str()) != 0) {
            state.SkipWithError("baseline write failed");
            break;
        }
        int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0 || fsync(dir) != 0) state.SkipWithError("baseline folder sync failed");
        if (dir >= 0) close(dir);
    }
}
BENCHMARK(BM_WriteSyncRenameBaseline)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    return velm::bench::run_with_goals(
        argc, argv,
        {{"key lookup (2,000-key file)", "BM_GetKeyValue", "fgets scan", "BM_FgetsScanBaseline", 1.5},
         {"key set (2,000-key file)", "BM_SetKeyValue/real_time", "write+fsync+rename+fsync folder",
          "BM_WriteSyncRenameBaseline/real_time", 1.5}});
}
