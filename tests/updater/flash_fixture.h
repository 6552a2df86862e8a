// A sample flash and an update package for the patch and flash tests.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devices/flash_chip.h"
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

    // The whole flash as it stands: every partition's bytes and the FIS
    // directory (each partition's file taken as its view of the chip).
    static std::vector<std::string> snapshot() {
        velm::platform::sim::sync_flash();
        std::vector<std::string> parts;
        for (int i = 0; i < 6; ++i) parts.push_back(read_file("/dev/mtd" + std::to_string(i)));
        return parts;
    }

    UPDT_PATCH_ENTRY &entry(int i) { return gPatchTable[i]; }
};

// The eight-partition flash and the working tables as a caller of the
// eight-partition operations sets them up: entry i is "/dev/mtd<i>".
struct EightPartitionFixture {
    static constexpr uint32_t kMsysBlock = UPDT_MSYS_ERASE_BLOCK;
    velm::sim::FlashLayout layout = velm::sim::sample_eight_partition_flash();
    std::vector<FIS_IMAGE_DESC> records = std::vector<FIS_IMAGE_DESC>(8);

    EightPartitionFixture() {
        static const UPDT_PATCH_ENTRY table[UPDT_MSYS_PARTITION_COUNT] = {
            {"RedBoot", "RedBoot.msys", 0, 0, 0, 0, 0, 0},
            {"zImage", "zImage", 0, 0, 0, 0, 0, 0},
            {"rd.gz", "rd.bin", 0, 0, 0, 0, 0, 0},
            {"vendor", "vendor", 0, 0, 0, 0, 0, 0},
            {"RedBoot Config", "RedBoot Config", 0, 0, 0, 0, 0, 0},
            {"FIS Directory", "FIS Directory", 0, 0, 0, 0, 0, 0},
            {"config", "config", 0, 0, 0, 0, 0, 0},
            {"spare", "spare", 0, 0, 0, 0, 0, 0},
        };
        static const UPDT_PARTITION_DEVICE devices[UPDT_MSYS_PARTITION_COUNT + 1] = {
            {"RedBoot", "/dev/mtd0"},       {"zImage", "/dev/mtd1"},        {"rd.gz", "/dev/mtd2"},
            {"vendor", "/dev/mtd3"},        {"RedBoot Config", "/dev/mtd4"}, {"FIS Directory", "/dev/mtd5"},
            {"config", "/dev/mtd6"},        {"spare", "/dev/mtd7"},         {nullptr, nullptr},
        };
        velm::sim::build_flash(layout);
        std::strcpy(gszUpdaterDir, kPackageDir);
        std::memcpy(gPatchTable, table, sizeof table);
        std::memcpy(gPartitionDeviceTable, devices, sizeof devices);
        gPatchCount = UPDT_MSYS_PARTITION_COUNT;
        make_dir(kPackageDir);
    }

    // Every partition's bytes.
    static std::vector<std::string> snapshot() {
        velm::platform::sim::sync_flash();
        std::vector<std::string> parts;
        for (int i = 0; i < 8; ++i) parts.push_back(read_file("/dev/mtd" + std::to_string(i)));
        return parts;
    }

    // The partition sizes in erase blocks, as the flash reports them.
    std::vector<uint32_t> sizes_in_blocks() {
        std::vector<FIS_IMAGE_DESC> now(8);
        std::vector<uint32_t> blocks;
        if (UPDTMSysGetPartitionInfo(now.data(), 8) != 8) return blocks;
        for (const FIS_IMAGE_DESC &r : now) blocks.push_back(r.size / kMsysBlock);
        return blocks;
    }
};

// Every partition's file is its window on the one chip, and (unless a run
// was cut off between the two) the FIS directory describes exactly those
// windows.
inline void expect_views_of_one_chip(bool directory_matches = true) {
    const std::string chip = velm::sim::flash_chip();
    const uint32_t base = velm::platform::sim::chip_base();
    const auto fis = velm::sim::read_fis_directory();
    ASSERT_EQ(fis.size(), 6u);
    for (size_t i = 0; i < fis.size(); ++i) {
        velm::platform::sim::Window window;
        const std::string device = "/dev/mtd" + std::to_string(i);
        ASSERT_TRUE(velm::platform::sim::load_window(device, window)) << device;
        if (directory_matches) {
            EXPECT_EQ(window.start, fis[i].flash_base) << device;
            EXPECT_EQ(window.size, fis[i].size) << device;
        }
        EXPECT_TRUE(read_file(device) == chip.substr(window.start - base, window.size)) << device;
    }
}

