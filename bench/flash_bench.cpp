// The flash write and verify of one image (UPDTCopyFile + UPDTVerifyFile)
// against the baseline of dd writing the same image and cmp reading it back.
// Everything lives in a private tmpfs on /tmp, so the progress records the
// writer keeps go nowhere outside this run.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "velm/updater/flash.h"

namespace {

using velm::bench::run_floor_program;

constexpr char kImage[] = "/tmp/bench/rd.bin";
constexpr char kDevice[] = "/tmp/bench/mtd2";
constexpr size_t kImageSize = 5 * 1024 * 1024;

void write_bytes(const char *path, size_t length, char fill) {
    std::string bytes(length, fill);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void BM_UpdaterWriteVerify(benchmark::State &state) {
    for (auto _ : state) {
        gTotalPatchBytes = 2 * static_cast<int64_t>(kImageSize);
        gDonePatchBytes = 0;
        if (UPDTCopyFile(kImage, kDevice, kImageSize, 16384) != 0 ||
            UPDTVerifyFile(kImage, kDevice, kImageSize, 8192) != 0)
            state.SkipWithError("write or verify failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageSize));
}
// Measured by the clock on the wall: the baseline runs in child processes,
// whose work the parent's CPU time does not see.
BENCHMARK(BM_UpdaterWriteVerify)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BaselineDdCmp(benchmark::State &state) {
    for (auto _ : state) {
        if (run_floor_program({"/bin/dd", std::string("if=") + kImage, std::string("of=") + kDevice, "bs=16384",
                               "conv=notrunc", "status=none"}) != 0 ||
            run_floor_program({"/usr/bin/cmp", "-s", "-n", std::to_string(kImageSize), kImage, kDevice}) != 0)
            state.SkipWithError("dd or cmp failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageSize));
}
BENCHMARK(BM_BaselineDdCmp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    // The table file may lie under /tmp, which the private mount hides.
    if (!velm::bench::open_table()) return 1;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/tmp", "tmpfs", 0, "size=64m") != 0) {
        std::perror("flash_bench: a private /tmp needs root");
        return 1;
    }
    if (mkdir("/tmp/bench", 0700) != 0) {
        std::perror("flash_bench: /tmp/bench");
        return 1;
    }
    write_bytes(kImage, kImageSize, 0);
    write_bytes(kDevice, 88 * 0x10000, '\xFF');
    return velm::bench::run_with_goals(argc, argv,
                                       {{"flash write + verify (5 MiB)", "BM_UpdaterWriteVerify/real_time", "dd + cmp",
                                         "BM_BaselineDdCmp/real_time", 1.2}});
}
