/*
 * Builds simulated flash images in memory and hands them to the platform simulator, then reads
 * them back. A sample layout fixes each partition's address, size and contents; build_flash lays
 * these into one chip image, creates the chip and registers one window per partition. The
 * directory is generated from the same layout, so its entries agree with the windows. Reading goes
 * through sync_flash first, so that writes made to the partition files are seen.
 */
#include "flash_builder.h"

#include <endian.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <stdexcept>

#include "devices/flash_chip.h"

namespace velm::sim {

namespace {

constexpr size_t kEntrySize = 256;

// Goes through memcpy, so `at` needs no alignment. The caller must keep at + 4 within the string.
// 0xF8000000 is stored as the bytes F8 00 00 00 on any host.
void put_be32(std::string &bytes, size_t at, uint32_t value) {
    value = htobe32(value);
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

uint32_t get_be32(const std::string &bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return be32toh(value);
}

// The index is the position in the layout, so the sixth partition becomes "/dev/mtd5", the default
// that read_fis_directory opens.
std::string device_of(size_t index) { return "/dev/mtd" + std::to_string(index); }

}  // namespace

std::string image_bytes(std::string_view seed, size_t length) {
    // A 64-bit xorshift seeded by the name: cheap, varied, repeatable.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    // The cast keeps bytes above 0x7F from being sign-extended where char is signed, which would
    // change the contents between platforms.
    for (char c : seed) state = (state ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Only bits 24 to 31 of each state are used. A shorter image is a prefix of a longer one
        // with the same seed.
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

namespace {

// One partition of a sample flash: its blocks and how much of it the image fills.
struct SampleRow {
    const char *name;
    uint32_t blocks;
    uint32_t data_length;
};

// Lays the rows out one after another from `base`.
FlashLayout sample_layout(uint32_t erase_size, uint32_t base, std::initializer_list<SampleRow> rows) {
    FlashLayout layout;
    layout.erase_size = erase_size;
    for (const SampleRow &row : rows) {
        layout.partitions.push_back(
            {row.name, base, row.blocks * erase_size, image_bytes(row.name, row.data_length)});
        // With 64 KiB blocks, RedBoot's 4 blocks cover 0x40000 bytes, so zImage starts at
        // 0xF8040000.
        base += row.blocks * erase_size;
    }
    return layout;
}

}  // namespace

// The 128 blocks add up to 0x800000 bytes. The directory row must stay last and carries no data,
// because build_flash generates its contents.
FlashLayout sample_flash() {
    return sample_layout(0x10000, 0xF8000000,
                         {
                             {"RedBoot", 4, 0x2E000},
                             {"zImage", 32, 0x1D3000},
                             {"rd.gz", 88, 0x4F1000},
                             {"vendor", 1, 0x400},
                             {"RedBoot Config", 1, 0x1000},
                             {"FIS Directory", 2, 0},
                         });
}

FlashLayout sample_eight_partition_flash() {
    FlashLayout layout = sample_layout(0x4000, 0,
                                       {
                                           {"RedBoot", 16, 0x30000},
                                           {"zImage", 128, 0x1F0000},
                                           {"rd.gz", 512, 0x7A0000},
                                           {"vendor", 4, 0x400},
                                           {"RedBoot Config", 1, 0x1000},
                                           {"FIS Directory", 1, 0x800},
                                           {"config", 64, 0x20000},
                                           {"spare", 241, 0},
                                       });
    // The last row here is spare, which would otherwise be overwritten with a generated directory.
    layout.fis_directory = false;
    return layout;
}

std::string fis_directory_bytes(const std::vector<FisRecord> &records, uint32_t size) {
    // Starting from 0xFF makes the first unused entry the end marker without writing it.
    std::string bytes(size, '\xFF');
    // The extra entry reserves room for the end marker: six records need 7 * 256 = 1792 bytes.
    // Passing this check also keeps the writes below inside the string.
    if ((records.size() + 1) * kEntrySize > size) throw std::runtime_error("FIS directory too small");
    for (size_t i = 0; i < records.size(); ++i) {
        size_t at = i * kEntrySize;
        std::memset(bytes.data() + at, 0, kEntrySize);
        // At most 15 characters are copied over the zeroed entry, so byte 15 stays NUL and longer
        // names are cut. "RedBoot Config" has 14 and fits.
        std::strncpy(bytes.data() + at, records[i].name.c_str(), 15);
        put_be32(bytes, at + 0x10, records[i].flash_base);
        put_be32(bytes, at + 0x14, records[i].flash_base);  // memory base: loaded where it lies
        put_be32(bytes, at + 0x18, records[i].size);
        put_be32(bytes, at + 0x20, records[i].data_length);
    }
    return bytes;
}

void build_flash(const FlashLayout &layout) {
    if (layout.partitions.empty()) throw std::runtime_error("empty flash layout");
    std::vector<FisRecord> records;
    for (const FlashPartition &part : layout.partitions)
        records.push_back({part.name, part.flash_base, part.size, static_cast<uint32_t>(part.data.size())});
    const FlashPartition &fis = layout.partitions.back();
    // The directory's own record counts the whole partition as data, since its contents are not in
    // `data`.
    records.back().data_length = fis.size;

    // One chip from the lowest partition to the end of the highest.
    uint32_t base = UINT32_MAX;
    // 64 bits wide, because a partition at 0xFFFF0000 of 0x10000 bytes ends at 0x100000000, which
    // would wrap to 0 in 32.
    uint64_t end = 0;
    for (const FlashPartition &part : layout.partitions) {
        base = std::min(base, part.flash_base);
        end = std::max<uint64_t>(end, static_cast<uint64_t>(part.flash_base) + part.size);
    }
    std::string chip(static_cast<size_t>(end - base), '\xFF');
    for (size_t i = 0; i < layout.partitions.size(); ++i) {
        const FlashPartition &part = layout.partitions[i];
        const bool holds_directory = layout.fis_directory && i + 1 == layout.partitions.size();
        std::string bytes = holds_directory ? fis_directory_bytes(records, part.size) : part.data;
        // Must come before the replace, which would otherwise run into the next partition.
        if (bytes.size() > part.size) throw std::runtime_error("image larger than partition " + part.name);
        // Replaces as many bytes as it inserts, so the chip keeps its length and later offsets
        // stay valid.
        chip.replace(part.flash_base - base, bytes.size(), bytes);
    }
    if (!platform::sim::create_chip(base, chip)) throw std::runtime_error("cannot write the flash chip");
    for (size_t i = 0; i < layout.partitions.size(); ++i) {
        const FlashPartition &part = layout.partitions[i];
        platform::sim::Window window;
        window.device = device_of(i);
        window.start = part.flash_base;
        window.size = part.size;
        window.erasesize = layout.erase_size;
        window.locked = layout.locked;
        if (!platform::sim::add_partition(window)) throw std::runtime_error("cannot write " + window.device);
    }
}

std::string flash_chip() {
    platform::sim::sync_flash();
    return platform::sim::chip_bytes();
}

std::vector<FisRecord> read_fis_directory(const std::string &device) {
    platform::sim::sync_flash();
    std::ifstream in(device, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<FisRecord> records;
    // Stops at the end marker or when less than a full entry remains; a device that cannot be
    // opened gives an empty list. Without the cast, a signed 0xFF byte would compare as -1 and
    // never match.
    for (size_t at = 0; at + kEntrySize <= bytes.size() && static_cast<unsigned char>(bytes[at]) != 0xFF;
         at += kEntrySize) {
        // The length limit of 16 keeps a name without a NUL from running into the address field.
        records.push_back({std::string(bytes.c_str() + at, strnlen(bytes.c_str() + at, 16)), get_be32(bytes, at + 0x10),
                           get_be32(bytes, at + 0x18), get_be32(bytes, at + 0x20)});
    }
    return records;
}

}  // namespace velm::sim
