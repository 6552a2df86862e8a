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

struct Geometry {
    uint32_t start = 0;
    uint32_t size = 0;
    uint32_t erasesize = 0;
    bool locked = false;
};

bool load_geometry(const std::string &device, Geometry &geo) {
    DeviceDesc desc = read_device_desc(device);
    geo.start = static_cast<uint32_t>(desc.number("start"));
    geo.size = static_cast<uint32_t>(desc.number("size"));
    geo.erasesize = static_cast<uint32_t>(desc.number("erasesize"));
    geo.locked = desc.number("locked") != 0;
    return geo.size != 0 && geo.erasesize != 0;
}

bool store_geometry(const std::string &device, const Geometry &geo) {
    int fd = ::open((device + ".desc").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    char text[128];
    int n = std::snprintf(text, sizeof text, "start=0x%08X\nsize=0x%08X\nerasesize=0x%08X\nlocked=%d\n", geo.start,
                          geo.size, geo.erasesize, geo.locked ? 1 : 0);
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
        default:
            return set_fis_entry(*static_cast<const VELM_MTD_FIS_ENTRY *>(arg));
    }
}

}  // namespace velm::platform::sim
