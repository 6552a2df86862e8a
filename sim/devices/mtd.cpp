// Simulated MTD flash partitions: windows on one flash chip (flash_chip.h).
// Requests on "/dev/mtdN" act on the chip; the maker's FIS-entry request
// rewrites the entry of that name in the FIS directory "/dev/mtd5".
//
// Faults injected through injected_fault(name, device): "getinfo"
// (MEMGETINFO), "erase", "lock", "unlock", "resize" (partition-size request),
// "fis" (FIS-entry request), and "write"/"read" for each call that writes or
// reads a partition's data through the platform layer. kFaultKill kills the
// caller at any of them; each is written to the operation log when a test
// asked for one (devices.h).
//
// The eight-partition flash ("/dev/mtd0".."/dev/mtd7") also answers the
// maker's layout requests on "/dev/mtd0": "getparts" (the eight sizes in
// erase blocks), "format" (erases every partition and allows the next
// layout, for at most the given number of blocks, kept as units= in
// "/dev/mtd0.desc") and "partition" (the eight sizes in blocks, laid out one
// after another from the start of "/dev/mtd0"; each partition reads 0xFF).
#include <mtd/mtd-user.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <endian.h>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "devices/families.h"
#include "devices/flash_chip.h"
#include "velm/updater/mtd.h"

