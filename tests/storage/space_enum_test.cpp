/*
 * Checks how spaces are listed, filtered, given a state and identified. For the listing, helpers
 * describe a machine on disk: array descriptions, sized files that play block devices, and a space
 * map, joined in some tests by a layer file or building files. The enumeration has to merge these
 * sources into one chain of records. Owner objects hold the returned chains, while vectors of
 * borrowed pointers or copied names make them easy to compare. Expected results are mostly matched
 * by position, so the order of entries in the map matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "space_support.h"
#include "velm/core/error.h"
#include "velm/storage/space.h"
#include "velm/storage/space_layer.h"

using namespace velm::test;
using namespace velm::test::space;

// Filters are written with designated fields; the rest stay null.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using List = SpaceInfoOwner;

// The pointers are borrowed from the list and stay valid only as long as the owner does. An empty
// list gives an empty vector.
std::vector<const SPACE_INFO *> items(const List &list) {
    std::vector<const SPACE_INFO *> out;
    for (const SPACE_INFO *s = list.get(); s; s = s->pNext) out.push_back(s);
    return out;
}

// The output pointer starts as null because the enumeration rejects any other value. A wrong count
// is recorded without ending the test, and the caller gets the owner either way, so tests that
// index into the result need a size they can rely on.
List enumerate(const SPACE_FILTER *filter, int expected) {
    SPACE_INFO *raw = nullptr;
    EXPECT_EQ(VELMSpaceInfoEnum(filter, &raw), expected);
    return List(raw);
}

std::vector<std::string> devices(const List &list) {
    std::vector<std::string> out;
    for (const SPACE_INFO *s : items(list)) out.emplace_back(s->szDevice);
    return out;
}

const char *kRaid1 = "level=1\nraid_disks=2\nactive_disks=2\nworking_disks=2\n";

// Port masks of an eight-bay model: sda to sdh internal.
void eight_bays() {
    // One bit stands for one disk, starting with sda at bit 0. 0xff therefore covers bits 0 to 7,
    // with sdh as the last, and 0xf00 gives bits 8 to 11 to USB.
    write_file("/etc.defaults/velminfo.conf",
               "supportraid=\"yes\"\ninternalportcfg=\"0xff\"\nesataportcfg=\"0x0\"\nusbportcfg=\"0xf00\"\n"
               "cacheportcfg=\"0x0\"\n");
    raid::install_get_key_value();
}

// The file is created empty and then stretched to the wanted length without writing data, so its
// length alone is the size that the listing should report.
void sized(const std::string &path, off_t bytes) {
    write_file(path, "");
    truncate(path.c_str(), bytes);
}

// A pool vg1 over md2 (sda3, sdb3) and md3 (sdc3, sdd3) with two volumes and
// a LUN, and a volume on md4 (sdd5) standing alone.
void pool_appliance() {
    eight_bays();
    raid::make_array(2, kRaid1, {{"sda3", "in_sync", "0"}, {"sdb3", "in_sync", "1"}});
    raid::make_array(3, kRaid1, {{"sdc3", "in_sync", "0"}, {"sdd3", "in_sync", "1"}});
    // Two slots but a single active member make md4 degraded from the start, which the status
    // tests below depend on.
    raid::make_array(4, "level=1\nraid_disks=2\nactive_disks=1\nworking_disks=1\n", {{"sdd5", "in_sync", "0"}});
    sized("/dev/mapper/vg1-volume_1", 3 << 20);
    sized("/dev/mapper/vg1-volume_2", 2 << 20);
    sized("/dev/mapper/vg1-iscsi_0", 1 << 20);
    // The pool entry carries its volumes and its LUN inside, so one map entry leads to four
    // records; md4 leads to one. The path "@storage_pool" marks the entry as a pool, and its 8 MiB
    // size is stated in the map, unlike the sizes of the logical volumes, which come from the
    // files above. The identifier given to md4 is the key by which a layer line finds it.
    write_map({space_xml("/dev/vg1", "@storage_pool",
                         lvm_xml("/dev/vg1", "vg-uuid-1", 8 << 20, {raid_xml("/dev/md2"), raid_xml("/dev/md3")}),
                         "<volumes><volume path=\"/volume1\" dev_path=\"/dev/vg1/volume_1\"></volume>"
                         "<volume path=\"/volume2\" dev_path=\"/dev/vg1/volume_2\"></volume></volumes>"
                         "<iscsitrgs><iscsitrg path=\"iqn.t0\" dev_path=\"/dev/vg1/iscsi_0\"></iscsitrg></iscsitrgs>"),
               space_xml("/dev/md4", "/volume3", raid_xml("/dev/md4", "md4-uuid"),
                         "<volume path=\"/volume3\" dev_path=\"/dev/md4\"></volume>")});
}

}  // namespace

TEST(SpaceEnum, NothingOnDiskGivesNoSpaces) {
    raid::write_defaults();
    SPACE_INFO *list = nullptr;
    EXPECT_EQ(VELMSpaceInfoEnum(nullptr, &list), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(VELMSpaceInfoEnumByType(SPACE_TYPE_VOLUME, &list), 0);
    EXPECT_EQ(VELMSpaceInfoGet("/dev/md2", &list), 0);
    // A pointer that already refers to a record must be rejected instead of overwritten. The
    // record lives on the stack, so this test keeps to a raw pointer and never hands it to an
    // owner, which would try to free it.
    SPACE_INFO one{};
    list = &one;
    EXPECT_EQ(VELMSpaceInfoEnum(nullptr, &list), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

// Any user may create "/tmp/space" before root does and fill it with a map,
// meta file or building files of their own: such a folder or file is
// refused, never read.
TEST(SpaceEnum, MapOrFolderThatOthersMayWriteIsRefused) {
    // Map and meta file are read by separate calls, hence two expectations: a fault in the folder
    // blocks both, a fault in one file blocks only that file's reader. The plant functions are
    // lambdas without captures, and an ASSERT that fails inside one leaves just the lambda, not
    // the test. Changing the owner to another user needs the test to run as root.
    struct Case {
        const char *what;
        void (*plant)();
        bool map_refused, meta_refused;
    } cases[] = {
        {"folder of another user", [] { ASSERT_EQ(chown("/tmp/space", 65534, 65534), 0); }, true, true},
        {"folder others may write", [] { ASSERT_EQ(chmod("/tmp/space", 01777), 0); }, true, true},
        {"map of another user", [] { ASSERT_EQ(chown("/tmp/space/space_mapping.xml", 65534, 65534), 0); }, true,
         false},
        {"map others may write", [] { ASSERT_EQ(chmod("/tmp/space/space_mapping.xml", 0666), 0); }, true, false},
        {"map is a link",
         [] {
             // The link target is relative and resolves inside the same folder, so it leads to the
             // very map that was accepted before. Only the link itself can be the ground for
             // refusal.
             ASSERT_EQ(rename("/tmp/space/space_mapping.xml", "/tmp/space/real.xml"), 0);
             ASSERT_EQ(symlink("real.xml", "/tmp/space/space_mapping.xml"), 0);
         },
         true, false},
        {"folder is a link",
         [] {
             // The real folder keeps its owner, mode and contents under the new name, so here too
             // nothing but the link differs.
             ASSERT_EQ(rename("/tmp/space", "/tmp/real_space"), 0);
             ASSERT_EQ(symlink("real_space", "/tmp/space"), 0);
         },
         true, true},
        {"meta file others may write", [] { ASSERT_EQ(chmod("/tmp/space/space_meta.status", 0664), 0); }, false,
         true},
    };
    pool_appliance();
    // The map text is kept so that each round can restore it after the previous one has changed
    // owner, mode or location.
    const std::string map = read_file("/tmp/space/space_mapping.xml");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        remove_path("/tmp/space");
        // When the folder has been turned into a link, removing the link leaves the moved folder
        // behind, so both names are cleared.
        remove_path("/tmp/real_space");
        make_dir("/tmp/space");
        write_file("/tmp/space/space_mapping.xml", map);
        write_file("/tmp/space/space_meta.status", "[/dev/vg1]\n\t desc=\"mine\"\n\t reuse_space_id=\"\"\n");
        // Both readers must succeed before the fault is planted. Otherwise a refusal afterwards
        // could stem from the setup and not from the planted change.
        enumerate(nullptr, 5);  // as root left them: read
        SPACE_META *meta = nullptr;
        EXPECT_EQ(VELMSpaceMetaEnum(nullptr, &meta), 1);
        VELMSpaceMetaFree(meta);
        meta = nullptr;

        c.plant();
        // With only the meta file refused, the listing still returns all five records. With mode
        // 0664 on that file, for example, the map gives 5 and the meta call -1.
        enumerate(nullptr, c.map_refused ? -1 : 5);
        if (c.map_refused) {
            // The error code is read before the meta call below can set a new one.
            EXPECT_EQ(VLIBCErrGet(), VELMERR_ACCESS);
        }
        EXPECT_EQ(VELMSpaceMetaEnum(nullptr, &meta), c.meta_refused ? -1 : 1);
        if (c.meta_refused) {
            EXPECT_EQ(VLIBCErrGet(), VELMERR_ACCESS);
        }
        VELMSpaceMetaFree(meta);
    }
}

TEST(SpaceEnum, PoolGivesOneRecordPerLogicalVolumeSharingOneCopy) {
    pool_appliance();
    List list = enumerate(nullptr, 5);
    EXPECT_EQ(devices(list), (std::vector<std::string>{"/dev/vg1/volume_1", "/dev/vg1/volume_2", "/dev/vg1/iscsi_0",
                                                       "/dev/vg1", "/dev/md4"}));
    auto s = items(list);
    // The rows stand in listing order: logical volumes first, then their pool, then md4. Types are
    // written as plain numbers, 1 for a volume, 2 for a LUN and 4 for a pool. Volumes inside the
    // pool refer to the pool's device, whereas the pool and md4 refer to themselves.
    struct Want {
        int type;
        const char *path, *reference;
        uint64_t size;
    } want[] = {{1, "/volume1", "/dev/vg1", 3 << 20}, {1, "/volume2", "/dev/vg1", 2 << 20},
                {2, "iqn.t0", "/dev/vg1", 1 << 20},   {4, "/dev/vg1", "/dev/vg1", 8 << 20},
                {1, "/volume3", "/dev/md4", 1 << 20}};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(s[i]->szDevice);
        EXPECT_EQ(s[i]->type, want[i].type);
        EXPECT_STREQ(s[i]->szPath, want[i].path);
        EXPECT_STREQ(s[i]->szReference, want[i].reference);
        EXPECT_EQ(s[i]->size, want[i].size);
        EXPECT_EQ(s[i]->status.state, SPACE_STATE_IDLE);
        EXPECT_EQ(s[i]->status.task, SPACE_TASK_NONE);
        EXPECT_EQ(s[i]->containerType, SPACE_CONTAINER_INTERNAL);
    }
    // Over several arrays, one with members on third partitions.
    EXPECT_EQ(s[0]->deviceKind, SPACE_DEVICE_MULTI);
    EXPECT_EQ(s[2]->deviceKind, SPACE_DEVICE_MULTI);
    EXPECT_EQ(s[4]->deviceKind, SPACE_DEVICE_NORMAL);
    // One copy of the group and of the array list for the three volumes.
    EXPECT_EQ(s[0]->pVg, s[1]->pVg);
    EXPECT_EQ(s[0]->pVg, s[2]->pVg);
    EXPECT_NE(s[0]->pVg, s[3]->pVg);
    // The count covers the records that share the copy, so two volumes and one LUN give 3. The
    // pool's record points to a separate copy and adds nothing.
    EXPECT_EQ(s[0]->pVg->refCount, 3u);
    EXPECT_EQ(s[0]->pRaidList, s[2]->pRaidList);
    EXPECT_NE(s[0]->pRaidList, s[3]->pRaidList);
    EXPECT_EQ(s[0]->pRaidList->refCount, 3);
    // md4 misses a member: degraded, yet not busy.
    EXPECT_EQ(s[4]->status.flags, SPACE_FLAG_DEGRADED);
    EXPECT_EQ(VELMSpaceIsBusy(s[4]), 0);
    // A null space counts as busy, so a caller that asks first gets no go-ahead for it.
    EXPECT_EQ(VELMSpaceIsBusy(nullptr), 1);
}

TEST(SpaceEnum, FiltersSelectByPathReferenceDiskAndLayerDevice) {
    pool_appliance();
    // The line is keyed by the identifier that the map gives md4; with another key the layer
    // device would not lead to this space.
    write_file(VSPACE_LAYER_FILE, layer_line("md4-uuid", {{"SPACE", "/dev/md4"}, {"FCACHE", "/dev/mapper/cachedev_0"},
                                                          {"REFERENCE", "/volume3"}}));
    struct Case {
        const char *what;
        SPACE_FILTER filter;
        std::vector<std::string> devices;
    };
    // The filter holds pointers to these numbers, since a null pointer means that the field does
    // not restrict the result. The variables must therefore live as long as the cases.
    int32_t pools = SPACE_TYPE_POOL, idle = SPACE_STATE_IDLE;
    // Fields set together must all match: the group identifier alone would fit the whole pool, and
    // the type mask narrows it to /dev/vg1. The reference filter leaves out the pool although its
    // own record carries the same reference. sdd holds members of md3 and md4 and so selects all
    // five records, while sda belongs only to md2 and leaves out /dev/md4.
    Case cases[] = {
        {"path of a volume", {.szPath = const_cast<char *>("/volume2")}, {"/dev/vg1/volume_2"}},
        {"a path never names a pool", {.szPath = const_cast<char *>("/dev/vg1")}, {}},
        {"reference",
         {.szReference = const_cast<char *>("/dev/vg1")},
         {"/dev/vg1/volume_1", "/dev/vg1/volume_2", "/dev/vg1/iscsi_0"}},
        {"disk", {.szDisk = const_cast<char *>("/dev/sdd")},
         {"/dev/vg1/volume_1", "/dev/vg1/volume_2", "/dev/vg1/iscsi_0", "/dev/vg1", "/dev/md4"}},
        {"disk of one array", {.szDisk = const_cast<char *>("/dev/sda")},
         {"/dev/vg1/volume_1", "/dev/vg1/volume_2", "/dev/vg1/iscsi_0", "/dev/vg1"}},
        {"type", {.pTypeMask = &pools}, {"/dev/vg1"}},
        {"array", {.szRaidPath = const_cast<char *>("/dev/md4")}, {"/dev/md4"}},
        {"array of the pool",
         {.szRaidPath = const_cast<char *>("/dev/md3")},
         {"/dev/vg1/volume_1", "/dev/vg1/volume_2", "/dev/vg1/iscsi_0", "/dev/vg1"}},
        {"group uuid and state",
         {.szVgUuid = const_cast<char *>("vg-uuid-1"), .pState = &idle, .pTypeMask = &pools},
         {"/dev/vg1"}},
        {"a layer device maps to its space", {.szDevice = const_cast<char *>("/dev/mapper/cachedev_0")}, {"/dev/md4"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The expected count comes from the row's device list, so a row with no devices also
        // checks that finding nothing returns 0 and not an error.
        List list = enumerate(&c.filter, static_cast<int>(c.devices.size()));
        EXPECT_EQ(devices(list), c.devices);
    }
    SPACE_INFO *raw = nullptr;
    ASSERT_EQ(VELMSpaceInfoGet("/dev/mapper/cachedev_0", &raw), 1);
    List found(raw);
    // The cache device is the topmost layer in the line. With no SNAPSHOT_ORG entry there, the
    // origin stays empty.
    EXPECT_STREQ(found->szTopDevice, "/dev/mapper/cachedev_0");
    EXPECT_STREQ(found->szOriginDevice, "");
}

TEST(SpaceEnum, DeviceKindAndRedundancy) {
    eight_bays();
    // Builds a volume that has a group to itself: its reference is the logical volume and not the
    // group, which sets it apart from a volume in a pool. For group /dev/vg1 and number 1 it
    // yields /dev/vg1/lv at /volume1.
    auto volume = [](const std::string &vg, int n, const std::vector<std::string> &raids) {
        return space_xml(vg + "/lv", "/volume" + std::to_string(n), lvm_xml(vg, "u" + std::to_string(n), 1, raids),
                         "<volumes><volume path=\"/volume" + std::to_string(n) + "\" dev_path=\"" + vg +
                             "/lv\"></volume></volumes>");
    };
    raid::make_array(2, "level=5\nraid_disks=3\nactive_disks=3\n",
                     {{"sda5", "in_sync", "0"}, {"sdb5", "in_sync", "1"}, {"sdc5", "in_sync", "2"}});
    raid::make_array(3, "level=6\nraid_disks=4\nactive_disks=4\n",
                     {{"sdd5", "in_sync", "0"}, {"sde5", "in_sync", "1"}, {"sdf5", "in_sync", "2"}, {"sdg5", "in_sync", "3"}});
    raid::make_array(4, kRaid1, {{"sda6", "in_sync", "0"}, {"sdb6", "in_sync", "1"}});
    // An array with one slot has no second copy of its data, so a group made of such arrays has no
    // redundancy even though their level is 1.
    raid::make_array(101, "level=1\nraid_disks=1\nactive_disks=1\n", {{"sdc6", "in_sync", "0"}});
    raid::make_array(102, "level=1\nraid_disks=1\nactive_disks=1\n", {{"sdd6", "in_sync", "0"}});
    raid::make_array(5, kRaid1, {{"sde6", "in_sync", "0"}, {"sdf6", "in_sync", "1"}});
    raid::make_array(103, "level=1\nraid_disks=1\nactive_disks=1\n", {{"sdg6", "in_sync", "0"}});
    raid::make_array(6, kRaid1, {{"sda7", "in_sync", "0"}, {"sdb7", "in_sync", "1"}});
    // These members sit on third partitions, unlike those of the other arrays here. Paired with
    // md6, this array makes vg5 the MULTI case.
    raid::make_array(7, kRaid1, {{"sdc3", "in_sync", "0"}, {"sdd3", "in_sync", "1"}});
    // sdh belongs to no array, so its space rests on the bare disk and takes its size from this
    // file.
    sized("/dev/sdh", 4 << 20);
    // The order of these entries is the order of the listing, and the case table below relies on
    // it. An entry added here needs its row at the same position.
    write_map({volume("/dev/vg1", 1, {raid_xml("/dev/md2", "u", "raid5")}),
               volume("/dev/vg2", 2, {raid_xml("/dev/md3", "u", "raid6")}),
               space_xml("/dev/md4", "/volume3", raid_xml("/dev/md4"), "<volume path=\"/volume3\" dev_path=\"/dev/md4\"></volume>"),
               space_xml("/dev/sdh", "/volume4", "", "<volume path=\"/volume4\" dev_path=\"/dev/sdh\"></volume>"),
               volume("/dev/vg3", 5, {raid_xml("/dev/md101"), raid_xml("/dev/md102")}),
               volume("/dev/vg4", 6, {raid_xml("/dev/md5"), raid_xml("/dev/md103")}),
               volume("/dev/vg5", 7, {raid_xml("/dev/md6"), raid_xml("/dev/md7")})});
    // Only the two hybrid rows expect a redundancy above 0: 1 for RAID5 and 2 for RAID6. md4
    // reports 0 although it is a mirror of two disks. vg3 joins two single-disk arrays, and vg4 a
    // mirror with a single-disk array.
    struct Case {
        const char *device;
        int kind, redundancy;
    } cases[] = {
        {"/dev/vg1/lv", SPACE_DEVICE_HYBRID, 1}, {"/dev/vg2/lv", SPACE_DEVICE_HYBRID, 2},
        {"/dev/md4", SPACE_DEVICE_NORMAL, 0},    {"/dev/sdh", SPACE_DEVICE_DISK, 0},
        {"/dev/vg3/lv", SPACE_DEVICE_LARGE, 0},  {"/dev/vg4/lv", SPACE_DEVICE_MIXED, 0},
        {"/dev/vg5/lv", SPACE_DEVICE_MULTI, 0},
    };
    List list = enumerate(nullptr, 7);
    auto s = items(list);
    // Stops the test before the loop can index past the end of a shorter list.
    ASSERT_EQ(s.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(cases[i].device);
        EXPECT_STREQ(s[i]->szDevice, cases[i].device);
        EXPECT_EQ(s[i]->deviceKind, cases[i].kind);
        EXPECT_EQ(s[i]->redundancy, cases[i].redundancy);
    }
    EXPECT_EQ(s[3]->size, 4u << 20);
    // The eighth disk falls on bit 7 of the internal port mask 0xff, so even a bare disk is placed
    // in the main unit.
    EXPECT_EQ(s[3]->containerType, SPACE_CONTAINER_INTERNAL);
}

TEST(SpaceEnum, BuildingFilesMergeIntoTheList) {
    pool_appliance();
    const std::string me = std::to_string(getpid());
    // A dead builder's file goes; a live volume creation is listed last; a
    // task-15 operation on /volume3 makes that space busy.
    write_building_file(4000000, 1, {{"space_type", "1"}, {"path", "/volume8"}, {"build_task", "1"}});
    // Three disks with the spare flag mean two active members and one spare, the last disk named.
    // The raid_level value 4 in the file is expected to come back as RAID_LEVEL_RAID5.
    write_building_file(getpid(), 2,
                        {{"space_type", "1"}, {"device_type", "2"}, {"build_task", "1"}, {"step", "9"},
                         {"path", "/volume7"}, {"pool_path", "/dev/vg9"}, {"building_devices", "/dev/md9"}, {"disks", "/dev/sda6,/dev/sdb6,/dev/sdc6"},
                         {"raid_level", "4"}, {"is_add_spare", "1"}});
    // This path belongs to a space that already exists, so the file changes that record's status
    // and adds no record.
    write_building_file(getpid(), 3, {{"space_type", "1"}, {"build_task", "15"}, {"step", "14"}, {"path", "/volume3"}});
    // A spare flag without disks gives no negative disk count.
    write_building_file(getpid(), 4,
                        {{"space_type", "1"}, {"device_type", "2"}, {"build_task", "1"}, {"path", "/volume9"},
                         {"is_add_spare", "1"}});
    // The five spaces of the appliance plus two creations under way make seven. The dead builder's
    // file adds nothing and is deleted by the listing itself.
    List list = enumerate(nullptr, 7);
    EXPECT_FALSE(exists("/tmp/space/space_building_4000000_1"));
    auto s = items(list);
    ASSERT_EQ(s.size(), 7u);
    EXPECT_STREQ(s[4]->szDevice, "/dev/md4");
    EXPECT_EQ(s[4]->status.state, SPACE_STATE_BUILDING);
    EXPECT_EQ(s[4]->status.task, 15);
    EXPECT_EQ(s[4]->status.pid, getpid());
    // The comparison is exact: during this task the record shows the building flag and not the
    // degraded flag that md4 has when idle. Task 2 in a later test leaves the degraded flag in
    // place.
    EXPECT_EQ(s[4]->status.flags, SPACE_FLAG_BUILDING);
    EXPECT_EQ(VELMSpaceIsBusy(s[4]), 1);
    // A creation is in the building state yet does not count as busy, unlike the operation on the
    // existing space above.
    for (const SPACE_INFO *b : {s[5], s[6]}) {
        EXPECT_EQ(b->status.state, SPACE_STATE_BUILDING);
        EXPECT_EQ(b->status.task, 1);
        EXPECT_EQ(VELMSpaceIsBusy(b), 0);
    }
    // The two creations may arrive in either order, so they are told apart by path.
    const SPACE_INFO *seven = strcmp(s[5]->szPath, "/volume7") == 0 ? s[5] : s[6];
    const SPACE_INFO *nine = seven == s[5] ? s[6] : s[5];
    EXPECT_STREQ(seven->szReference, "/dev/vg9");
    EXPECT_EQ(seven->status.done, 1u);
    ASSERT_NE(seven->pRaidList, nullptr);
    // The raid disk count excludes the spare: 3 disks minus 1 gives 2.
    EXPECT_EQ(seven->pRaidList->pInfo->raidDisks, 2);
    EXPECT_EQ(seven->pRaidList->pInfo->level, RAID_LEVEL_RAID5);
    std::vector<std::pair<std::string, int>> members;
    for (const RAID_DISK *d = seven->pRaidList->pInfo->pDisks; d; d = d->pNext) members.emplace_back(d->szName, d->state);
    EXPECT_EQ(members, (std::vector<std::pair<std::string, int>>{
                           {"/dev/sda6", RAID_DISK_IN_SYNC}, {"/dev/sdb6", RAID_DISK_IN_SYNC}, {"/dev/sdc6", RAID_DISK_SPARE}}));
    ASSERT_NE(nine->pRaidList, nullptr);
    // With no disks named, subtracting the spare would give -1; the count has to stay at 0, and
    // the array entry still exists.
    EXPECT_EQ(nine->pRaidList->pInfo->raidDisks, 0);

    // Builders write plain files: a folder or a FIFO of that name is skipped
    // (the FIFO would hold the listing up), and the rest is still listed.
    make_dir("/tmp/space/space_building_" + me + "_6");
    ASSERT_EQ(mkfifo(("/tmp/space/space_building_" + me + "_7").c_str(), 0600), 0);
    // The count stays at seven, so skipped entries neither add records nor make the call fail.
    // Each one leaves a log line with its path.
    enumerate(nullptr, 7);
    EXPECT_TRUE(syslog_contains("/tmp/space/space_building_" + me + "_6 is not a regular file, skipped"));
    EXPECT_TRUE(syslog_contains("/tmp/space/space_building_" + me + "_7 is not a regular file, skipped"));

    // A building file that cannot be read fails the whole listing, naming it.
    write_file("/tmp/space/space_building_" + me + "_5", "");
    SPACE_INFO *raw = nullptr;
    // The empty file just written has a live builder and a regular type, so neither the clean-up
    // nor the skip applies to it. The call returns no partial list, and the output pointer stays
    // null.
    EXPECT_EQ(VELMSpaceInfoEnum(nullptr, &raw), -1);
    EXPECT_EQ(raw, nullptr);
    EXPECT_TRUE(syslog_contains("Failed to alloc open /tmp/space/space_building_" + me + "_5"));
}

// A building operation's status reaches the space it runs on without
// hiding what the arrays say: flags of 0 keep the space's own (here a
// degraded array). A volume whose operation (task 18) works on its SSD
// cache hands that status on to the cache keyed by the volume's UUID.
TEST(SpaceEnum, BuildingStatusKeepsTheSpacesFlagsAndReachesTheCache) {
    pool_appliance();
    std::string map = read_file("/tmp/space/space_mapping.xml");
    // The entry goes in just before the closing tag, which keeps the map well formed. What follows
    // the colon in its path is the identifier of the cached volume and becomes the path of the
    // cache's record.
    map.insert(map.rfind("</spaces>"), space_xml("/dev/md5", "@ssd_cache:lv-uuid-1", ""));
    write_map({});
    write_file("/tmp/space/space_mapping.xml", map);
    // The fake answers only when its fourth argument is volume_1 and fails for any other device.
    // The leading spaces have to be trimmed from its output, or the identifier would not match the
    // cache's path.
    install_fake("/sbin/lvs", "[ \"$4\" = /dev/vg1/volume_1 ] && echo '  lv-uuid-1'");
    write_building_file(getpid(), 1, {{"space_type", "1"}, {"build_task", "2"}, {"step", "9"}, {"path", "/volume3"}});
    write_building_file(getpid(), 2, {{"space_type", "1"}, {"build_task", "18"}, {"step", "9"}, {"path", "/volume1"}});
    // Five spaces and the cache make six. Both building files concern existing volumes and add no
    // records.
    List list = enumerate(nullptr, 6);
    const SPACE_INFO *volume3 = nullptr, *volume1 = nullptr, *cache = nullptr;
    for (const SPACE_INFO *s : items(list)) {
        if (strcmp(s->szPath, "/volume3") == 0) volume3 = s;
        if (strcmp(s->szPath, "/volume1") == 0) volume1 = s;
        if (s->type == SPACE_TYPE_SSD_CACHE) cache = s;
    }
    ASSERT_NE(volume3, nullptr);
    EXPECT_EQ(volume3->status.state, SPACE_STATE_BUILDING);
    EXPECT_EQ(volume3->status.task, 2);
    EXPECT_EQ(volume3->status.flags, SPACE_FLAG_DEGRADED);
    ASSERT_NE(volume1, nullptr);
    EXPECT_EQ(volume1->status.task, 18);
    // The chain runs from /volume1 through its logical volume's identifier, lv-uuid-1, to the
    // cache of that name. No building file mentions the cache, so its state, task and step can
    // only come from the volume.
    ASSERT_NE(cache, nullptr);
    EXPECT_STREQ(cache->szPath, "lv-uuid-1");
    EXPECT_EQ(cache->status.state, SPACE_STATE_BUILDING);
    EXPECT_EQ(cache->status.task, 18);
    EXPECT_EQ(cache->status.step, 9);
}

// The identifier keys the space's layer line and names it to SSD caches: a
// hybrid space stands alone on its volume group, yet its identifier is its
// logical volume's, never its first array's.
TEST(SpaceUuid, EachKindOfSpaceByItsOwnIdentifier) {
    // The answer contains the last part of the device path, so /dev/vg1/lv gives lv-uuid-of-lv.
    // The test can thus tell which device was asked about, and the spaces around it check the
    // trimming.
    install_fake("/sbin/lvs", "printf '  lv-uuid-of-%s  \\n' \"${4##*/}\"");
    RAID_INFO array{};
    strcpy(array.szUuid, "array-uuid");
    RAID_LIST arrays{&array, nullptr, 1};
    LVM_VG_INFO group{};
    strcpy(group.szUuid, "vg-uuid");
    // The first two rows both have a reference equal to their device, so only the kind separates
    // them: the hybrid volume answers with its logical volume's identifier, the other with its
    // array's. A bare disk has no such identifier and answers with its device path.
    struct Case {
        const char *what, *device, *reference;
        int type, kind;
        const char *uuid;
    } cases[] = {
        {"hybrid volume", "/dev/vg1/lv", "/dev/vg1/lv", SPACE_TYPE_VOLUME, SPACE_DEVICE_HYBRID, "lv-uuid-of-lv"},
        {"volume on one array", "/dev/md2", "/dev/md2", SPACE_TYPE_VOLUME, SPACE_DEVICE_NORMAL, "array-uuid"},
        {"LUN in a pool", "/dev/vg2/iscsi_0", "/dev/vg2", SPACE_TYPE_ISCSI, SPACE_DEVICE_NORMAL, "lv-uuid-of-iscsi_0"},
        {"bare disk", "/dev/sdq1", "/dev/sdq1", SPACE_TYPE_VOLUME, SPACE_DEVICE_DISK, "/dev/sdq1"},
        {"pool", "/dev/vg2", "/dev/vg2", SPACE_TYPE_POOL, SPACE_DEVICE_NORMAL, "vg-uuid"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SPACE_INFO space{};
        strcpy(space.szDevice, c.device);
        strcpy(space.szReference, c.reference);
        space.type = c.type;
        space.deviceKind = c.kind;
        // Every case gets both an array and a group, so the choice cannot rest on which pointer
        // happens to be set. Both live on the stack of the test and are never released through the
        // space.
        space.pRaidList = &arrays;
        space.pVg = &group;
        char *uuid = VELMSpaceUuidGet(&space);
        ASSERT_NE(uuid, nullptr);
        EXPECT_STREQ(uuid, c.uuid);
        free(uuid);
    }
}
