// Simulated md arrays. "/dev/mdN" is a regular file; the array it stands
// for is described beside it in "/dev/mdN.desc", one key=value per line:
//
//   running=yes            no (or no description at all): every request
//                          fails with ENODEV, as for a stopped array
//   level=5                md level (-1 linear, 0, 1, 5, 6, 10)
//   major_version=1  minor_version=2
//   size=1048576           array information size in KiB
//   nr_disks= raid_disks= active_disks= working_disks= failed_disks=
//   spare_disks= layout= chunk_size= md_minor=
//   status=0               the maker's array status (0, 1, 2)
//   sync=1 100 200         the maker's sync status (three counts)
//
// The array's size (BLKGETSIZE64) is the file's size, as for a disk.
#include <linux/major.h>
#include <linux/raid/md_u.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "devices/devices.h"
#include "devices/desc.h"
#include "devices/families.h"

namespace velm::platform::sim {

namespace {

constexpr unsigned long kGetRaidStatus = _IOR(MD_MAJOR, 0x61, int);
constexpr unsigned long kGetSyncStatus = _IOR(MD_MAJOR, 0x60, unsigned long long[3]);

const char *request_name(unsigned long request) {
    switch (request) {
    case GET_ARRAY_INFO: return "GET_ARRAY_INFO";
    case kGetRaidStatus: return "MD_RAID_STATUS";
    case kGetSyncStatus: return "MD_SYNC_STATUS";
    default: return nullptr;
    }
}

int md_minor_of(const std::string &path) {
    auto pos = path.rfind("md");
    return pos == std::string::npos ? 0 : atoi(path.c_str() + pos + 2);
}

int field(const DeviceDesc &desc, const char *key, long long fallback = 0) {
    std::string text = desc.get(key);
    return static_cast<int>(text.empty() ? fallback : strtoll(text.c_str(), nullptr, 0));
}

}  // namespace

int md_request(int, const std::string &path, unsigned long request, void *arg) {
    const char *name = request_name(request);
    if (name == nullptr) {
        errno = ENOTTY;
        return -1;
    }
    if (int fault = injected_fault(name, path)) {
        errno = fault;
        return -1;
    }
    DeviceDesc desc = read_device_desc(path);
    if (desc.entries.empty() || desc.get("running", "yes") != "yes") {
        errno = ENODEV;
        return -1;
    }
    if (request == GET_ARRAY_INFO) {
        mdu_array_info_t info{};
        info.major_version = field(desc, "major_version", 1);
        info.minor_version = field(desc, "minor_version", 2);
        info.level = field(desc, "level", 1);
        info.size = field(desc, "size");
        info.raid_disks = field(desc, "raid_disks");
        info.nr_disks = field(desc, "nr_disks", info.raid_disks);
        info.md_minor = field(desc, "md_minor", md_minor_of(path));
        info.active_disks = field(desc, "active_disks");
        info.working_disks = field(desc, "working_disks");
        info.failed_disks = field(desc, "failed_disks");
        info.spare_disks = field(desc, "spare_disks");
        info.layout = field(desc, "layout");
        info.chunk_size = field(desc, "chunk_size", 65536);
        memcpy(arg, &info, sizeof info);
    } else if (request == kGetRaidStatus) {
        int status = field(desc, "status");
        memcpy(arg, &status, sizeof status);
    } else {
        unsigned long long counts[3] = {0, 0, 0};
        const std::string sync = desc.get("sync");
        const char *next = sync.c_str();
        for (unsigned long long &count : counts) {
            char *end = nullptr;
            count = std::strtoull(next, &end, 10);
            next = end;
        }
        memcpy(arg, counts, sizeof counts);
    }
    return 0;
}

}  // namespace velm::platform::sim