namespace velm::platform::sim {

namespace {

constexpr const char kFisDevice[] = "/dev/mtd5";
constexpr size_t kFisEntrySize = 256;

constexpr int kLayoutPartitions = 8;

int fail(int err) {
    errno = err;
    return -1;
}

// The time spent in the calls below, for flash_seconds().
std::atomic<long long> gFlashNanoseconds{0};

struct FlashTimer {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ~FlashTimer() {
        gFlashNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
    }
};

bool in_partition(const Window &w, const erase_info_user &range) {
    return range.length != 0 && range.start <= w.size && range.length <= w.size - range.start;
}

bool erase_range(const Window &w, uint32_t offset, uint32_t length) {
    std::vector<char> ones(length, '\xFF');
    return write_window(w, offset, ones.data(), ones.size());
}

int erase(const Window &w, const erase_info_user &range) {
    if (!in_partition(w, range) || range.start % w.erasesize || range.length % w.erasesize) return fail(EINVAL);
    if (w.locked) return fail(EIO);
    return erase_range(w, range.start, range.length) ? 0 : -1;
}

int resize(Window w, const VELM_MTD_PARTITION_SIZE &request) {
    if (request.size == 0 || request.size % w.erasesize || request.start % w.erasesize) return fail(EINVAL);
    if (uint64_t size = chip_size(); size != 0) {
        uint64_t base = chip_base(), end = base + size;
        if (request.start < base || static_cast<uint64_t>(request.start) + request.size > end) return fail(EINVAL);
    }
    w.start = request.start;
    w.size = request.size;
    return refresh_view(w) ? 0 : fail(EIO);
}

void put_be32(unsigned char *at, uint32_t value) {
    value = htobe32(value);
    std::memcpy(at, &value, sizeof value);
}

int set_fis_entry(const VELM_MTD_FIS_ENTRY &entry) {
    Window fis;
    if (!load_window(kFisDevice, fis)) return fail(ENODEV);
    for (uint32_t at = 0; at + kFisEntrySize <= fis.size; at += kFisEntrySize) {
        unsigned char raw[kFisEntrySize];
        if (!read_window(fis, at, raw, sizeof raw)) return -1;
        if (raw[0] == 0xFF) break;
        if (::strncmp(reinterpret_cast<const char *>(raw), entry.name, sizeof entry.name) != 0) continue;
        put_be32(raw + 0x10, entry.start);
        put_be32(raw + 0x18, entry.size);
        put_be32(raw + 0x20, entry.datalen);
        return write_window(fis, at, raw, sizeof raw) ? 0 : -1;
    }
    return fail(ENOENT);
}

std::string layout_device(int index) { return "/dev/mtd" + std::to_string(index); }

int get_layout(uint32_t *blocks) {
    for (int i = 0; i < kLayoutPartitions; ++i) {
        Window w;
        if (!load_window(layout_device(i), w)) return fail(ENODEV);
        blocks[i] = w.size / w.erasesize;
    }
    return 0;
}

int format(Window first, uint32_t units) {
    if (units == 0) return fail(EINVAL);
    for (int i = 0; i < kLayoutPartitions; ++i) {
        Window part;
        if (!load_window(layout_device(i), part)) return fail(ENODEV);
        if (!erase_range(part, 0, part.size)) return fail(EIO);
    }
    if (!load_window(first.device, first)) return fail(ENODEV);
    first.units = units;
    return store_window(first) ? 0 : fail(EIO);
}

int set_layout(const Window &first, const uint32_t *blocks) {
    // Only right after a format, and only within what it allowed.
    uint64_t total = 0;
    for (int i = 0; i < kLayoutPartitions; ++i) {
        if (blocks[i] == 0) return fail(EINVAL);
        total += blocks[i];
    }
    if (first.units == 0 || total > first.units) return fail(EINVAL);
    uint32_t start = first.start;
    std::vector<Window> laid_out;
    for (int i = 0; i < kLayoutPartitions; ++i) {
        Window w;
        if (!load_window(layout_device(i), w)) return fail(ENODEV);
        w.start = start;
        w.size = blocks[i] * w.erasesize;
        w.units = 0;
        start += w.size;
        laid_out.push_back(w);
    }
    for (Window &w : laid_out)
        if (!erase_range(w, 0, w.size) || !refresh_view(w)) return fail(EIO);
    return 0;
}

// The partition of a simulated data read or write; false when the file
// stands for no partition (it is then read and written as it is).
bool data_window(const std::string &path, Window &w) { return find_window(path, w) && sync_flash(); }

}  // namespace

double flash_seconds() { return static_cast<double>(gFlashNanoseconds.load()) / 1e9; }

int mtd_request(int, const std::string &path, unsigned long request, void *arg) {
    const FlashTimer timer;
    Window w;
    if (!find_window(path, w)) return fail(ENOTTY);
    if (!arg) return fail(EFAULT);
    const char *name = request == MEMGETINFO                    ? "getinfo"
                       : request == MEMERASE                    ? "erase"
                       : request == MEMLOCK                     ? "lock"
                       : request == MEMUNLOCK                   ? "unlock"
                       : request == VELM_MTD_SET_PARTITION_SIZE ? "resize"
                       : request == VELM_MTD_SET_FIS_ENTRY      ? "fis"
                       : request == VELM_MTD_GET_PARTITIONS     ? "getparts"
                       : request == VELM_MTD_FORMAT             ? "format"
                       : request == VELM_MTD_SET_PARTITIONS     ? "partition"
                                                                : nullptr;
    if (!name) return fail(ENOTTY);
    const int err = injected_fault(name, path);
    if (err == kFaultKill) ::kill(::getpid(), SIGKILL);
    if (err > 0) return fail(err);
    if (request != MEMGETINFO) log_operation(name, path);
    // What a program wrote to a partition's file is on the chip before the
    // request looks at it.
    if (!sync_flash() || !find_window(path, w)) return fail(EIO);

    switch (request) {
        case MEMGETINFO: {
            auto *info = static_cast<mtd_info_user *>(arg);
            *info = mtd_info_user{};
            info->type = MTD_NORFLASH;
            info->flags = MTD_CAP_NORFLASH;
            info->size = w.size;
            info->erasesize = w.erasesize;
            info->writesize = 1;
            return 0;
        }
        case MEMERASE:
            return erase(w, *static_cast<const erase_info_user *>(arg));
        case MEMLOCK:
        case MEMUNLOCK:
            if (!in_partition(w, *static_cast<const erase_info_user *>(arg))) return fail(EINVAL);
            w.locked = request == MEMLOCK;
            return store_window(w) ? 0 : fail(EIO);
        case VELM_MTD_SET_PARTITION_SIZE:
            return resize(w, *static_cast<const VELM_MTD_PARTITION_SIZE *>(arg));
        case VELM_MTD_GET_PARTITIONS:
        case VELM_MTD_FORMAT:
        case VELM_MTD_SET_PARTITIONS:
            if (path != layout_device(0)) return fail(ENOTTY);
            if (request == VELM_MTD_GET_PARTITIONS) return get_layout(static_cast<uint32_t *>(arg));
            if (request == VELM_MTD_FORMAT) return format(w, *static_cast<const uint32_t *>(arg));
            return set_layout(w, static_cast<const uint32_t *>(arg));
        default:
            return set_fis_entry(*static_cast<const VELM_MTD_FIS_ENTRY *>(arg));
    }
}

ssize_t mtd_read(int fd, const std::string &path, void *buf, size_t count) {
    const FlashTimer timer;
    Window w;
    if (!data_window(path, w)) return ::read(fd, buf, count);
    if (int err = injected_fault("read", path); err > 0) return fail(err);
    log_operation("read", path);
    return ::read(fd, buf, count);
}

ssize_t mtd_write(int fd, const std::string &path, const void *buf, size_t count) {
    const FlashTimer timer;
    Window w;
    if (!data_window(path, w)) return ::write(fd, buf, count);
    int err = injected_fault("write", path);
    if (err == kFaultKill) ::kill(::getpid(), SIGKILL);
    if (err > 0) return fail(err);
    log_operation("write", path);
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) return -1;
    // The partition ends where its window ends: the device takes what fits.
    if (static_cast<uint64_t>(at) >= w.size) return fail(ENOSPC);
    size_t fits = std::min<size_t>(count, w.size - static_cast<uint64_t>(at));
    if (!write_window(w, static_cast<uint32_t>(at), buf, fits)) return -1;
    if (::lseek(fd, at + static_cast<off_t>(fits), SEEK_SET) < 0) return -1;
    return static_cast<ssize_t>(fits);
}

}  // namespace velm::platform::sim