// A package whose zImage needs two more erase blocks than its partition and
// whose ramdisk leaves three spare, so that the plan moves two of them.
struct ResizePackage {
    std::string zimage = FlashFixture::put_image("zImage", 34 * kBlock - 100);
    std::string rd = FlashFixture::put_image("rd.bin", 85 * kBlock + 7);
};

// The sample flash after the resize package was written: zImage grown by
// two blocks, rd.gz moved two blocks later and shrunk by them, the boot
// loader new when the package carried one (`boot_loader`, empty: none), the
// rest as it was, entries and all.
inline void expect_new_flash(const ResizePackage &package, const std::vector<std::string> &old_flash,
                             const std::vector<velm::sim::FisRecord> &old_fis, const std::string &boot_loader = {}) {
    expect_views_of_one_chip();
    std::string mtd1 = read_file("/dev/mtd1");
    ASSERT_EQ(mtd1.size(), 34 * kBlock);
    EXPECT_EQ(mtd1.substr(0, package.zimage.size()), package.zimage);
    EXPECT_EQ(mtd1.substr(package.zimage.size()), std::string(100, '\xFF'));
    std::string mtd2 = read_file("/dev/mtd2");
    EXPECT_EQ(mtd2.size(), 86 * kBlock);
    EXPECT_EQ(mtd2.substr(0, package.rd.size()), package.rd);
    auto fis = velm::sim::read_fis_directory();
    ASSERT_EQ(fis.size(), 6u);
    EXPECT_EQ(fis[1], (velm::sim::FisRecord{"zImage", old_fis[1].flash_base, 34 * kBlock, 34 * kBlock - 100}));
    EXPECT_EQ(fis[2], (velm::sim::FisRecord{"rd.gz", old_fis[2].flash_base + 2 * kBlock, 86 * kBlock,
                                            static_cast<uint32_t>(package.rd.size())}));
    for (int i : {3, 4, 5}) EXPECT_EQ(fis[i], old_fis[i]) << i;
    for (int i : {3, 4}) EXPECT_TRUE(read_file("/dev/mtd" + std::to_string(i)) == old_flash[i]) << i;
    const std::string mtd0 = read_file("/dev/mtd0");
    if (boot_loader.empty()) {
        EXPECT_TRUE(mtd0 == old_flash[0]) << "the boot loader changed";
        EXPECT_EQ(fis[0], old_fis[0]);
        return;
    }
    ASSERT_EQ(mtd0.size(), old_fis[0].size);
    EXPECT_TRUE(mtd0.substr(0, boot_loader.size()) == boot_loader) << "not the package's boot loader";
    EXPECT_TRUE(mtd0.substr(boot_loader.size()) == std::string(mtd0.size() - boot_loader.size(), '\xFF'));
    EXPECT_EQ(fis[0], (velm::sim::FisRecord{"RedBoot", old_fis[0].flash_base, old_fis[0].size,
                                            static_cast<uint32_t>(boot_loader.size())}));
}

// Makes "/bin/dd" fail when it reads from `device` and copy everything else.
inline void fail_dd_reading(const std::string &device) {
    if (!exists("/usr/bin/dd.real")) write_file("/usr/bin/dd.real", read_file("/usr/bin/dd"), 0755);
    install_fake("/usr/bin/dd", "case \"$1\" in if=" + device + ") exit 1;; esac; exec /usr/bin/dd.real \"$@\"");
}

// Makes "/bin/dd" change one byte (at `offset`, to `byte`) of what it writes
// to `device` and still exit 0, the first `times` times it writes there.
inline void corrupt_dd_writing(const std::string &device, size_t offset, unsigned char byte, int times) {
    if (!exists("/usr/bin/dd.real")) write_file("/usr/bin/dd.real", read_file("/usr/bin/dd"), 0755);
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", byte);
    install_fake("/usr/bin/dd", "/usr/bin/dd.real \"$@\"; rc=$?\n"
                                "case \" $* \" in *\" of=" + device + " \"*)\n"
                                "  n=$(cat /tmp/dd-corrupted 2>/dev/null || echo 0)\n"
                                "  if [ \"$n\" -lt " + std::to_string(times) + " ]; then\n"
                                "    echo $((n + 1)) > /tmp/dd-corrupted\n"
                                "    printf '" + octal + "' | /usr/bin/dd.real of=" + device + " bs=1 seek=" +
                                std::to_string(offset) + " conv=notrunc 2>/dev/null\n"
                                "  fi;;\n"
                                "esac\n"
                                "exit $rc\n");
}

}  // namespace velm::test
