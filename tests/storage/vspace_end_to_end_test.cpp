// A pool volume from its snapshot origin to its deletion: the origin
// switched on for all volumes, an SSD cache stacked on it, high
// availability put underneath both, and the volume and then its pool
// deleted from the top down; against the fake dmsetup, mdadm and LVM tools
// and the high-availability and SSD-cache stand-ins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vspace_support.h"
#include "velm/core/error.h"
#include "velm/storage/snapshot_origin.h"
#include "velm/storage/space_delete.h"
#include "velm/storage/vspace.h"

using namespace velm::test;
using namespace velm::test::vspace;

namespace {
using Lines = std::vector<std::string>;
}  // namespace

TEST(VirtualSpaceEndToEnd, OriginCacheAndHighAvailabilityFromCreationToDeletion) {
    speed_up_sleeps(0);
    build_pool(1, std::string(kLayerDefaults) + "mem_default_mb=\"1024\"\nmax_cache_gb=\"100\"\n");
    FakeProgram dmsetup = install_dmsetup();
    write_file("/var/lib/fake_dmsetup/regular", "");
    install_ha();
    write_file("/dev/drbd1", "");
    ASSERT_EQ(truncate("/dev/drbd1", 1LL << 40), 0);
    ASSERT_EQ(truncate("/dev/vg1/volume_1", 1LL << 40), 0);  // a 1 TiB volume
    write_file("/proc/meminfo", "MemTotal: 4194304 kB\nMemFree: 1048576 kB\nMemAvailable: 2097152 kB\n"
                                "Buffers: 1048576 kB\nCached: 1048576 kB\n");

    // The origin on every volume: the target, the line and its archive.
    ASSERT_EQ(VELMSnapshotOriginEnableAll(), 0);
    EXPECT_EQ(dm_tables(), Lines{"create vol1-origin: 0 2147483648 snapshot-origin /dev/vg1/volume_1"});
    SpaceInfoOwner volume = spaces_of("/dev/vg1/volume_1");
    char *raw = VELMSpaceUuidGet(volume.get());
    const std::string uuid = raw;
    free(raw);
    const std::string line = uuid + "=\"SPACE:/dev/vg1/volume_1,SNAPSHOT_ORG:/dev/mapper/vol1-origin,REFERENCE:/volume1\"\n";
    EXPECT_EQ(read_file(VSPACE_LAYER_FILE), line);
    EXPECT_EQ(read_file(VSPACE_LAYER_ARCHIVE), line);
    EXPECT_STREQ(volume->szTopDevice, "/dev/mapper/vol1-origin");

    // A 200 GiB SSD space for it, and its cache under the first free name.
    const std::string ssd = build_ssd_space(uuid);
    ASSERT_EQ(truncate("/dev/md9", 200LL << 30), 0);
    install_flashcache("permem 100\n");
    VLIBCSzList *names = VLIBCSzListAlloc(128);
    ASSERT_EQ(VELMSpacePathUnusedGet(SPACE_NAME_SSD, 1, &names), 0);
    const std::string name = VLIBCSzListGet(names, 0);
    VLIBCSzListFree(names);
    EXPECT_EQ(name, "ssd_1");
    install_flashcache(config_line(name, ssd, "/dev/md9", uuid, "/dev/vg1/volume_1", "/volume1", 2, 50ULL << 30) +
                       "permem 100\n");
    volume = spaces_of("/dev/vg1/volume_1");
    char top[128] = {};
    ASSERT_EQ(VELMVirtualSpaceCreate(volume.get(), VSPACE_LAYER_FCACHE, nullptr, top, sizeof top), 0);
    EXPECT_STREQ(top, "/dev/mapper/cachedev_1");

    // High availability underneath: the stack comes down from the top and
    // goes back up on the replication device. The cache made anew is held
    // to max_cache_gb, memory allowing more.
    write_file("/tmp/layer_events.log", "");
    ASSERT_EQ(VELMVirtualSpaceCreate(volume.get(), VSPACE_LAYER_HA, nullptr, top, sizeof top), 0);
    EXPECT_EQ(layer_events(), (Lines{"fc unload /dev/mapper/cachedev_1", "dm remove vol1-origin",
                                     "ha VELMHASpaceCreate /dev/vg1/volume_1", "ha VELMDrbdNameGet -",
                                     "dm create vol1-origin",
                                     "fc config-set ssd_1 " + uuid + " /volume1 /dev/md9 2 1 0-4,0-3",
                                     "fc create /dev/md9 /dev/mapper/vol1-origin 0 0 104857600 2 7 8 9"}));
    EXPECT_EQ(dm_tables().back(), "create vol1-origin: 0 2147483648 snapshot-origin /dev/drbd1");
    EXPECT_EQ(read_file(VSPACE_LAYER_FILE),
              uuid + "=\"SPACE:/dev/vg1/volume_1,HA:/dev/drbd1,SNAPSHOT_ORG:/dev/mapper/vol1-origin,"
                     "FCACHE:/dev/mapper/cachedev_1,REFERENCE:/volume1\"\n");

    // The enumeration sees the cache as the volume's top device.
    volume = spaces_of("/dev/vg1/volume_1");
    EXPECT_STREQ(volume->szTopDevice, "/dev/mapper/cachedev_1");
    EXPECT_STREQ(volume->szOriginDevice, "/dev/mapper/vol1-origin");
    EXPECT_EQ(space_devices(), (Lines{"/dev/vg1/volume_1", "/dev/vg1", "/dev/md9"}));

    // Deleting the volume: layers from the top (the cache destroyed with
    // its SSD space), then its logical volume.
    write_file("/tmp/layer_events.log", "");
    FakeProgram mdadm = space::install_stateful_mdadm();
    ASSERT_EQ(VELMSpaceDelete(volume.get()), 0);
    // With high availability running, each deletion ends by dumping its
    // disk configuration: the SSD space's, then the volume's.
    EXPECT_EQ(layer_events(), (Lines{"fc sysctl 4 0 cache_1 /dev/mapper/vol1-origin", "fc unload /dev/mapper/cachedev_1",
                                     "fc destroy cache_1", "ha VELMHADumpDiskConf null", "fc config-delete 5 - /volume1",
                                     "dm remove vol1-origin", "ha VELMHASpaceDelete -", "ha VELMHADumpDiskConf null"}));
    std::vector<std::vector<std::string>> stops;
    for (const auto &call : mdadm.calls())
        if (call[1] == "-S") stops.push_back(call);
    EXPECT_EQ(stops, (std::vector<std::vector<std::string>>{{"/sbin/mdadm", "-S", "/dev/md9"}}));
    EXPECT_EQ(read_file(VSPACE_LAYER_FILE), "");
    EXPECT_EQ(flashcache_state(), "permem 100\n");
    EXPECT_FALSE(exists("/dev/vg1/volume_1"));
    for (const char *disk : {"/dev/sdc", "/dev/sdd"})
        EXPECT_EQ(space::read_at(disk, space::kBlockOffset, 68), std::string(68, '\0')) << disk;
    EXPECT_EQ(space_devices(), Lines{"/dev/vg1"});

    // Then the pool: its group goes, its array stops, its blocks are cleared.
    ASSERT_EQ(VELMSpaceDeleteByPath("/dev/vg1"), 0);
    stops.clear();
    for (const auto &call : mdadm.calls())
        if (call[1] == "-S") stops.push_back(call);
    EXPECT_EQ(stops.back(), (std::vector<std::string>{"/sbin/mdadm", "-S", "/dev/md2"}));
    for (const char *disk : {"/dev/sda", "/dev/sdb"})
        EXPECT_EQ(space::read_at(disk, space::kBlockOffset, 68), std::string(68, '\0')) << disk;
    EXPECT_FALSE(exists("/var/lib/fake_lvm/vg/vg1"));
    EXPECT_EQ(space_devices(), Lines{});
    EXPECT_EQ(read_file(SPACE_MAPPING_FILE).find("<space "), std::string::npos);
}
