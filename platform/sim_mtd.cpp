// Simulated MTD flash partitions. A partition is a regular file holding its
// bytes ("/dev/mtd0".."/dev/mtd5"); its geometry lives in the device's
// description file "<device>.desc" (platform/sim_desc.h), key=value lines:
//
//     start=<flash offset>  size=<bytes>  erasesize=<bytes>  locked=<0|1>
//
// (numbers in decimal or 0x-hex), so that dd and plain writes, which may
// change the file's length, never change the geometry. The maker's FIS-entry
// request rewrites the entry of that name in the FIS directory "/dev/mtd5".
//
// Faults injected through injected_fault(name, device): "getinfo"
// (MEMGETINFO), "erase", "lock", "unlock", "resize" (partition-size request),
// "fis" (FIS-entry request). The flash writer itself asks for "write" and
// "read" (the read-back of the verification) once per image and try.
//
// The eight-partition flash ("/dev/mtd0".."/dev/mtd7") also answers the
// maker's layout requests on "/dev/mtd0": "getparts" (the eight sizes in
// erase blocks), "format" (erases every partition and allows the next
// layout, for at most the given number of blocks, kept as units= in
// "/dev/mtd0.desc") and "partition" (the eight sizes in blocks, laid out one
// after another from the start of "/dev/mtd0"; each partition reads 0xFF).
#include <endian.h>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <unistd.h>

#include <cerrno>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sim_desc.h"
#include "platform/simulated.h"
#include "velm/updater/mtd.h"

