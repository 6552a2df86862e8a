// Deleting spaces against the stateful fake tools: a volume inside a pool
// (its logical volume and records only) and a volume standing on its own
// array (the array stopped, its members' blocks cleared), each ending with
// a map without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vspace_support.h"
#include "velm/core/error.h"
#include "velm/storage/space_delete.h"
#include "velm/storage/vspace.h"

using namespace velm::test;
using namespace velm::test::vspace;

namespace {

using Argv = std::vector<std::string>;

// md3 (raid1 over sdc5, sdd5) carrying the volume "/volume2" by itself.
void build_standalone_volume() {
    space::tool({"/sbin/mdadm", "-C", "/dev/md3", "-e", "1.2", "-amd", "-R", "-lraid1", "-n2", "-x0", "/dev/sdc5",
                 "/dev/sdd5"});
    write_space_block(SPACE_TYPE_VOLUME, "/volume2", "/dev/md3", {"/dev/sdc5", "/dev/sdd5"});
    ASSERT_EQ(VELMSpaceMapFileDump(), 2);  // the pool and md3; the pool's volumes are not in the map
}

}  // namespace

TEST(SpaceDelete, AVolumeInsideAPoolTakesOnlyItsLogicalVolumeAndRecords) {
    build_pool(2);
    install_dmsetup();
    FakeProgram lvremove = install_fake("/sbin/lvremove", ". '" + fixture("space/lvm.sh") + "'");
    FakeProgram mdadm = space::install_stateful_mdadm();
    POOL_META_HANDLE h{};
    POOL_META_OPERATOR op{};
    ASSERT_EQ(VELMSpacePoolMetaOpen("/dev/vg1", O_RDWR, &h, &op), 0);
    EXPECT_EQ(op.add(&h, "volume_1_cache_mode", "1"), 0);
    VELMSpacePoolMetaClose(&h);
    {
        SpaceInfoOwner volume = spaces_of("/dev/vg1/volume_1");
        ASSERT_EQ(VELMVirtualSpaceCreate(volume.get(), VSPACE_LAYER_SNAPSHOT_ORG, nullptr, nullptr, 0), 0);
    }
    ASSERT_EQ(VELMSpaceDeleteByPath("/dev/vg1/volume_1"), 0);
    EXPECT_EQ(read_file(VSPACE_LAYER_FILE), "");
    EXPECT_FALSE(exists("/dev/mapper/vol1-origin"));
    ASSERT_EQ(lvremove.calls().size(), 1u);
    EXPECT_EQ(lvremove.calls()[0].back(), "/dev/vg1/volume_1");
    for (const auto &call : mdadm.calls()) EXPECT_EQ(call[1], "-E");  // the pool's array stays
    VLIBCSzHash *meta = VLIBCSzHashAlloc(1024);
    ASSERT_EQ(VELMSpacePoolMetaEnum("/dev/vg1", &meta), 0);
    EXPECT_EQ(VLIBCSzHashGetValue(meta, "volume_1"), nullptr);
    EXPECT_EQ(VLIBCSzHashGetValue(meta, "volume_1_cache_mode"), nullptr);
    EXPECT_STREQ(VLIBCSzHashGetValue(meta, "volume_2"), "volume 2");
    VLIBCSzHashFree(meta);
    EXPECT_EQ(space_devices(), (std::vector<std::string>{"/dev/vg1/volume_2", "/dev/vg1"}));

    // No such space: nothing to do.
    EXPECT_EQ(VELMSpaceDeleteByPath("/dev/vg1/volume_9"), 0);
    EXPECT_EQ(VELMSpaceDeleteByPath(nullptr), -1);
}

TEST(SpaceDelete, AStandaloneVolumeStopsItsArrayAndClearsItsMembersBlocks) {
    speed_up_sleeps(0);
    build_pool(1);
    build_standalone_volume();
    FakeProgram mdadm = space::install_stateful_mdadm();
    for (const char *member : {"/dev/sdc", "/dev/sdd"})
        ASSERT_EQ(space::read_at(member, space::kBlockOffset, 20), "KORVALEN_SUPER_BLOCK") << member;
    ASSERT_EQ(VELMSpaceDeleteByPath("/dev/md3"), 0);
    std::vector<Argv> runs;
    for (const auto &call : mdadm.calls())
        if (call[1] != "-E") runs.emplace_back(call.begin() + 1, call.end());
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs[0], (Argv{"-S", "/dev/md3"}));
    // The blocks are cleared: magic and version zero, nothing left to read.
    VELM_BLOCK *block = VELMSpaceBlockAlloc();
    for (const char *member : {"/dev/sdc", "/dev/sdd"}) {
        EXPECT_EQ(space::read_at(member, space::kBlockOffset, 68), std::string(68, '\0')) << member;
        EXPECT_EQ(VELMSpaceDiskBlockGet(member, block), 0) << member;
    }
    VELMSpaceBlockFree(block);
    EXPECT_EQ(space_devices(), (std::vector<std::string>{"/dev/vg1/volume_1", "/dev/vg1"}));

    // An array that will not stop ends the deletion before the blocks.
    build_standalone_volume();
    write_file("/var/lib/fake_mdadm/fail", "-S /dev/md3\n");
    EXPECT_EQ(VELMSpaceDeleteByPath("/dev/md3"), -1);
    EXPECT_TRUE(syslog_contains("failed to remove /dev/md3"));
    EXPECT_EQ(space::read_at("/dev/sdc", space::kBlockOffset, 20), "KORVALEN_SUPER_BLOCK");
}
