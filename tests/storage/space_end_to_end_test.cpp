// A pool on three disks from creation to the removal of one of its
// volumes, against the stateful fake mdadm and LVM tools.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "space_support.h"
#include "velm/core/error.h"
#include "velm/storage/space.h"
#include "velm/storage/space_block.h"
#include "velm/storage/space_layer.h"

using namespace velm::test;
using namespace velm::test::space;

namespace {

using List = SpaceInfoOwner;

std::vector<std::string> devices(const SPACE_INFO *list) {
    std::vector<std::string> out;
    for (; list; list = list->pNext) out.emplace_back(list->szDevice);
    return out;
}

// The push takes the address of the pointer so that it can replace it, which is why the loop hands
// over the local each time. The caller owns the result and releases it with VLIBCSzListFree.
VLIBCSzList *list_of(std::initializer_list<const char *> items) {
    VLIBCSzList *list = VLIBCSzListAlloc(128);
    for (const char *i : items) VLIBCSzListPush(&list, i);
    return list;
}

}  // namespace

TEST(SpaceEndToEnd, PoolFromCreationToVolumeRemoval) {
    raid::write_defaults();
    for (const char *d : {"sda", "sdb", "sdc"}) make_disk(d, {5, 6});
    install_stateful_mdadm();
    install_lvm_tools();
    // md2 spans all three disks, while md3 mirrors only sda6 and sdb6, so sdc6 stays out of the
    // pool.
    tool({"/sbin/mdadm", "-C", "/dev/md2", "-e", "1.2", "-amd", "-R", "-lraid5", "-n3", "-x0", "/dev/sda5",
          "/dev/sdb5", "/dev/sdc5"});
    tool({"/sbin/mdadm", "-C", "/dev/md3", "-e", "1.2", "-amd", "-R", "-lraid1", "-n2", "-x0", "/dev/sda6", "/dev/sdb6"});
    // The layers are built bottom up: an array has to exist before it becomes a physical volume,
    // and both physical volumes before the group that takes them in.
    for (const char *md : {"/dev/md2", "/dev/md3"}) tool({"/sbin/pvcreate", "-ff", "-y", md});
    tool({"/sbin/vgcreate", "vg1", "/dev/md2", "/dev/md3"});
    // This is a logical volume like the three below, yet the listing further down is expected to
    // hold no record for it.
    tool({"/sbin/lvcreate", "-n", "velm_vg_reserved_area", "-L", "64K", "vg1"});
    tool({"/sbin/lvcreate", "-n", "volume_1", "-L", "1M", "vg1"});
    tool({"/sbin/lvcreate", "-n", "volume_2", "-L", "512K", "vg1"});
    tool({"/sbin/lvcreate", "-n", "iscsi_0", "-L", "256K", "vg1"});

    // The pool's store, as the creating program leaves it, filled through
    // the store's own operators.
    write_pool_store("/dev/vg1", pool_store_bytes(0, {}));
    for (auto [key, value] : {std::pair{"volume_1", "documents"}, std::pair{"volume_2", "media"},
                              std::pair{"iscsi_0", "iqn.2000-01.com.example:lun0"}}) {
        // Each entry goes through a freshly opened handle that is closed before the next round, so
        // the records have to last in the store itself. A volume's value comes back as its
        // description in the meta file, the LUN's as the path in its record.
        POOL_META_HANDLE h{};
        POOL_META_OPERATOR op{};
        ASSERT_EQ(VELMSpacePoolMetaOpen("/dev/vg1", O_RDWR, &h, &op), 0);
        EXPECT_EQ(op.add(&h, key, value), 0);
        VELMSpacePoolMetaClose(&h);
    }

    // The space block from the creation request, on every member disk.
    VELM_BLOCK *block = VELMSpaceBlockAlloc();
    SPACE_BLOCK_INIT init{};
    init.mode = SPACE_BLOCK_INIT_CREATE;
    init.type = SPACE_TYPE_POOL;
    strcpy(init.szReference, "/dev/vg1");
    strcpy(init.szReuseSpaceId, "reuse_1");
    strcpy(init.szDesc, "first pool");
    init.cacheMode = 3;
    init.hasLvm = 1;
    strcpy(init.szVgPath, "/dev/vg1");
    strcpy(init.szVgUuid, "vguuid-1");
    init.pvCount = 2;
    init.pRaidPaths = list_of({"/dev/md2", "/dev/md3"});
    // The block initialisation and the write to the disks both use this list, so it is freed only
    // after the second call. It names the members of md2; those of md3 lie on the same disks.
    init.pDisks = list_of({"/dev/sda5", "/dev/sdb5", "/dev/sdc5"});
    ASSERT_EQ(VELMSpaceBlockInit(&init, block), 0);
    EXPECT_EQ(block->pRaidUuids->nItem, 2);
    ASSERT_EQ(VELMSpaceDiskBlockSet(init.pDisks, block), 0);
    VLIBCSzListFree(init.pRaidPaths);
    VLIBCSzListFree(init.pDisks);
    VELMSpaceBlockFree(block);

    // The map, its history copy and the meta file.
    ASSERT_EQ(VELMSpaceMapFileDump(), 1);
    EXPECT_TRUE(exists("/tmp/space/space_mapping.xml"));
    // The volume descriptions come from the pool store, the pool's description and reuse
    // identifier from the space block. The LUN gets no section.
    EXPECT_EQ(read_file("/tmp/space/space_meta.status"),
              "[/dev/vg1/volume_1]\n\t desc=\"documents\"\n\t reuse_space_id=\"\"\n"
              "[/dev/vg1/volume_2]\n\t desc=\"media\"\n\t reuse_space_id=\"\"\n"
              "[/dev/vg1]\n\t desc=\"first pool\"\n\t reuse_space_id=\"reuse_1\"\n");

    // Building files: a dead builder's goes, a live volume creation is
    // listed last.
    write_building_file(4000001, 1, {{"space_type", "1"}, {"build_task", "1"}, {"path", "/volume9"}});
    write_building_file(getpid(), 1,
                        {{"space_type", "1"}, {"device_type", "1"}, {"build_task", "1"}, {"step", "8"},
                         {"path", "/volume3"}, {"pool_path", "/dev/vg1"}, {"building_devices", "/dev/vg1/volume_3"}});
    SPACE_INFO *raw = nullptr;
    // Two volumes, the LUN, the pool and the volume being created make five. The last one has an
    // empty szDevice.
    ASSERT_EQ(VELMSpaceInfoEnum(nullptr, &raw), 5);
    List list(raw);
    EXPECT_FALSE(exists("/tmp/space/space_building_4000001_1"));
    EXPECT_EQ(devices(raw), (std::vector<std::string>{"/dev/vg1/volume_1", "/dev/vg1/volume_2", "/dev/vg1/iscsi_0",
                                                      "/dev/vg1", ""}));
    // The asserted count of five is what allows four steps along pNext. These pointers borrow from
    // the list and end with its reset.
    const SPACE_INFO *v1 = raw, *v2 = v1->pNext, *lun = v2->pNext, *pool = lun->pNext, *building = pool->pNext;
    EXPECT_STREQ(v1->szPath, "/volume1");
    EXPECT_EQ(v1->size, 1u << 20);
    EXPECT_STREQ(lun->szPath, "iqn.2000-01.com.example:lun0");
    EXPECT_EQ(lun->type, SPACE_TYPE_ISCSI);
    EXPECT_EQ(pool->type, SPACE_TYPE_POOL);
    // The RAID5 array of three 1 MiB partitions gives 2 MiB and the mirror 1 MiB, together 3 MiB.
    // Either array survives the loss of one disk, hence the redundancy of 1.
    EXPECT_EQ(pool->size, 3u << 20);
    EXPECT_EQ(pool->deviceKind, SPACE_DEVICE_HYBRID);
    EXPECT_EQ(pool->redundancy, 1);
    EXPECT_EQ(v1->deviceKind, SPACE_DEVICE_HYBRID);
    EXPECT_EQ(v1->pVg, lun->pVg);
    EXPECT_EQ(v1->pRaidList, v2->pRaidList);
    EXPECT_NE(v1->pVg, pool->pVg);
    // The two volumes and the LUN hold one group copy between them; the pool's record has its own
    // and does not count here.
    EXPECT_EQ(v1->pVg->refCount, 3u);
    EXPECT_STREQ(building->szPath, "/volume3");
    EXPECT_EQ(building->status.state, SPACE_STATE_BUILDING);
    EXPECT_EQ(building->status.done, 1u);

    // A snapshot origin stacked on volume_1 becomes its top device, and
    // the origin device finds the volume.
    char *uuid = VELMSpaceUuidGet(v1);
    ASSERT_NE(uuid, nullptr);
    write_file(VSPACE_LAYER_FILE, layer_line(uuid, {{"SPACE", "/dev/vg1/volume_1"},
                                                    {"SNAPSHOT_ORG", "/dev/mapper/origin_volume_1"},
                                                    {"REFERENCE", "/volume1"}}));
    free(uuid);
    list.reset();
    raw = nullptr;
    ASSERT_EQ(VELMSpaceInfoGet("/dev/mapper/origin_volume_1", &raw), 1);
    list.reset(raw);
    // Looking up the stacked device still yields the record under its logical volume's name; only
    // the top and origin fields carry the mapper device.
    EXPECT_EQ(devices(raw), std::vector<std::string>{"/dev/vg1/volume_1"});
    EXPECT_STREQ(raw->szTopDevice, "/dev/mapper/origin_volume_1");
    EXPECT_STREQ(raw->szOriginDevice, "/dev/mapper/origin_volume_1");

    // Removing volume_2 takes its logical volume and its record, nothing else.
    ASSERT_EQ(VELMSpacePoolLvDelete("/dev/vg1", "volume_2"), 0);
    EXPECT_EQ(pool_store("/dev/vg1"), (std::map<std::string, std::string>{{"volume_1", "documents"},
                                                           {"iscsi_0", "iqn.2000-01.com.example:lun0"}}));
    // The listing works from the map, so the map is written again first; the old one would still
    // name volume_2.
    ASSERT_EQ(VELMSpaceMapFileDump(), 1);
    list.reset();
    raw = nullptr;
    int32_t mask = SPACE_TYPE_VOLUME | SPACE_TYPE_ISCSI | SPACE_TYPE_POOL;
    // The mask joins the type bits 1, 2 and 4. The group path also matches the pool itself, but
    // not the volume still being created, so three records remain although the building file is
    // still there.
    SPACE_FILTER filter{};
    filter.pTypeMask = &mask;
    filter.szVgPath = const_cast<char *>("/dev/vg1");
    ASSERT_EQ(VELMSpaceInfoEnum(&filter, &raw), 3);
    list.reset(raw);
    EXPECT_EQ(devices(raw), (std::vector<std::string>{"/dev/vg1/volume_1", "/dev/vg1/iscsi_0", "/dev/vg1"}));
    EXPECT_FALSE(exists("/dev/vg1/volume_2"));
    EXPECT_TRUE(exists("/dev/mapper/vg1-volume_1"));
}
