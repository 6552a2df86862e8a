// A redundancy-1 hybrid volume on disks of 1, 2 and 2 TB (the hybrid
// end-to-end, power-cut and dead-disk tests), built as the creating
// program builds it: md2 raid5 on sda5/sdb5/sdc5, md3 raid1 on
// sdb6/sdc6, vg1 over both with the logical volume "lv", the space blocks
// on the three disks and the map dumped. Then the faults a real appliance
// meets: a disk that dies while md keeps its members as faulty, an array
// that did not start, an array whose status request fails.
//
// The arrays and the group live in the stateful mdadm and LVM stand-ins
// (tests/fixtures/space/); the system arrays run on a disk of their own,
// sdh, that is not part of the story.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "disk_fixture.h"
#include "hybrid_support.h"
#include "sandbox.h"
#include "space_support.h"
#include "velm/storage/raid.h"
#include "velm/storage/space.h"
#include "velm/storage/space_block.h"
#include "velm/storage/space_plan.h"

namespace velm::test::dead_disk {

using space::items;

constexpr off_t kOneTB = 1953125000LL * 512, kTwoTB = 3906250000LL * 512;

inline VLIBCSzList *disk_list(std::initializer_list<const char *> items) {
    VLIBCSzList *list = VLIBCSzListAlloc(128);
    for (const char *i : items) VLIBCSzListPush(&list, i);
    return list;
}

// A four-bay RAID model with the fakes, the system arrays on sdh, and the
// three data disks with the partition nodes the kernel would make.
using DiskSizes = std::vector<std::pair<std::string, off_t>>;

inline void appliance(const DiskSizes &data_disks) {
    write_file("/etc.defaults/velminfo.conf",
               "supportraid=\"yes\"\nmaxdisks=\"4\"\ninternalportcfg=\"0xf\"\nesataportcfg=\"0x0\"\n"
               "usbportcfg=\"0xf00\"\ncacheportcfg=\"0x0\"\n");
    write_file("/etc/velminfo.conf", "swap_disks=\"1 2 3 4\"\n");
    raid::install_get_key_value();
    speed_up_sleeps();
    raid::install_sfdisk();
    space::install_stateful_mdadm();
    space::install_lvm_tools();
    for (const auto &[disk, bytes] : data_disks) {
        space::make_disk(disk, {1, 2, 5, 6}, bytes);
        write_file("/sys/block/" + disk + "/device/state", "running\n");
    }
    space::make_disk("sdh", {1, 2});
    write_file("/sys/block/sdh/device/state", "running\n");
    space::tool({"/sbin/mdadm", "-C", "/dev/md0", "-e", "0.9", "-amd", "-R", "-lraid1", "-n4", "-x0", "/dev/sdh1"});
    space::tool({"/sbin/mdadm", "-C", "/dev/md1", "-e", "0.9", "-amd", "-R", "-lraid1", "-n4", "-x0", "/dev/sdh2"});
}

inline void appliance() { appliance({{"sda", kOneTB}, {"sdb", kTwoTB}, {"sdc", kTwoTB}}); }

// Data partitions for a hybrid space on the disks, as the creating program
// makes them.
inline void prepare_disks(std::initializer_list<const char *> names) {
    VLIBCSzList *disks = disk_list(names);
    SPACE_DISK_INIT init{1, SPACE_DEVICE_HYBRID, disks, 0, nullptr, nullptr, nullptr};
    VLIBCSzList *parts = nullptr;
    const int prepared = VELMSpaceDiskInit(&init, &parts, nullptr);
    VLIBCSzListFree(parts);
    VLIBCSzListFree(disks);
    ASSERT_EQ(prepared, 0);
}

// The whole volume: disks prepared (system partitions joined, p5 on all
// three, p6 on the two larger ones), arrays, group, volume, blocks, map.
inline void build_volume() {
    appliance();
    VLIBCSzList *disks = disk_list({"/dev/sda", "/dev/sdb", "/dev/sdc"});
    SPACE_DISK_INIT init{1, SPACE_DEVICE_HYBRID, disks, 0, nullptr, nullptr, nullptr};
    VLIBCSzList *parts = nullptr;
    const int prepared = VELMSpaceDiskInit(&init, &parts, nullptr);
    VLIBCSzListFree(parts);
    VLIBCSzListFree(disks);
    ASSERT_EQ(prepared, 0);
    space::tool({"/sbin/mdadm", "-C", "/dev/md2", "-e", "1.2", "-amd", "-R", "-lraid5", "-n3", "-x0", "/dev/sda5",
                 "/dev/sdb5", "/dev/sdc5"});
    space::tool({"/sbin/mdadm", "-C", "/dev/md3", "-e", "1.2", "-amd", "-R", "-lraid1", "-n2", "-x0", "/dev/sdb6",
                 "/dev/sdc6"});
    for (const char *md : {"/dev/md2", "/dev/md3"}) space::tool({"/sbin/pvcreate", "-ff", "-y", md});
    space::tool({"/sbin/vgcreate", "vg1", "/dev/md2", "/dev/md3"});
    space::tool({"/sbin/lvcreate", "-n", "lv", "-L", "1M", "vg1"});
    ASSERT_TRUE(hybrid::write_volume_block({"/dev/md2", "/dev/md3"}, {"/dev/sda", "/dev/sdb", "/dev/sdc"}));
    ASSERT_EQ(VELMSpaceMapFileDump(), 1);
}

// The kernel's list of partitions (/proc/partitions) from the disk and
// partition nodes there are, dead ones included.
inline void publish_partitions() {
    std::string text = "major minor  #blocks  name\n\n";
    for (const std::string &name : dir_entries("/dev"))
        if (name.size() > 2 && name.compare(0, 2, "sd") == 0 && name.find('.') == std::string::npos)
            text += "   8        0   1048576 " + name + "\n";
    write_file("/proc/partitions", text);
}

// The space block of a volume over its arrays, written to its disks.
inline bool write_block_of(const char *reference, const char *vg, const std::vector<const char *> &raids,
                           const std::vector<const char *> &disks) {
    VELM_BLOCK *block = VELMSpaceBlockAlloc();
    SPACE_BLOCK_INIT init{};
    init.mode = SPACE_BLOCK_INIT_CREATE;
    init.type = SPACE_TYPE_VOLUME;
    strcpy(init.szReference, reference);
    init.cacheMode = 3;
    init.hasLvm = 1;
    strcpy(init.szVgPath, (std::string("/dev/") + vg).c_str());
    // The group's UUID as LVM reports it.
    std::string uuid = read_file(std::string("/var/lib/fake_lvm/vg/") + vg + "/uuid");
    while (!uuid.empty() && uuid.back() == '\n') uuid.pop_back();
    strcpy(init.szVgUuid, uuid.c_str());
    init.pvCount = int(raids.size());
    init.pRaidPaths = VLIBCSzListAlloc(128);
    init.pDisks = VLIBCSzListAlloc(128);
    for (const char *r : raids) VLIBCSzListPush(&init.pRaidPaths, r);
    for (const char *d : disks) VLIBCSzListPush(&init.pDisks, d);
    const bool ok = VELMSpaceBlockInit(&init, block) == 0 && VELMSpaceDiskBlockSet(init.pDisks, block) == 0;
    VLIBCSzListFree(init.pRaidPaths);
    VLIBCSzListFree(init.pDisks);
    VELMSpaceBlockFree(block);
    return ok;
}

// Beside the hybrid volume, "/volume2": md4 raid1 on sdd5/sde5 (2 TB
// disks), vg2 over it, its blocks on sdd and sde; the map dumped.
inline void build_second_volume() {
    for (const char *disk : {"sdd", "sde"}) {
        space::make_disk(disk, {1, 2, 5, 6}, kTwoTB);
        write_file(std::string("/sys/block/") + disk + "/device/state", "running\n");
    }
    prepare_disks({"/dev/sdd", "/dev/sde"});
    space::tool({"/sbin/mdadm", "-C", "/dev/md4", "-e", "1.2", "-amd", "-R", "-lraid1", "-n2", "-x0", "/dev/sdd5",
                 "/dev/sde5"});
    space::tool({"/sbin/pvcreate", "-ff", "-y", "/dev/md4"});
    space::tool({"/sbin/vgcreate", "vg2", "/dev/md4"});
    space::tool({"/sbin/lvcreate", "-n", "lv", "-L", "1M", "vg2"});
    ASSERT_TRUE(write_block_of("/volume2", "vg2", {"/dev/md4"}, {"/dev/sdd", "/dev/sde"}));
    ASSERT_EQ(VELMSpaceMapFileDump(), 2);
}

// The volumes the enumeration lists, by path, sorted.
inline std::vector<std::string> volumes() {
    SPACE_INFO *raw = nullptr;
    std::vector<std::string> out;
    if (VELMSpaceInfoEnumByType(SPACE_TYPE_VOLUME, &raw) >= 0)
        for (const SPACE_INFO *s = raw; s; s = s->pNext) out.emplace_back(s->szPath);
    VELMSpaceInfoFree(raw);
    std::sort(out.begin(), out.end());
    return out;
}

// A further disk with its partition nodes, as when the owner plugs it in.
inline void add_disk(const std::string &name, off_t bytes) {
    space::make_disk(name, {1, 2, 5, 6}, bytes);
    write_file("/sys/block/" + name + "/device/state", "running\n");
}

// The disk dies: its node and its partitions' nodes no longer answer (open
// fails with ENXIO, so mdadm cannot examine them either), the kernel marks
// the device offline, and every array keeps the disk's members as faulty
// (the md driver's counts follow).
inline void kill_disk(const std::string &name) {
    disks::make_absent_disk(name);
    for (int p : {1, 2, 5, 6}) disks::make_absent_disk(name + std::to_string(p));
    write_file("/sys/block/" + name + "/device/state", "offline\n");
    for (const std::string &md : dir_entries("/sys/block")) {
        const std::string sys = "/sys/block/" + md + "/md";
        if (md.compare(0, 2, "md") != 0 || !exists(sys)) continue;
        int failed = 0;
        for (const std::string &entry : dir_entries(sys)) {
            if (entry.compare(0, 4 + name.size(), "dev-" + name) != 0) continue;
            write_file(sys + "/" + entry + "/state", "faulty\n");
            write_file(sys + "/" + entry + "/slot", "none\n");
            ++failed;
        }
        if (failed == 0) continue;
        const std::string desc = "/dev/" + md + ".desc";
        std::string text = read_file(desc);
        auto count = [&](const std::string &key) {
            const size_t at = text.find("\n" + key + "=");
            return at == std::string::npos ? 0 : std::stoi(text.substr(at + key.size() + 2));
        };
        const int active = count("active_disks") - failed, working = count("working_disks") - failed;
        text += "active_disks=" + std::to_string(active) + "\nworking_disks=" + std::to_string(working) +
                "\nfailed_disks=" + std::to_string(failed) + "\n";
        write_file(desc, text);
    }
}

// The array does not run, as after a failed assembly: its members keep
// their superblocks, the md driver answers "not running".
inline void stop_array(const std::string &md) { space::tool({"/sbin/mdadm", "-S", "/dev/" + md}); }

// Every status request (GET_ARRAY_INFO) of the array fails with `error`.
inline void fail_array_info(const std::string &md, int error = EIO) { inject_fault("GET_ARRAY_INFO", "/dev/" + md, 0, error); }

// The volume as the enumeration lists it; a failure, and null, when it is
// not listed.
inline SPACE_INFO *the_volume() {
    SPACE_INFO *raw = nullptr;
    const int listed = VELMSpaceInfoEnumByType(SPACE_TYPE_VOLUME, &raw);
    EXPECT_EQ(listed, 1);
    if (listed != 1) {
        VELMSpaceInfoFree(raw);
        return nullptr;
    }
    return raw;
}

inline std::string uuid_of(const char *md) {
    char uuid[64] = "";
    EXPECT_EQ(VELMRaidUuidGet(md, uuid, sizeof uuid), 1) << md;
    return uuid;
}

// The array UUIDs the disk's space block names, in order.
inline std::vector<std::string> block_uuids(const char *disk) {
    VELM_BLOCK *block = VELMSpaceBlockAlloc();
    std::vector<std::string> out;
    if (VELMSpaceDiskBlockGet(disk, block) == 1) out = space::items(block->pRaidUuids);
    VELMSpaceBlockFree(block);
    return out;
}

// Members in sync of each array of the space, by array path.
inline std::map<std::string, int> members(const SPACE_INFO *space) {
    std::map<std::string, int> out;
    for (const RAID_LIST *n = space->pRaidList; n; n = n->pNext)
        if (n->pInfo) out[n->pInfo->szPath] = VELMRaidDiskCount(n->pInfo->pDisks, RAID_DISK_IN_SYNC);
    return out;
}

// The files a map dump writes: the map, its meta status file and the
// history folder (names and contents), to compare byte for byte.
struct MapFiles {
    std::string map, meta;
    std::vector<std::pair<std::string, std::string>> history;
    bool operator==(const MapFiles &) const = default;
};

inline MapFiles map_files() {
    MapFiles files;
    if (exists(SPACE_MAPPING_FILE)) files.map = read_file(SPACE_MAPPING_FILE);
    if (exists(SPACE_META_STATUS_FILE)) files.meta = read_file(SPACE_META_STATUS_FILE);
    if (exists(SPACE_HISTORY_FOLDER))
        for (const std::string &name : dir_entries(SPACE_HISTORY_FOLDER))
            files.history.emplace_back(name, read_file(std::string(SPACE_HISTORY_FOLDER "/") + name));
    return files;
}

}  // namespace velm::test::dead_disk
