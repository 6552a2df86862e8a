// The whole flash phase of an ordinary update on the sample flash: the
// backup of every old partition, then the patch of each changed image
// (erase, write, read-back, FIS entry), with zImage grown so that rd.gz
// moves. Beside it, its floor: dd copying the same bytes (the partitions
// out, the images and the FIS directory in) and cmp reading the written
// ones back. Runs inside the appliance sandbox, on the simulated flash,
// whose own time (keeping the chip and every partition's view in step,
// which the appliance's driver does not do) is counted apart and taken off
// before the ratio is judged.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "devices/flash_chip.h"
#include "sandbox/flash_builder.h"
#include "updater/internal.h"
#include "velm/updater/flash.h"
#include "velm/updater/mtd.h"

namespace {

using velm::bench::run_floor_program;

constexpr char kPackageDir[] = "/volume1/@upgrade";
constexpr char kFloorDir[] = "/volume1/floor";
constexpr uint32_t kBlock = 0x10000;
constexpr size_t kZImage = 34 * kBlock - 100;  // two blocks more than the partition has
constexpr size_t kRd = 85 * kBlock + 7;

void write(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh sample flash, the driver's tables as the entry sets them, no
// backup of an earlier run; the FIS records read and planned.
bool fresh_flash(std::vector<FIS_IMAGE_DESC> &records) {
    velm::sim::build_flash(velm::sim::sample_flash());
    std::filesystem::remove_all(std::string(kPackageDir) + "/@backup");
    std::strcpy(gszUpdaterDir, kPackageDir);
    std::strcpy(gszDevMtdPartition, "/dev/mtd5");
    std::memcpy(gPatchTable, gDefaultPatchTable, sizeof gDefaultPatchTable);
    std::memcpy(gPartitionDeviceTable, gDefaultPartitionDeviceTable, sizeof gDefaultPartitionDeviceTable);
    gPatchCount = UPDT_DEFAULT_PATCH_COUNT;
    records.assign(6, FIS_IMAGE_DESC{});
    int used = 0;
    return VELMMTDGetPartitionInfo("/dev/mtd5", records.data(), 6 * 256, &used) == 6 &&
           UPDTInitPatchInfo(records.data(), 6) == 0;
}

void BM_WholeFlashPhase(benchmark::State &state) {
    std::vector<FIS_IMAGE_DESC> records;
    double simulated = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool ready = fresh_flash(records);
        const double simulated_before = velm::platform::sim::flash_seconds();
        state.ResumeTiming();
        const bool done =
            ready && UPDTBackupOldPartition(records.data(), 6) >= 0 && UPDTDoPatch(records.data(), 6) >= 0;
        state.PauseTiming();
        simulated += velm::platform::sim::flash_seconds() - simulated_before;
        state.ResumeTiming();
        if (!done) {
            state.SkipWithError("the flash phase failed");
            break;
        }
    }
    // Seconds per run spent in the flash simulator.
    state.counters["flash_simulator_s"] = benchmark::Counter(simulated, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WholeFlashPhase)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes by dd and cmp: each partition copied out (and synced, as
// the backup is), then zImage, rd.gz and the FIS directory written in and
// read back.
void BM_BaselineDdCopyCmp(benchmark::State &state) {
    std::vector<FIS_IMAGE_DESC> records;
    const std::string fis = std::string(kFloorDir) + "/fis";
    for (auto _ : state) {
        state.PauseTiming();
        const bool ready = fresh_flash(records);
        velm::platform::sim::sync_flash();
        write(fis, velm::sim::fis_directory_bytes(velm::sim::read_fis_directory(), 2 * kBlock));
        state.ResumeTiming();
        bool ok = ready;
        for (int i = 0; ok && i < 6; ++i) {
            const std::string dev = "/dev/mtd" + std::to_string(i);
            ok = run_floor_program({"/bin/dd", "if=" + dev, std::string("of=") + kFloorDir + "/mtd" + std::to_string(i),
                                    "bs=65536", "conv=fsync", "status=none"}) == 0;
        }
        const std::pair<std::string, std::string> writes[] = {{std::string(kPackageDir) + "/zImage", "/dev/mtd1"},
                                                              {std::string(kPackageDir) + "/rd.bin", "/dev/mtd2"},
                                                              {fis, "/dev/mtd5"}};
        for (const auto &[image, dev] : writes) {
            if (!ok) break;
            const auto size = std::to_string(std::filesystem::file_size(image));
            ok = run_floor_program(
                     {"/bin/dd", "if=" + image, "of=" + dev, "bs=65536", "conv=notrunc", "status=none"}) == 0 &&
                 run_floor_program({"/usr/bin/cmp", "-s", "-n", size, image, dev}) == 0;
        }
        if (!ok) {
            state.SkipWithError("dd or cmp failed");
            break;
        }
    }
}
BENCHMARK(BM_BaselineDdCopyCmp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    if (!velm::bench::enter_appliance("flash_phase_bench")) return 1;
    std::filesystem::create_directories(kPackageDir);
    std::filesystem::create_directories(kFloorDir);
    write(std::string(kPackageDir) + "/zImage", velm::sim::image_bytes("new zImage", kZImage));
    write(std::string(kPackageDir) + "/rd.bin", velm::sim::image_bytes("new rd.bin", kRd));
    // The log lines go to the sandbox's capture, not the terminal.
    return velm::bench::run_with_goals(argc, argv,
                                       {{"whole flash phase (backup + patch)", "BM_WholeFlashPhase/real_time",
                                         "dd copy + cmp of the same bytes", "BM_BaselineDdCopyCmp/real_time", 1.2,
                                         nullptr, "flash_simulator_s", "in the flash simulator"}});
}
