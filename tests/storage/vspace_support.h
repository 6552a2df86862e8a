// Helpers of the virtual-space tests: the stateful fake dmsetup, the
// SSD-cache and high-availability stand-ins, and a pool with volumes built
// through the stateful fake mdadm and LVM tools.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <sstream>
#include <string>
#include <vector>

#include "space_support.h"
#include "velm/storage/ha.h"
#include "velm/storage/space.h"
#include "velm/storage/space_block.h"
#include "velm/storage/ssd_cache.h"

namespace velm::test::vspace {

using velm::storage::SpaceInfoOwner;

inline std::vector<std::string> lines_of(const std::string &path) {
    std::vector<std::string> out;
    if (!exists(path)) return out;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// ---- dmsetup ----

inline FakeProgram install_dmsetup() { return install_fake("/sbin/dmsetup", ". '" + fixture("vspace/dmsetup.sh") + "'"); }
// "<verb> <name>: <table>" of every table dmsetup read, in order.
inline std::vector<std::string> dm_tables() { return lines_of("/var/lib/fake_dmsetup/tables"); }
inline void dm_fail(const std::string &pattern) { write_file("/var/lib/fake_dmsetup/fail", pattern + "\n"); }
inline void dm_fail_once(const std::string &pattern) { write_file("/var/lib/fake_dmsetup/fail_once", pattern); }
inline bool is_block(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

// ---- the SSD-cache library stand-in ----

#ifdef FLASHCACHE_STANDIN
// The library is installed once per test: the product keeps it mapped
// (RTLD_NODELETE), so later calls only change the stand-in's state.
inline void install_flashcache(const std::string &state = "") {
    if (!exists(VELM_FLASHCACHE_LIBRARY))
        write_file(VELM_FLASHCACHE_LIBRARY, read_file(build_artifact(FLASHCACHE_STANDIN)), 0755);
    if (!state.empty()) write_file("/tmp/flashcache.state", state);
}
#endif
// One call a line, as the stand-in logs them.
inline std::vector<std::string> flashcache_calls() { return lines_of("/tmp/flashcache.log"); }
inline std::string flashcache_state() { return exists("/tmp/flashcache.state") ? read_file("/tmp/flashcache.state") : ""; }

// ---- the high-availability stand-in ----

#ifdef VELMHA_STANDIN_FULL
inline void install_ha() {
    write_file(VELM_HA_LIBRARY, read_file(build_artifact(VELMHA_STANDIN_FULL)), 0755);
    write_file(VELM_HA_RUNNING_FILE, "");
    write_file("/tmp/velmha.conf", "drbd=/dev/drbd1\n");
}
#endif
inline std::vector<std::string> ha_calls() {
    std::vector<std::string> out;
    for (const auto &line : lines_of("/tmp/velmha.log"))
        if (line != "load" && line != "unload" && line != "HAEnvPathInit") out.push_back(line.substr(0, line.find(" nice=")));
    return out;
}

// ---- spaces ----

// The space block of a space on one array, written to its members' disks
// as the creating program does.
inline void write_space_block(int type, const std::string &reference, const std::string &md,
                              const std::vector<std::string> &members, const std::string &vgPath = "",
                              const std::string &vgUuid = "") {
    VELM_BLOCK *block = VELMSpaceBlockAlloc();
    SPACE_BLOCK_INIT init{};
    init.mode = SPACE_BLOCK_INIT_CREATE;
    init.type = type;
    snprintf(init.szReference, sizeof init.szReference, "%s", reference.c_str());
    init.cacheMode = VELM_BLOCK_CACHE_NONE;
    if (!vgPath.empty()) {
        init.hasLvm = 1;
        init.pvCount = 1;
        snprintf(init.szVgPath, sizeof init.szVgPath, "%s", vgPath.c_str());
        snprintf(init.szVgUuid, sizeof init.szVgUuid, "%s", vgUuid.c_str());
    }
    init.pRaidPaths = VLIBCSzListAlloc(128);
    init.pDisks = VLIBCSzListAlloc(128);
    VLIBCSzListPush(&init.pRaidPaths, md.c_str());
    for (const auto &d : members) VLIBCSzListPush(&init.pDisks, d.c_str());
    EXPECT_EQ(VELMSpaceBlockInit(&init, block), 0);
    EXPECT_EQ(VELMSpaceDiskBlockSet(init.pDisks, block), 0);
    VLIBCSzListFree(init.pRaidPaths);
    VLIBCSzListFree(init.pDisks);
    VELMSpaceBlockFree(block);
}

// The devices of every space the enumeration lists.
inline std::vector<std::string> space_devices() {
    std::vector<std::string> out;
    SPACE_INFO *raw = nullptr;
    EXPECT_GE(VELMSpaceInfoEnum(nullptr, &raw), 0);
    for (const SPACE_INFO *s = raw; s; s = s->pNext) out.emplace_back(s->szDevice);
    VELMSpaceInfoFree(raw);
    return out;
}

// ---- a pool ----

// The settings under which every layer type is supported.
constexpr char kLayerDefaults[] =
    "supportsnapshot=\"yes\"\nsupport_ssd_cache=\"yes\"\nsupport_ha=\"yes\"\nmem_default_mb=\"512\"\n";

// vg1 on md2 (raid1 over sda5, sdb5) with `volumes` volumes of 1 MiB
// ("/dev/vg1/volume_<n>", path "/volume<n>"); the space map dumped.
inline void build_pool(int volumes, const std::string &defaults = kLayerDefaults) {
    raid::write_defaults(defaults);
    write_file("/etc/velminfo.conf", "enable_snapshot_origin=\"yes\"\n");
    for (const char *d : {"sda", "sdb", "sdc", "sdd"}) space::make_disk(d, {1, 5}, 8 << 20);
    space::install_stateful_mdadm();
    space::install_lvm_tools();
    space::tool({"/sbin/mdadm", "-C", "/dev/md2", "-e", "1.2", "-amd", "-R", "-lraid1", "-n2", "-x0", "/dev/sda5",
                 "/dev/sdb5"});
    // The fake sizes an array by its members' count; make room for the volumes.
    space::tool({"/usr/bin/truncate", "-s", "16M", "/dev/md2"});
    space::tool({"/sbin/pvcreate", "-ff", "-y", "/dev/md2"});
    space::tool({"/sbin/vgcreate", "vg1", "/dev/md2"});
    space::tool({"/sbin/lvcreate", "-n", "velm_vg_reserved_area", "-L", "64K", "vg1"});
    space::write_pool_store("/dev/vg1", space::pool_store_bytes(0, {}));
    for (int n = 1; n <= volumes; ++n) {
        const std::string lv = "volume_" + std::to_string(n);
        space::tool({"/sbin/lvcreate", "-n", lv, "-L", "1M", "vg1"});
        POOL_META_HANDLE h{};
        POOL_META_OPERATOR op{};
        ASSERT_EQ(VELMSpacePoolMetaOpen("/dev/vg1", O_RDWR, &h, &op), 0);
        EXPECT_EQ(op.add(&h, lv.c_str(), ("volume " + std::to_string(n)).c_str()), 0);
        VELMSpacePoolMetaClose(&h);
    }
    std::string vgUuid = read_file("/var/lib/fake_lvm/vg/vg1/uuid");
    vgUuid.erase(vgUuid.find_last_not_of('\n') + 1);
    write_space_block(SPACE_TYPE_POOL, "/dev/vg1", "/dev/md2", {"/dev/sda5", "/dev/sdb5"}, "/dev/vg1", vgUuid);
    ASSERT_GE(VELMSpaceMapFileDump(), 1);
}

// An SSD-cache space on md9 (raid1 over sdc1, sdd1) whose block names the
// cached space; the map dumped again. Its UUID (the array's).
inline std::string build_ssd_space(const std::string &cachedUuid) {
    space::tool({"/sbin/mdadm", "-C", "/dev/md9", "-e", "1.2", "-amd", "-R", "-lraid1", "-n2", "-x0", "/dev/sdc1",
                 "/dev/sdd1"});
    write_space_block(SPACE_TYPE_SSD_CACHE, cachedUuid, "/dev/md9", {"/dev/sdc1", "/dev/sdd1"});
    EXPECT_GE(VELMSpaceMapFileDump(), 2);
    char uuid[64] = {};
    EXPECT_EQ(VELMRaidUuidGet("/dev/md9", uuid, sizeof uuid), 1);
    return uuid;
}

// One configuration line of the SSD-cache stand-in's state.
inline std::string config_line(const std::string &name, const std::string &ssdUuid, const std::string &cacheDevice,
                               const std::string &spaceUuid, const std::string &cached, const std::string &reference,
                               int mode, uint64_t size = 1ULL << 30) {
    return "config " + name + " " + ssdUuid + " " + cacheDevice + " " + spaceUuid + " " + cached + " " + reference +
           " " + std::to_string(mode) + " 7 8 9 0 " + std::to_string(size) + " -\n";
}

// The events of the stand-ins and the fake dmsetup, in order, keeping
// those that change a device ("fc" statistics and configuration reads
// left out).
inline std::vector<std::string> layer_events() {
    std::vector<std::string> out;
    for (const auto &line : lines_of("/tmp/layer_events.log")) {
        if (line.rfind("fc ", 0) == 0) {
            std::string verb = line.substr(3, line.find(' ', 3) - 3);
            if (verb == "stat" || verb == "config-get" || verb == "conf-search" || verb == "cache-size" ||
                verb == "count-by-mem")
                continue;
        }
        out.push_back(line);
    }
    return out;
}

inline SpaceInfoOwner spaces_of(const std::string &device) {
    SPACE_INFO *raw = nullptr;
    EXPECT_GE(VELMSpaceInfoGet(device.c_str(), &raw), 1) << device;
    return SpaceInfoOwner(raw);
}

}  // namespace velm::test::vspace
