// A sample flash and an update package for the patch and flash tests.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "sandbox.h"
#include "sandbox/flash_builder.h"
#include "updater/internal.h"
#include "velm/updater/flash.h"

namespace velm::test {

inline constexpr char kPackageDir[] = "/volume1/@upgrade";
inline constexpr uint32_t kBlock = 0x10000;

// Builds the sample flash, sets the driver's tables and directories as the
// entry does, and reads the FIS directory.
struct FlashFixture {
    velm::sim::FlashLayout layout = velm::sim::sample_flash();
    std::vector<FIS_IMAGE_DESC> records;

    FlashFixture() {
        velm::sim::build_flash(layout);
        std::strcpy(gszUpdaterDir, kPackageDir);
        std::strcpy(gszDevMtdPartition, "/dev/mtd5");
        std::memcpy(gPatchTable, gDefaultPatchTable, sizeof gDefaultPatchTable);
        std::memcpy(gPartitionDeviceTable, gDefaultPartitionDeviceTable, sizeof gDefaultPartitionDeviceTable);
        gPatchCount = UPDT_DEFAULT_PATCH_COUNT;
        make_dir(kPackageDir);
        int used = 0;
        records.resize(6);
        VELMMTDGetPartitionInfo("/dev/mtd5", records.data(), 6 * 256, &used);
    }

    // Puts an image into the package.
    static std::string put_image(const char *file, size_t length) {
        std::string bytes = velm::sim::image_bytes(std::string("new ") + file, length);
        write_file(std::string(kPackageDir) + "/" + file, bytes);
        return bytes;
    }

    // The whole flash as it stands: every partition's bytes and the FIS directory.
    static std::vector<std::string> snapshot() {
        std::vector<std::string> parts;
        for (int i = 0; i < 6; ++i) parts.push_back(read_file("/dev/mtd" + std::to_string(i)));
        return parts;
    }

    UPDT_PATCH_ENTRY &entry(int i) { return gPatchTable[i]; }
};

}  // namespace velm::test