namespace velm::platform::sim {

namespace {

constexpr const char kFisDevice[] = "/dev/mtd5";
constexpr size_t kFisEntrySize = 256;

constexpr int kLayoutPartitions = 8;

struct Geometry {
    uint32_t start = 0;
    uint32_t size = 0;
    uint32_t erasesize = 0;
    bool locked = false;
    uint32_t units = 0;  // blocks a format allowed for the next layout; 0: none
};

bool load_geometry(const std::string &device, Geometry &geo) {
    DeviceDesc desc = read_device_desc(device);
    geo.start = static_cast<uint32_t>(desc.number("start"));
    geo.size = static_cast<uint32_t>(desc.number("size"));
    geo.erasesize = static_cast<uint32_t>(desc.number("erasesize"));
    geo.locked = desc.number("locked") != 0;
    geo.units = static_cast<uint32_t>(desc.number("units"));
    return geo.size != 0 && geo.erasesize != 0;
}

bool store_geometry(const std::string &device, const Geometry &geo) {
    int fd = ::open((device + ".desc").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    char text[160];
    int n = std::snprintf(text, sizeof text, "start=0x%08X\nsize=0x%08X\nerasesize=0x%08X\nlocked=%d\n", geo.start,
                          geo.size, geo.erasesize, geo.locked ? 1 : 0);
    if (geo.units) n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "units=%u\n", geo.units);
    bool ok = ::write(fd, text, static_cast<size_t>(n)) == n;
    return ::close(fd) == 0 && ok;
}

int fail(int err) {
    errno = err;
    return -1;
}

bool in_partition(const Geometry &geo, const erase_info_user &range) {
    return range.length != 0 && range.start <= geo.size && range.length <= geo.size - range.start;
}

int erase(int fd, const Geometry &geo, const erase_info_user &range) {
    if (!in_partition(geo, range) || range.start % geo.erasesize || range.length % geo.erasesize) return fail(EINVAL);
    if (geo.locked) return fail(EIO);
    std::vector<unsigned char> ones(geo.erasesize, 0xFF);
    for (uint32_t done = 0; done < range.length; done += geo.erasesize) {
        if (::pwrite(fd, ones.data(), ones.size(), static_cast<off_t>(range.start) + done) !=
            static_cast<ssize_t>(ones.size()))
            return -1;
    }
    return 0;
}

int resize(int fd, const std::string &path, Geometry geo, const VELM_MTD_PARTITION_SIZE &request) {
    if (request.size == 0 || request.size % geo.erasesize || request.start % geo.erasesize) return fail(EINVAL);
    geo.start = request.start;
    geo.size = request.size;
    // A partition holds no more than its size; what lies in a grown part is
    // unknown until it is erased.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(request.size) && ::ftruncate(fd, request.size) < 0)
        return -1;
    return store_geometry(path, geo) ? 0 : fail(EIO);
}

void put_be32(unsigned char *at, uint32_t value) {
    value = htobe32(value);
    std::memcpy(at, &value, sizeof value);
}

int set_fis_entry(const VELM_MTD_FIS_ENTRY &entry) {
    int fd = ::open(kFisDevice, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    int result = fail(ENOENT);
    for (off_t at = 0;; at += kFisEntrySize) {
        unsigned char raw[kFisEntrySize];
        if (::pread(fd, raw, sizeof raw, at) != static_cast<ssize_t>(sizeof raw) || raw[0] == 0xFF) break;
        if (::strncmp(reinterpret_cast<const char *>(raw), entry.name, sizeof entry.name) != 0) continue;
        put_be32(raw + 0x10, entry.start);
        put_be32(raw + 0x18, entry.size);
        put_be32(raw + 0x20, entry.datalen);
        result = ::pwrite(fd, raw, sizeof raw, at) == static_cast<ssize_t>(sizeof raw) ? 0 : -1;
        break;
    }
    int saved = errno;
    ::close(fd);
    errno = saved;
    return result;
}

std::string layout_device(int index) { return "/dev/mtd" + std::to_string(index); }

// Fills a partition's file with 0xFF over its whole size.
bool erase_file(const std::string &device, uint32_t size) {
    int fd = ::open(device.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<unsigned char> ones(size, 0xFF);
    bool ok = ::write(fd, ones.data(), ones.size()) == static_cast<ssize_t>(ones.size());
    return ::close(fd) == 0 && ok;
}

int get_layout(uint32_t *blocks) {
    for (int i = 0; i < kLayoutPartitions; ++i) {
        Geometry geo;
        if (!load_geometry(layout_device(i), geo)) return fail(ENODEV);
        blocks[i] = geo.size / geo.erasesize;
    }
    return 0;
}

int format(const std::string &path, Geometry geo, uint32_t units) {
    if (units == 0) return fail(EINVAL);
    for (int i = 0; i < kLayoutPartitions; ++i) {
        Geometry part;
        if (!load_geometry(layout_device(i), part)) return fail(ENODEV);
        if (!erase_file(layout_device(i), part.size)) return fail(EIO);
    }
    geo.units = units;
    return store_geometry(path, geo) ? 0 : fail(EIO);
}

int set_layout(const Geometry &first, const uint32_t *blocks) {
    // Only right after a format, and only within what it allowed.
    uint64_t total = 0;
    for (int i = 0; i < kLayoutPartitions; ++i) {
        if (blocks[i] == 0) return fail(EINVAL);
        total += blocks[i];
    }
    if (first.units == 0 || total > first.units) return fail(EINVAL);
    uint32_t start = first.start;
    for (int i = 0; i < kLayoutPartitions; ++i) {
        Geometry geo;
        if (!load_geometry(layout_device(i), geo)) return fail(ENODEV);
        geo.start = start;
        geo.size = blocks[i] * geo.erasesize;
        geo.units = 0;
        start += geo.size;
        if (!erase_file(layout_device(i), geo.size) || !store_geometry(layout_device(i), geo)) return fail(EIO);
    }
    return 0;
}

}  // namespace

int mtd_request(int fd, const std::string &path, unsigned long request, void *arg) {
    Geometry geo;
    if (!load_geometry(path, geo)) return fail(ENOTTY);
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
    if (int err = injected_fault(name, path); err > 0) return fail(err);

    switch (request) {
        case MEMGETINFO: {
            auto *info = static_cast<mtd_info_user *>(arg);
            *info = mtd_info_user{};
            info->type = MTD_NORFLASH;
            info->flags = MTD_CAP_NORFLASH;
            info->size = geo.size;
            info->erasesize = geo.erasesize;
            info->writesize = 1;
            return 0;
        }
        case MEMERASE:
            return erase(fd, geo, *static_cast<const erase_info_user *>(arg));
        case MEMLOCK:
        case MEMUNLOCK:
            if (!in_partition(geo, *static_cast<const erase_info_user *>(arg))) return fail(EINVAL);
            geo.locked = request == MEMLOCK;
            return store_geometry(path, geo) ? 0 : fail(EIO);
        case VELM_MTD_SET_PARTITION_SIZE:
            return resize(fd, path, geo, *static_cast<const VELM_MTD_PARTITION_SIZE *>(arg));
        case VELM_MTD_GET_PARTITIONS:
        case VELM_MTD_FORMAT:
        case VELM_MTD_SET_PARTITIONS:
            if (path != layout_device(0)) return fail(ENOTTY);
            if (request == VELM_MTD_GET_PARTITIONS) return get_layout(static_cast<uint32_t *>(arg));
            if (request == VELM_MTD_FORMAT) return format(path, geo, *static_cast<const uint32_t *>(arg));
            return set_layout(geo, static_cast<const uint32_t *>(arg));
        default:
            return set_fis_entry(*static_cast<const VELM_MTD_FIS_ENTRY *>(arg));
    }
}

}  // namespace velm::platform::sim
