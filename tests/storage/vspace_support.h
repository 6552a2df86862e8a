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
inline void install_flashcache(const std::string &state = "") {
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

// ---- a pool ----

// vg1 on md2 (raid5 over sda5, sdb5, sdc5) with `volumes` volumes of 1 MiB
// ("/dev/vg1/volume_<n>", path "/volume<n>"); the space map dumped.
inline void build_pool(int volumes, const std::string &defaults = "") {
    raid::write_defaults(defaults);
    for (const char *d : {"sda", "sdb", "sdc"}) space::make_disk(d, {5}, 8 << 20);
    space::install_stateful_mdadm();
    space::install_lvm_tools();
    space::tool({"/sbin/mdadm", "-C", "/dev/md2", "-e", "1.2", "-amd", "-R", "-lraid5", "-n3", "-x0", "/dev/sda5",
                 "/dev/sdb5", "/dev/sdc5"});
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
    ASSERT_GE(VELMSpaceMapFileDump(), 1);
}

struct ListFree {
    void operator()(SPACE_INFO *p) const { VELMSpaceInfoFree(p); }
};
using SpaceList = std::unique_ptr<SPACE_INFO, ListFree>;

inline SpaceList spaces_of(const std::string &device) {
    SPACE_INFO *raw = nullptr;
    EXPECT_GE(VELMSpaceInfoGet(device.c_str(), &raw), 1) << device;
    return SpaceList(raw);
}

}  // namespace velm::test::vspace
