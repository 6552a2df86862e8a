// The simulated flash: one chip image with the partitions as windows on it,
// as on the device. The chip is the regular file "/dev/flash.chip"; its
// first byte is the flash address `base` ("/dev/flash.chip.desc":
// base=<address>). Each partition "/dev/mtdN" is a window (start, size) on
// the chip, kept in its description "/dev/mtdN.desc" as the kernel keeps its
// partition table:
//
//     start=<flash address>  size=<bytes>  erasesize=<bytes>  locked=<0|1>
//     [units=<blocks a format allowed>]
//
// (numbers in decimal or 0x-hex). A partition that grows overlaps its
// neighbour's old blocks, and what is written through one window shows in
// every window over the same bytes.
//
// The partition's own file "/dev/mtdN" is a view of its window, so that
// plain reads, dd and the updater's own opens keep working on it. The
// simulator keeps every view equal to the chip: what it writes goes to the
// chip and to each view over those bytes, and before each request it takes
// into the chip whatever a program wrote to a view behind its back (a dd
// onto "/dev/mtd1"), known by the view's modification time, which the
// simulator alone sets to a fixed one in the past. The chip's description
// also holds a `layout=` token that every change of a partition's
// description renews, as its text and as its modification time, so that a
// process reads the descriptions again only then, not on every block it
// writes.
//
// Without a chip file a partition stands alone: its file holds its bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velm::platform::sim {

inline constexpr char kFlashChip[] = "/dev/flash.chip";
// Partition numbers looked at: "/dev/mtd0".."/dev/mtd15".
inline constexpr int kMaxFlashPartitions = 16;

// One partition's window and state, as in its description.
struct Window {
    std::string device;
    uint32_t start = 0;
    uint32_t size = 0;
    uint32_t erasesize = 0;
    bool locked = false;
    uint32_t units = 0;  // blocks a format allowed for the next layout; 0: none
};

// Reads a partition's description; false when it has none (or no size).
bool load_window(const std::string &device, Window &window);
// Writes a partition's description (and renews the chip's layout token).
bool store_window(const Window &window);
// A partition's window as load_window reads it; with a chip, from the
// partitions this process keeps while the chip's layout token stays the same
// (no file read).
bool find_window(const std::string &device, Window &window);
// Every partition with a description, by number.
std::vector<Window> flash_windows();

// Creates the chip (`bytes` at address `base`); partitions are added with
// add_partition. Used by the flash builder.
bool create_chip(uint32_t base, const std::string &bytes);
// Describes a partition and makes its file the view of its window.
bool add_partition(const Window &window);

// Takes into the chip what programs wrote to views behind the simulator's
// back and brings every view back to the chip. False on an I/O failure.
bool sync_flash();

// Writes bytes at `offset` of a partition's window: into the chip and into
// every view over them (into the partition's file alone without a chip).
bool write_window(const Window &window, uint32_t offset, const void *data, size_t length);
// Reads bytes at `offset` of a partition's window.
bool read_window(const Window &window, uint32_t offset, void *data, size_t length);
// Makes a partition's file show its window again (after it moved or changed
// size) and writes its description.
bool refresh_view(Window &window);

// The time this process has spent in the simulated flash partitions'
// requests, reads and writes (seconds, real time): what a benchmark takes
// off to judge the product's own part.
double flash_seconds();

// The chip's bytes; empty without a chip.
std::string chip_bytes();
uint32_t chip_base();
uint64_t chip_size();  // 0 without a chip

}  // namespace velm::platform::sim
