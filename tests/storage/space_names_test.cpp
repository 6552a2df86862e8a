/*
 * Lays out files in a sandbox (arrays, the space map, building files, a pool store) and asks the
 * library which names are free, what reference a device path gives, and how a pool's logical
 * volume is named. Results depend on what those files say at the time of the call, so each test
 * writes its state first and then calls. A case table usually drives the checks, and failures are
 * judged by return value, error code and log text together.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "space_support.h"
#include "velm/core/error.h"
#include "velm/storage/space.h"
#include "velm/storage/space_block.h"

using namespace velm::test;
using namespace velm::test::space;

namespace {

// The list goes in by address, so the pointer read and freed afterwards is the one the call left
// behind. The names are copied into strings first because freeing the list ends the life of its
// own.
std::vector<std::string> unused(int kind, int count) {
    VLIBCSzList *list = VLIBCSzListAlloc(128);
    EXPECT_EQ(VELMSpacePathUnusedGet(kind, count, &list), 0);
    std::vector<std::string> out;
    for (int i = 0; i < list->nItem; ++i) out.emplace_back(VLIBCSzListGet(list, i));
    VLIBCSzListFree(list);
    return out;
}

// One raid1 member out of one, so a single in_sync partition makes each array complete.
const char *kRaid1 = "level=1\nraid_disks=1\nactive_disks=1\n";

}  // namespace

TEST(SpaceNames, FirstFreeNamesOfEachKind) {
    raid::write_defaults();
    // Running md2 and md3; a building file of another process (init, pid 1)
    // names md4; one of this process names md6 and blocks nothing.
    raid::make_array(2, kRaid1, {{"sda5", "in_sync", "0"}});
    raid::make_array(3, kRaid1, {{"sdb5", "in_sync", "0"}});
    // No array md4 is made: only this file keeps the name from being given out, which is why the
    // free md names below begin at md5.
    write_building_file(1, 1, {{"space_type", "1"}, {"building_devices", "/dev/md4"}});
    write_building_file(getpid(), 2, {{"space_type", "1"}, {"building_devices", "/dev/md6"}});
    // Volumes /volume1 and /volume3; vg1 a pool, vg2 a leftover mapper
    // device, vg3 a directory.
    raid::make_array(7, kRaid1, {{"sdc5", "in_sync", "0"}});
    // The two volumes and vg1 are taken through the map alone; vg2 and vg3 below are absent from
    // it and must be found under /dev.
    write_map({space_xml("/dev/md2", "/volume1", raid_xml("/dev/md2"), "<volume path=\"/volume1\" dev_path=\"/dev/md2\"></volume>"),
               space_xml("/dev/md3", "/volume3", raid_xml("/dev/md3"), "<volume path=\"/volume3\" dev_path=\"/dev/md3\"></volume>"),
               space_xml("/dev/vg1", "@storage_pool", lvm_xml("/dev/vg1", "u1", 1, {raid_xml("/dev/md7")}))});
    write_file("/dev/mapper/vg2-volume_1", "");
    make_dir("/dev/vg3");
    write_file("/tmp/space/space_meta.status",
               "[/dev/md2]\n\t desc=\"\"\n\t reuse_space_id=\"reuse_1\"\n[/dev/md3]\n\t desc=\"\"\n\t reuse_space_id=\"reuse_3\"\n");
    // Gaps are filled from the lowest number up: with volumes 1 and 3 taken, two names are 2 and
    // 4, and with vg1 to vg3 taken they are vg4 and vg5. Large groups count from 1000 instead. A
    // count of 0 succeeds with an empty list.
    struct Case {
        int kind, count;
        std::vector<std::string> names;
    } cases[] = {
        {SPACE_NAME_VOLUME, 2, {"/volume2", "/volume4"}},
        {SPACE_NAME_MD, 1, {"/dev/md5"}},
        {SPACE_NAME_MD, 2, {"/dev/md5", "/dev/md6"}},
        {SPACE_NAME_VG, 2, {"/dev/vg4", "/dev/vg5"}},
        {SPACE_NAME_VG_LARGE, 1, {"/dev/vg1000"}},
        {SPACE_NAME_REUSE, 2, {"reuse_2", "reuse_4"}},
        {SPACE_NAME_VOLUME, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(unused(c.kind, c.count), c.names);
    }
    // An unknown kind is an error, while a negative count is logged but still returns 0, so the
    // return value alone does not reveal it.
    VLIBCSzList *list = VLIBCSzListAlloc(128);
    EXPECT_EQ(VELMSpacePathUnusedGet(7, 1, &list), -1);
    EXPECT_TRUE(syslog_contains("Bad parameters: type=7"));
    EXPECT_EQ(VELMSpacePathUnusedGet(SPACE_NAME_MD, -1, &list), 0);
    EXPECT_TRUE(syslog_contains("Bad parameters, pathCount: -1"));
    VLIBCSzListFree(list);
}

TEST(SpaceNames, BlockReferenceFromADevicePath) {
    // The number in the reference depends on the kind of device: md3 gives volume 2, md102 gives
    // X2, vg7 keeps its 7, and vg1000 gives volume 1. A plain disk succeeds without a reference; a
    // name with trailing text or no number fails.
    struct Case {
        const char *path;
        int rc;
        const char *reference;
    } cases[] = {
        {"/dev/md3", 0, "/volume2"},   {"/dev/md102", 0, "/volumeX2"}, {"/dev/vg1000", 0, "/volume1"},
        {"/dev/vg7", 0, "/volume7"},   {"/dev/sdb", 0, "kept"},        {"/dev/vgx", -1, "kept"},
        {"/dev/md3p1", -1, "kept"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        VELM_BLOCK *b = VELMSpaceBlockAlloc();
        // A known text shows whether the call wrote the reference or left it alone, on failure as
        // well as for /dev/sdb.
        strcpy(b->szReference, "kept");
        SPACE_BLOCK_INIT init{};
        init.mode = SPACE_BLOCK_INIT_PATH;
        init.szPath = const_cast<char *>(c.path);
        EXPECT_EQ(VELMSpaceBlockInit(&init, b), c.rc);
        EXPECT_STREQ(b->szReference, c.reference);
        if (c.rc == 0) {
            EXPECT_STREQ(b->szMagic, VELM_BLOCK_MAGIC);
            EXPECT_EQ(b->version, 5u);
            EXPECT_EQ(b->type, 1u);
        }
        VELMSpaceBlockFree(b);
    }
}

TEST(SpaceNames, NewLunNamesSkipThoseInUse) {
    raid::write_defaults();
    raid::make_array(2, kRaid1, {{"sda5", "in_sync", "0"}});
    // Numbers 0 to 2 are in use only in the map, and iscsi_7 is known only to the store written
    // next, so both sources have to be consulted.
    write_map({space_xml("/dev/vg1", "@storage_pool", lvm_xml("/dev/vg1", "u1", 1, {raid_xml("/dev/md2")}),
                         "<iscsitrgs><iscsitrg path=\"t0\" dev_path=\"/dev/vg1/iscsi_0\"></iscsitrg>"
                         "<iscsitrg path=\"t1\" dev_path=\"/dev/vg1/iscsi_1\"></iscsitrg>"
                         "<iscsitrg path=\"t2\" dev_path=\"/dev/vg1/iscsi_2\"></iscsitrg></iscsitrgs>")});
    write_pool_store("/dev/vg1", pool_store_bytes(1, {{"iscsi_7", "iqn.known"}}));
    // A target already in the store keeps its name whatever is preferred. A new one takes the
    // preferred name, and an empty preference counts as none: 0, 1 and 2 are taken, so it becomes
    // iscsi_3.
    struct Case {
        const char *path, *preferred, *name;
    } cases[] = {
        {"/volume3", nullptr, "volume_3"},
        {"lv", nullptr, "lv"},
        {"iqn.known", "ignored", "iscsi_7"},
        {"iqn.new", "iscsi_9", "iscsi_9"},
        {"iqn.new", "", "iscsi_3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        POOL_LV_NAME_REQUEST req{c.path, "/dev/vg1", c.preferred};
        char buf[128] = {};
        ASSERT_EQ(VELMSpacePoolLvNameGet(&req, buf, sizeof buf), 0);
        EXPECT_STREQ(buf, c.name);
    }
    // The name parses back to the path it was made from.
    LVM_LV_INFO lv{};
    strcpy(lv.szName, "volume_3");
    // No block is given: volume_3 carries its number in its own name, so the path can be built
    // without one.
    POOL_LV_CONTEXT ctx{nullptr, &lv, "/dev/vg1"};
    char path[64] = {};
    int type = 0;
    ASSERT_EQ(VELMSpacePoolLvNameParse(&ctx, path, sizeof path, &type), 0);
    EXPECT_STREQ(path, "/volume3");
    POOL_LV_NAME_REQUEST noPool{"iqn.x", nullptr, nullptr};
    char buf[16];
    EXPECT_EQ(VELMSpacePoolLvNameGet(&noPool, buf, sizeof buf), -1);
}

// The building files name md devices in use: read only from a folder that
// root alone may write, as the enumeration reads them; another user's folder
// could otherwise hide a device in use or claim every one.
TEST(SpaceNames, BuildingFilesCountOnlyFromRootsOwnFolder) {
    raid::write_defaults();
    make_dir("/tmp/space", 0777);
    write_building_file(1, 1, {{"space_type", "1"}, {"building_devices", "/dev/md2"}});
    VLIBCSzList *list = VLIBCSzListAlloc(128);
    // Cleared first, so the access error read below can only come from this call.
    VLIBCErrSetCode(0);
    EXPECT_EQ(VELMSpacePathUnusedGet(SPACE_NAME_MD, 1, &list), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_ACCESS);
    EXPECT_EQ(list->nItem, 0);
    VLIBCSzListFree(list);
    EXPECT_TRUE(syslog_contains("refusing /tmp/space: not a folder that root alone may write"));
    // Only the mode changes. The same building file now counts, md2 is taken, and the first free
    // name becomes md3.
    chmod("/tmp/space", 0755);
    EXPECT_EQ(unused(SPACE_NAME_MD, 1), std::vector<std::string>{"/dev/md3"});
}
