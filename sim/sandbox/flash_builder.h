// A simulated RedBoot flash for tests and the demo: one chip
// ("/dev/flash.chip") with the partitions "/dev/mtd0".."/dev/mtdN" as
// windows on it, each with its geometry in "<device>.desc" (start, size,
// erasesize, locked) and its file a view of its window
// (sim/devices/flash_chip.h), and the FIS directory in the last partition:
// 256-byte descriptors with big-endian fields (name at 0x00, flash base 0x10,
// size 0x18, data length 0x20), ended by an entry whose first byte is 0xFF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velm::sim {

struct FlashPartition {
    std::string name;     // FIS image name
    uint32_t flash_base;  // absolute flash address
    uint32_t size;        // bytes, a multiple of the erase size
    std::string data;     // the image; the rest of the partition reads 0xFF
};

struct FlashLayout {
    uint32_t erase_size = 0x10000;
    bool locked = true;  // partitions start locked, as after a boot
    // The last partition holds the FIS directory, whose data is generated
    // from the layout. Without it every partition holds its own data.
    bool fis_directory = true;
    // In flash order.
    std::vector<FlashPartition> partitions;
};

// The six-partition flash of the sample appliance (8 MiB, 64 KiB erase
// blocks): RedBoot, zImage, rd.gz, vendor, RedBoot Config, FIS Directory,
// with images of deterministic contents.
FlashLayout sample_flash();

// The eight-partition flash, laid out by the maker's requests on
// "/dev/mtd0" instead of a FIS directory: 967 erase blocks of 16 KiB filled
// by RedBoot, zImage, rd.gz, vendor, RedBoot Config, FIS Directory, config
// and spare, starting at flash offset 0.
FlashLayout sample_eight_partition_flash();

// Writes the layout: the chip from the lowest partition to the end of the
// highest (what no partition covers reads 0xFF), "/dev/mtd0".. with their
// descriptions, and the FIS directory.
void build_flash(const FlashLayout &layout);

// The whole chip as it stands (what programs wrote to the partitions' files
// taken in first).
std::string flash_chip();

// Deterministic bytes for an image: the same seed gives the same bytes.
std::string image_bytes(std::string_view seed, size_t length);

// One FIS directory entry as read back from the flash.
struct FisRecord {
    std::string name;
    uint32_t flash_base;
    uint32_t size;
    uint32_t data_length;
    bool operator==(const FisRecord &) const = default;
};
std::vector<FisRecord> read_fis_directory(const std::string &device = "/dev/mtd5");

// The FIS directory bytes (with the end entry, padded with 0xFF to `size`).
std::string fis_directory_bytes(const std::vector<FisRecord> &records, uint32_t size);

}  // namespace velm::sim
