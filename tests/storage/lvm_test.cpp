/*
 * Runs the LVM layer against fake tools that stand in for vgs, pvs, lvs and the commands that
 * change groups and volumes. A fake is a shell snippet that prints canned text or exits with a
 * chosen status, and its FakeProgram handle later yields the argument vectors it was run with. The
 * tests compare parsed records, issued commands and syslog lines with what they expect, so a fake
 * has to be installed before the call under test. Group listing also depends on the RAID settings
 * that the fixture writes, and the data-disk tests add a state file shared by the fake pvs and
 * pvremove.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "raid_support.h"
#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/core/strlist.h"
#include "velm/storage/lvm.h"

using namespace velm::test;
using Args = std::vector<std::string>;

namespace {

// Every run's arguments, argv[0] included.
std::vector<Args> runs(const FakeProgram &fake) { return fake.calls(); }

// The LVM tools of the appliance, answering as a two-group system does:
// vg1 on md2 and md3 with two volumes, vg2 on md4 with none.
constexpr char kVgs[] = R"(case "$*" in
*vg_name*) printf '  vg1|uuid-1|3000B|500B|4194304B\n  vg2|uuid-2|2000B|2000B|4194304B\n' ;;
*"pv_name /dev/vg1") printf '  /dev/md2\n  /dev/md3\n' ;;
*"pv_name /dev/vg2") printf '  /dev/md4\n' ;;
*"/dev/vg1 -o lv_name"*) printf '  volume_1|lvuuid-1|2500\n  lv_reserved|lvuuid-r|12\n' ;;
*"/dev/vg2 -o lv_name"*) printf '  ||\n' ;;
esac)";

// Fixture for tests that need RAID support switched on: without it VELMLvmVgSbEnum returns 0 and
// never starts vgs, so the listing tests would see no groups.
class Lvm : public testing::Test {
protected:
    void SetUp() override { raid::write_defaults(); }
};

// Copies the names in list order, so the result stays valid after the list is freed. A null list
// gives an empty vector.
std::vector<std::string> names_of(const LVM_LV_INFO *list) {
    std::vector<std::string> names;
    for (; list; list = list->pNext) names.emplace_back(list->szName);
    return names;
}

// The null check sits in the loop condition, so a null list gives an empty vector instead of a
// crash on nItem.
std::vector<std::string> items_of(const VLIBCSzList *list) {
    std::vector<std::string> items;
    for (int i = 0; list && i < list->nItem; ++i) items.emplace_back(VLIBCSzListGet(list, i));
    return items;
}

}  // namespace

TEST(LvmPathParse, GroupAndVolumePaths) {
    struct Case {
        const char *path;
        int number;
        const char *volume;
    } cases[] = {
        {"/dev/vg2", 2, ""},
        {"/dev/vg2/", 2, ""},
        {"/dev/vg2/volume_3", 2, "volume_3"},
        {"/dev/vg15/velm_vg_reserved_area", 15, "velm_vg_reserved_area"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        LVM_PATH_INFO info;
        // Filling the struct with 'x' exposes a field the parser leaves unwritten or unterminated.
        // For "/dev/vg2" the volume name must come back as an empty string, which zeroed memory
        // would give even if the parser never touched it.
        memset(&info, 'x', sizeof info);
        ASSERT_EQ(VELMLvmPathParse(c.path, &info), 0);
        EXPECT_EQ(info.vgNum, c.number);
        EXPECT_STREQ(info.szVgName, ("vg" + std::to_string(c.number)).c_str());
        EXPECT_STREQ(info.szVgPath, ("/dev/vg" + std::to_string(c.number)).c_str());
        EXPECT_STREQ(info.szLvName, c.volume);
    }
}

// Only "/dev/vg" plus digits, optionally followed by one volume name, may parse. The cases cover a
// missing or non-numeric number, a sign, trailing letters, climbing with "..", a second path
// level, a volume name that starts with a dash, and a bare group name without "/dev/".
TEST(LvmPathParse, OtherPathsAreRefused) {
    for (const char *path : {"/dev/md2", "/dev/vg", "/dev/vgx", "/dev/vg-1", "/dev/vg1x", "/dev/vg1/../../etc",
                             "/dev/vg1/a/b", "/dev/vg1/-x", "vg1"}) {
        SCOPED_TRACE(path);
        LVM_PATH_INFO info{};
        EXPECT_EQ(VELMLvmPathParse(path, &info), -1);
        EXPECT_TRUE(syslog_contains(std::string("Unsupported vg path: ") + path));
    }
    // A null path is checked apart from the loop, because the loop builds its expected syslog text
    // from the path.
    LVM_PATH_INFO info{};
    EXPECT_EQ(VELMLvmPathParse(nullptr, &info), -1);
}

TEST_F(Lvm, GroupListIsInReverseOrderWithVolumes) {
    // One fake serves three queries by matching its whole argument string: the group lines, the
    // physical volumes of a group, and the volumes of a group.
    install_fake("/sbin/vgs", kVgs);
    LVM_VG_SB_LIST *list = nullptr;
    ASSERT_EQ(VELMLvmVgSbEnum(&list), 2);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->pNext, nullptr);
    EXPECT_EQ(list->pNext->pNext, nullptr);

    // vgs prints vg1 first, yet vg2 heads the list, so code that relies on the printed order has
    // to walk it backwards. Physical and logical volumes inside a group do keep the printed order,
    // as the checks below show.
    LVM_VG_SB *vg2 = list->pVg, *vg1 = list->pNext->pVg;
    EXPECT_STREQ(vg2->szName, "vg2");
    EXPECT_STREQ(vg1->szName, "vg1");
    EXPECT_STREQ(vg1->szPath, "/dev/vg1");
    EXPECT_STREQ(vg1->szUuid, "uuid-1");
    // The tool prints "3000B"; the unit suffix is dropped and the number is kept as bytes.
    EXPECT_EQ(vg1->size, 3000u);
    EXPECT_EQ(vg1->freeSize, 500u);
    EXPECT_EQ(vg1->extentSize, 4194304u);
    EXPECT_EQ(items_of(vg1->pPvList), (std::vector<std::string>{"/dev/md2", "/dev/md3"}));
    EXPECT_EQ(items_of(vg2->pPvList), (std::vector<std::string>{"/dev/md4"}));
    EXPECT_EQ(names_of(vg1->pLvList), (std::vector<std::string>{"volume_1", "lv_reserved"}));
    EXPECT_STREQ(vg1->pLvList->szPath, "/dev/vg1/volume_1");
    EXPECT_STREQ(vg1->pLvList->szUuid, "lvuuid-1");
    EXPECT_EQ(vg1->pLvList->size, 2500u);
    // For vg2 the tool answers "  ||", a line with separators but no name. It must give a null
    // list and not one nameless volume.
    EXPECT_EQ(vg2->pLvList, nullptr);

    LVM_VG_SB *found = nullptr;
    // A key holds a UUID and a physical volume path, and either may be null. A match on the one
    // that is set is enough: "/dev/md4" alone finds vg2.
    LVM_VG_SB_KEY byUuid{"uuid-1", nullptr}, byPv{nullptr, "/dev/md4"}, none{"uuid-9", "/dev/md9"};
    EXPECT_EQ(VELMLvmVgSbListSearch(list, &byUuid, &found), 1);
    EXPECT_EQ(found, vg1);
    EXPECT_EQ(VELMLvmVgSbListSearch(list, &byPv, &found), 1);
    EXPECT_EQ(found, vg2);
    // found still points at vg2 from the search before, so this also proves that a miss resets the
    // output to null. A miss returns 0, while a null key is an error and returns -1.
    EXPECT_EQ(VELMLvmVgSbListSearch(list, &none, &found), 0);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(VELMLvmVgSbListSearch(list, nullptr, &found), -1);
    // The search hands out pointers into the list, not copies, so vg1, vg2 and found are dead
    // after this call.
    VELMLvmVgSbListFree(list);
}

// Pools beyond 4 GiB: every size keeps all 64 bits (each field a value of
// its own, so a swapped field shows too).
TEST_F(Lvm, SizesBeyondThirtyTwoBits) {
    // Cut to 32 bits, the extent size 4294971392 (4294967296 + 4096) would read as 4096, and the
    // free size 8796093022720 would read as 512.
    install_fake("/sbin/vgs", R"(case "$*" in
*vg_name*) printf '  vg1|uuid-1|23991229497344B|8796093022720B|4294971392B\n' ;;
*"pv_name /dev/vg1") printf '  /dev/md2\n' ;;
*"/dev/vg1 -o lv_name"*) printf '  volume_1|lvuuid-1|15195133214720\n' ;;
esac)");
    LVM_VG_SB_LIST *list = nullptr;
    ASSERT_EQ(VELMLvmVgSbEnum(&list), 1);
    const LVM_VG_SB *vg = list->pVg;
    EXPECT_EQ(vg->size, 23991229497344ULL);
    EXPECT_EQ(vg->freeSize, 8796093022720ULL);
    EXPECT_EQ(vg->extentSize, 4294971392ULL);
    ASSERT_NE(vg->pLvList, nullptr);
    EXPECT_EQ(vg->pLvList->size, 15195133214720ULL);
    VELMLvmVgSbListFree(list);
}

TEST_F(Lvm, ShortGroupLineIsSkipped) {
    // The vg3 line has two fields where five are expected. The fake also prints nothing when asked
    // for the volumes of vg1, so an empty volume answer must not fail the listing.
    install_fake("/sbin/vgs", R"(case "$*" in
*vg_name*) printf '  vg3|uuid-3\n  vg1|uuid-1|3000B|500B|4194304B\n' ;;
*"pv_name /dev/vg1") printf '  /dev/md2\n' ;;
esac)");
    LVM_VG_SB_LIST *list = nullptr;
    // The result counts the groups kept, not the lines read: two lines, one group.
    ASSERT_EQ(VELMLvmVgSbEnum(&list), 1);
    EXPECT_STREQ(list->pVg->szName, "vg1");
    EXPECT_TRUE(syslog_contains("Failed to get lv_name lv_uuid from '  vg3|uuid-3'"));
    VELMLvmVgSbListFree(list);
}

TEST_F(Lvm, GroupWithoutPhysicalVolumesFailsTheListing) {
    // The group line itself is complete, but the query for its physical volumes prints nothing.
    // Unlike a short line, this fails the whole call and leaves the caller no list to free.
    install_fake("/sbin/vgs", R"(case "$*" in
*vg_name*) printf '  vg1|uuid-1|3000B|500B|4194304B\n' ;;
esac)");
    LVM_VG_SB_LIST *list = nullptr;
    EXPECT_EQ(VELMLvmVgSbEnum(&list), -1);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(syslog_contains("Failed to get pv by doing '/sbin/vgs --noheading -o pv_name /dev/vg1'"));
}

TEST_F(Lvm, NoGroupsWithoutRaidSupport) {
    // The same fake would report two groups, so the result 0 comes from the RAID setting alone,
    // and the empty run record shows that the tool was not even asked.
    raid::write_defaults("", false);
    FakeProgram vgs = install_fake("/sbin/vgs", kVgs);
    LVM_VG_SB_LIST *list = nullptr;
    EXPECT_EQ(VELMLvmVgSbEnum(&list), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(runs(vgs).empty());
}

// The parser is lenient: missing fields become empty strings or 0, a fifth field is ignored, and
// an empty line still succeeds. The group path is filled only for names of the form vgN, so
// "shared" leaves it empty while its UUID is kept.
TEST(LvmPv, ParseLine) {
    struct Case {
        const char *line, *pv, *vgPath, *uuid;
        int count;
    } cases[] = {
        {"  /dev/md2|vg1|uuid-1|2\n", "/dev/md2", "/dev/vg1", "uuid-1", 2},
        {"  /dev/sdb5|||0\n", "/dev/sdb5", "", "", 0},
        {"  /dev/md3|shared|uuid-s|1|extra", "/dev/md3", "", "uuid-s", 1},
        {"", "", "", "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        LVM_PV_SB pv{};
        ASSERT_EQ(VELMLvmPvParseLine(c.line, &pv), 0);
        EXPECT_STREQ(pv.szPvName, c.pv);
        EXPECT_STREQ(pv.szVgPath, c.vgPath);
        EXPECT_STREQ(pv.szVgUuid, c.uuid);
        EXPECT_EQ(pv.pvCount, c.count);
    }
    EXPECT_EQ(VELMLvmPvParseLine(nullptr, nullptr), -1);
}

TEST(LvmPv, ListIsInReverseOrder) {
    FakeProgram pvs = install_fake("/sbin/pvs", "printf '  /dev/md2|vg1|uuid-1|2\\n  /dev/sdb5|||0\\n'");
    LVM_PV_SB_LIST *list = nullptr;
    // As with groups, the last line printed heads the list, so /dev/sdb5 comes before /dev/md2.
    ASSERT_EQ(VELMLvmPvSbEnum(&list), 2);
    EXPECT_STREQ(list->pPv->szPvName, "/dev/sdb5");
    EXPECT_STREQ(list->pNext->pPv->szVgPath, "/dev/vg1");
    VELMLvmPvSbListFree(list);
    EXPECT_EQ(runs(pvs).at(0), (Args{"/sbin/pvs", "--noheading", "-o", "pv_name,vg_name,vg_uuid,pv_count",
                                     "--separator", "|"}));
}

TEST(LvmPv, VolumeOnAPhysicalVolume) {
    // pvs prints one line per segment: md3's pool lost its first volume, so
    // its free space comes first.
    install_fake("/sbin/pvs",
                 "printf '  /dev/md20:vg3:volume_3:\\n  /dev/md2:vg1:volume_1:\\n"
                 "  /dev/md4::::\\n  /dev/md5:vg5:volume_5\\n"
                 "  /dev/md3:vg2::\\n  /dev/md3:vg2:volume_2:\\n  /dev/md3:vg2:volume_4:\\n"
                 "  /dev/md6:vg6::\\n'");
    // /dev/md20 is printed before /dev/md2, so a lookup by prefix would wrongly answer volume_3
    // for md2. The md5 line lacks its last colon and is not accepted, although it names a volume.
    struct Case {
        const char *device;
        int result;
        const char *path;
    } cases[] = {
        {"/dev/md2", 0, "/dev/vg1/volume_1"},
        {"/dev/md20", 0, "/dev/vg3/volume_3"},
        {"/dev/md4", -1, ""},  // a physical volume outside any group
        {"/dev/md5", -1, ""},
        {"/dev/md9", -1, ""},
        {"/dev/md3", 0, "/dev/vg2/volume_2"},  // the first line that names a volume
        {"/dev/md6", -1, ""},                  // free space only
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device);
        // The buffer starts empty and must still be empty after a failed lookup, which the empty
        // path in the -1 cases checks.
        char buf[256] = "";
        EXPECT_EQ(VELMLvmGetLvpath(c.device, buf, sizeof buf), c.result);
        EXPECT_STREQ(buf, c.path);
    }
    EXPECT_TRUE(syslog_contains("plv="));
}

TEST(LvmLv, UuidIsTrimmed) {
    // The fake wraps the UUID in spaces, double quotes and a newline; all of them have to go
    // before the value can be compared with other UUIDs.
    FakeProgram lvs = install_fake("/sbin/lvs", "printf '  \"Ab12-cd\"  \\n'");
    char buf[64] = "old";
    ASSERT_EQ(VELMLvmLvUuidGet("/dev/vg1/volume_1", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Ab12-cd");
    EXPECT_EQ(runs(lvs).at(0), (Args{"/sbin/lvs", "--noheading", "-o", "lv_uuid", "/dev/vg1/volume_1"}));

    // Clearing the error code first makes sure that the code read below was set by the call with
    // the zero-sized buffer.
    VLIBCErrSetCode(0);
    EXPECT_EQ(VELMLvmLvUuidGet("/dev/vg1/volume_1", buf, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(LvmRecords, VgInfoReferences) {
    LVM_VG_INFO *info = VELMLvmVgInfoAlloc();
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->pPvList, nullptr);
    EXPECT_EQ(info->refCount, 0u);
    // The count drops with each free: 3 to 2, then 2 to 1, and the third call releases the record
    // together with its volume list. Reading info is valid only while a reference is left, so
    // refCount is checked after the first free and not after the last.
    info->refCount = 3;
    VELMLvmLvInfoPush(&info->pLvList, VELMLvmLvInfoAlloc());
    VELMLvmVgInfoFree(info);
    EXPECT_EQ(info->refCount, 2u);  // still alive
    VELMLvmVgInfoFree(info);
    VELMLvmVgInfoFree(info);  // the last reference frees it (checked by the leak sanitizer)
}

TEST(LvmRecords, LvListPushAndDup) {
    LVM_LV_INFO *list = nullptr;
    // Pushing adds at the tail, so a, b, c stay in that order, and the list takes over each node:
    // freeing the head later frees them all.
    for (const char *name : {"a", "b", "c"}) {
        LVM_LV_INFO *lv = VELMLvmLvInfoAlloc();
        strcpy(lv->szName, name);
        lv->size = 7;
        ASSERT_EQ(VELMLvmLvInfoPush(&list, lv), 0);
    }
    // The copy covers the whole chain, not just the head. Both lists are freed separately below,
    // which would be a double free if they shared nodes.
    LVM_LV_INFO *copy = VELMLvmLvInfoDup(list);
    EXPECT_EQ(names_of(copy), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_NE(copy, list);
    EXPECT_EQ(copy->pNext->size, 7u);
    VELMLvmLvInfoFree(list);
    VELMLvmLvInfoFree(copy);
    EXPECT_EQ(VELMLvmLvInfoDup(nullptr), nullptr);
}

// Pins the exact argument vector of each command. A size of 0 for lvextend means the whole group
// ("-l100%VG"), any other value is passed in megabytes, and a null group for vgchange leaves the
// name out so that it applies to all groups. The lambdas capture nothing, which lets them convert
// to plain function pointers.
TEST(LvmChanges, CommandVectors) {
    struct Case {
        const char *name, *tool;
        int (*call)();
        Args wanted;
    } cases[] = {
        {"pvscan", "/sbin/lvm", [] { return VELMLvmPvscan(); }, {"/sbin/lvm", "pvscan"}},
        {"pvcreate", "/sbin/pvcreate", [] { return VELMLvmPvCreate("/dev/md2"); },
         {"/sbin/pvcreate", "-ff", "-y", "--metadatasize", "512K", "/dev/md2"}},
        {"pvremove", "/sbin/pvremove", [] { return VELMLvmPvRemove("/dev/md2"); },
         {"/sbin/pvremove", "-ff", "-y", "/dev/md2"}},
        {"vgextend", "/sbin/vgextend", [] { return VELMLvmVgExpand("/dev/vg1", "/dev/md3"); },
         {"/sbin/vgextend", "/dev/vg1", "/dev/md3"}},
        {"vgchange all", "/sbin/vgchange", [] { return VELMLvmVgActivate(nullptr); }, {"/sbin/vgchange", "-ay"}},
        {"vgchange off", "/sbin/vgchange", [] { return VELMLvmVgDeactivate("vg1"); },
         {"/sbin/vgchange", "-an", "vg1"}},
        {"lvextend all", "/sbin/lvextend", [] { return VELMLvmLvExpand("/dev/vg1", "volume_1", 0); },
         {"/sbin/lvextend", "--alloc", "inherit", "/dev/vg1/volume_1", "-l100%VG"}},
        {"lvextend size", "/sbin/lvextend", [] { return VELMLvmLvExpand("/dev/vg1", "volume_1", 1024); },
         {"/sbin/lvextend", "--alloc", "inherit", "/dev/vg1/volume_1", "--size", "1024M"}},
        {"lvremove", "/sbin/lvremove", [] { return VELMLvmLvRemove("/dev/vg1", "volume_2"); },
         {"/sbin/lvremove", "-f", "/dev/vg1/volume_2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeProgram tool = install_fake(c.tool, "echo said >&2");
        EXPECT_EQ(c.call(), 0);
        // This must be an ASSERT, since the next line indexes the first run.
        ASSERT_EQ(runs(tool).size(), 1u);
        EXPECT_EQ(runs(tool)[0], c.wanted);
        // Then the same with the tool failing.
        install_fake(c.tool, "echo said >&2; exit 3");
        EXPECT_EQ(c.call(), -1);
    }
    // lvextend ran four times in the loop and wrote to stderr each time, but one line is left, so
    // the output does not pile up in this file.
    EXPECT_EQ(read_file("/var/log/lv_log_expand"), "said\n");
    EXPECT_TRUE(syslog_contains("Failed to '/sbin/lvm pvscan', errno=[3]"));
    EXPECT_TRUE(syslog_contains("Failed to lvremove /dev/vg1/volume_2"));
    EXPECT_TRUE(syslog_contains("Failed to do '/sbin/lvextend --alloc inherit /dev/vg1/volume_1 --size 1024M'"));
}

TEST(LvmChanges, ToolKilledBySignalFails) {
    // The shell kills itself, so there is no exit status. Code that looked only at the exit status
    // bits would read 0 and report success; the way the process ended has to be checked too.
    install_fake("/sbin/pvcreate", "kill -9 $$");
    EXPECT_EQ(VELMLvmPvCreate("/dev/md2"), -1);
}

TEST(LvmChanges, GroupRemoval) {
    FakeProgram vgremove = install_fake("/sbin/vgremove");
    FakeProgram rm = install_fake("/bin/rm");
    EXPECT_EQ(VELMLvmVgRemove("/dev/vg1"), 0);
    EXPECT_EQ(runs(vgremove).at(0), (Args{"/sbin/vgremove", "-f", "/dev/vg1"}));
    // vgremove comes first and the device directory is deleted only once it has succeeded. The
    // second half shows the other case: after exit 5 the directory of a group that still exists is
    // kept.
    EXPECT_EQ(runs(rm).at(0), (Args{"/bin/rm", "-rf", "/dev/vg1"}));

    install_fake("/sbin/vgremove", "exit 5");
    FakeProgram rm2 = install_fake("/bin/rm");
    EXPECT_EQ(VELMLvmVgRemove("/dev/vg1"), -1);
    EXPECT_TRUE(syslog_contains("Failed to vgremove '/dev/vg1'"));
    EXPECT_TRUE(runs(rm2).empty());
}

// Names that are not plain LVM names or device paths never reach a tool.
TEST(LvmChanges, UnsafeNamesRunNothing) {
    std::vector<FakeProgram> tools;
    for (const char *tool : {"/sbin/pvcreate", "/sbin/pvremove", "/sbin/vgextend", "/sbin/vgremove", "/sbin/vgchange",
                             "/sbin/lvextend", "/sbin/lvremove", "/sbin/lvs", "/bin/rm"})
        tools.push_back(install_fake(tool));
    // Covers shell syntax, words that a tool would take as options ("--help", "-an"), two devices
    // in one string, paths that climb with "..", and a path that is no group. Each call has to
    // fail before a process starts, since "/bin/rm -rf" is among the commands.
    EXPECT_EQ(VELMLvmPvCreate("/dev/md2; reboot"), -1);
    EXPECT_EQ(VELMLvmPvCreate("--help"), -1);
    EXPECT_EQ(VELMLvmPvRemove("/dev/../etc/passwd"), -1);
    EXPECT_EQ(VELMLvmVgExpand("/dev/vg1", "/dev/md2 /dev/md3"), -1);
    EXPECT_EQ(VELMLvmVgRemove("/dev/vg1/../../etc"), -1);
    EXPECT_EQ(VELMLvmVgRemove("/dev/md2"), -1);
    EXPECT_EQ(VELMLvmVgActivate("-an"), -1);
    EXPECT_EQ(VELMLvmLvExpand("/dev/vg1", "../x", 0), -1);
    EXPECT_EQ(VELMLvmLvRemove("/dev/vg1", "a/b"), -1);
    EXPECT_EQ(VELMLvmLvRemove(nullptr, "volume_1"), -1);
    char buf[64];
    EXPECT_EQ(VELMLvmLvUuidGet("$(reboot)", buf, sizeof buf), -1);
    for (const auto &tool : tools) EXPECT_TRUE(runs(tool).empty()) << tool.path;
    EXPECT_TRUE(syslog_contains("Bad parameters"));
}

TEST(LvmChanges, DeviceMapperLeftovers) {
    // Only entries starting with "vg1-" belong to the group. The dash matters: "vg10-volume_9"
    // also starts with "vg1" but is part of another group and must survive, as must "control".
    for (const char *name : {"vg1-volume_1", "vg1-lv_reserved", "vg10-volume_9", "control"})
        write_file(std::string("/dev/mapper/") + name, "");
    FakeProgram dmsetup = install_fake("/sbin/dmsetup");
    FakeProgram rm = install_fake("/bin/rm");
    FakeProgram vgremove = install_fake("/sbin/vgremove");
    FakeProgram pvremove = install_fake("/sbin/pvremove");
    VLIBCSzList *pvs = VLIBCSzListAlloc(512);
    VLIBCSzListPush(&pvs, "/dev/md2");
    VLIBCSzListPush(&pvs, "/dev/md3");
    EXPECT_EQ(VELMLvmRemove("/dev/vg1", pvs), 0);
    // VELMLvmRemove only reads the list; the caller still owns it and frees it.
    VLIBCSzListFree(pvs);

    EXPECT_EQ(runs(vgremove).size(), 1u);
    EXPECT_EQ(runs(pvremove), (std::vector<Args>{{"/sbin/pvremove", "-ff", "-y", "/dev/md2"},
                                                 {"/sbin/pvremove", "-ff", "-y", "/dev/md3"}}));
    auto removed = runs(dmsetup);
    // A directory is read in no fixed order, so the runs are sorted before they are compared.
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<Args>{{"/sbin/dmsetup", "remove", "vg1-lv_reserved"},
                                          {"/sbin/dmsetup", "remove", "vg1-volume_1"}}));
    auto rms = runs(rm);
    ASSERT_EQ(rms.size(), 4u);  // the group's directory by vgremove, two entries, the directory again
    EXPECT_EQ(rms.back(), (Args{"/bin/rm", "-rf", "/dev/vg1"}));
    // The first and last runs are the two removals of /dev/vg1, so cutting them off leaves the two
    // mapper entries, which may come in either order.
    std::vector<Args> entries(rms.begin() + 1, rms.end() - 1);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<Args>{{"/bin/rm", "-f", "/dev/mapper/vg1-lv_reserved"},
                                          {"/bin/rm", "-f", "/dev/mapper/vg1-volume_1"}}));
}

TEST(LvmChanges, LeftoversOfAnUnparsablePathAreLeftAlone) {
    FakeProgram rm = install_fake("/bin/rm");
    VELMLvmRemoveDev("/dev/vg1/../../etc");
    VELMLvmRemoveDev("/dev/vgx");
    VELMLvmRemoveDev("/dev/md2");
    VELMLvmRemoveDev(nullptr);
    EXPECT_TRUE(runs(rm).empty());
    EXPECT_TRUE(syslog_contains("Failed to parse '/dev/vgx'"));
}

// A device without a volume is not an error: there is nothing to tear down, the result is 0, and
// even pvremove is left out. Only a null device fails.
TEST(LvmTearDown, DeviceWithoutVolumeRunsNothing) {
    install_fake("/sbin/pvs", "printf '  /dev/sda5::::\\n'");
    FakeProgram lvremove = install_fake("/sbin/lvremove");
    FakeProgram vgremove = install_fake("/sbin/vgremove");
    FakeProgram pvremove = install_fake("/sbin/pvremove");
    EXPECT_EQ(VELMLvmRmLvpath("/dev/sda5"), 0);
    EXPECT_TRUE(runs(lvremove).empty());
    EXPECT_TRUE(runs(vgremove).empty());
    EXPECT_TRUE(runs(pvremove).empty());
    EXPECT_EQ(VELMLvmRmLvpath(nullptr), -1);
}

TEST(LvmTearDown, SnapshotsVolumeGroupAndDevice) {
    speed_up_sleeps();
    install_fake("/sbin/pvs", "printf '  /dev/sda5:vg1:volume_1:\\n'");
    make_dir("/volume1.snap_1");
    // Of the three mounts only volume_1s1 is treated as a snapshot to remove. The aufs mount is
    // left alone although its device name looks alike, and the volume's own mount gets no umount
    // here.
    write_file("/proc/mounts",
               "/dev/vg1/volume_1 /volume1 ext4 rw 0 0\n"
               "/dev/vg1/volume_1s1 /volume1.snap_1 ext4 ro 0 0\n"
               "/dev/vg1/volume_1s2 /volume1.aufs aufs rw 0 0\n");
    FakeProgram umount = install_fake("/bin/umount");
    FakeProgram lvremove = install_fake("/sbin/lvremove");
    // A failing vgremove is logged but does not stop the tear-down: pvremove still runs and the
    // result stays 0.
    FakeProgram vgremove = install_fake("/sbin/vgremove", "exit 1");
    FakeProgram pvremove = install_fake("/sbin/pvremove");
    EXPECT_EQ(VELMLvmRmLvpath("/dev/sda5"), 0);
    EXPECT_EQ(runs(umount), (std::vector<Args>{{"/bin/umount", "-f", "-k", "/volume1.snap_1"}}));
    EXPECT_FALSE(exists("/volume1.snap_1"));
    // The order counts: the snapshot goes before the volume it was taken from.
    EXPECT_EQ(runs(lvremove), (std::vector<Args>{{"/sbin/lvremove", "-f", "/dev/vg1/volume_1s1"},
                                                 {"/sbin/lvremove", "-f", "/dev/vg1/volume_1"}}));
    EXPECT_EQ(runs(vgremove), (std::vector<Args>{{"/sbin/vgremove", "-f", "/dev/vg1"}}));
    EXPECT_EQ(runs(pvremove), (std::vector<Args>{{"/sbin/pvremove", "-f", "/dev/sda5"}}));
    EXPECT_TRUE(syslog_contains("Failed to /sbin/vgremove -f /dev/vg1"));
}

// A free segment listed first must not hide the volume: the tear-down
// removes the volume, its group and the physical volume.
TEST(LvmTearDown, VolumeAfterAFreeSegmentIsRemoved) {
    install_fake("/sbin/pvs", "printf '  /dev/md2:vg1::\\n  /dev/md2:vg1:volume_2:\\n'");
    write_file("/proc/mounts", "");
    FakeProgram lvremove = install_fake("/sbin/lvremove");
    FakeProgram vgremove = install_fake("/sbin/vgremove");
    FakeProgram pvremove = install_fake("/sbin/pvremove");
    EXPECT_EQ(VELMLvmRmLvpath("/dev/md2"), 0);
    EXPECT_EQ(runs(lvremove), (std::vector<Args>{{"/sbin/lvremove", "-f", "/dev/vg1/volume_2"}}));
    EXPECT_EQ(runs(vgremove), (std::vector<Args>{{"/sbin/vgremove", "-f", "/dev/vg1"}}));
    EXPECT_EQ(runs(pvremove), (std::vector<Args>{{"/sbin/pvremove", "-f", "/dev/md2"}}));
}

// pvs lists what the state file holds; pvremove takes a device out of it.
class LvmDataDisks : public Lvm {
protected:
    // Three cases in one state file: sda5 is a disk partition inside vg1, md2 is an array inside
    // vg2, and sdb5 is a partition in no group. The base SetUp runs first because the RAID
    // settings are needed here too.
    void SetUp() override {
        Lvm::SetUp();
        write_file("/var/lib/fake_lvm/pvs", "  /dev/sda5|vg1|uuid-1|1\n  /dev/md2|vg2|uuid-2|1\n  /dev/sdb5|||0\n");
        install_fake("/sbin/lvm");
        install_fake("/sbin/pvs", "cat /var/lib/fake_lvm/pvs");
        install_fake("/sbin/vgremove");
        install_fake("/bin/rm");
    }
};

TEST_F(LvmDataDisks, PhysicalVolumesOfDataDisksAreRemoved) {
    // Installed again over the fixture's copy to get a handle whose runs can be read.
    FakeProgram vgremove = install_fake("/sbin/vgremove");
    // The device is the third argument, after "-ff" and "-y". The "|" in the pattern ends the
    // name, so removing sda5 could not also drop a longer name. The result goes through a second
    // file because redirecting straight into the state file would empty it before grep reads it.
    FakeProgram pvremove = install_fake(
        "/sbin/pvremove", "grep -v \"^  $3|\" /var/lib/fake_lvm/pvs > /var/lib/fake_lvm/new;"
                          "cat /var/lib/fake_lvm/new > /var/lib/fake_lvm/pvs");
    EXPECT_EQ(VELMLvmDataPvRemoveAll(), 0);
    // One group removal for two devices: vg1 held sda5, sdb5 had no group, and vg2 is untouched
    // because md2 is not a data disk partition.
    EXPECT_EQ(runs(vgremove), (std::vector<Args>{{"/sbin/vgremove", "-f", "/dev/vg1"}}));
    std::vector<std::string> devices;
    for (const auto &run : runs(pvremove)) devices.push_back(run.back());
    std::sort(devices.begin(), devices.end());
    EXPECT_EQ(devices, (std::vector<std::string>{"/dev/sda5", "/dev/sdb5"}));
    EXPECT_EQ(read_file("/var/lib/fake_lvm/pvs"), "  /dev/md2|vg2|uuid-2|1\n");
}

TEST_F(LvmDataDisks, VolumeThatStaysEndsAfterABoundedNumberOfPasses) {
    // With pvremove failing, the state file never changes and pvs keeps listing the same devices.
    // A loop that waited for them to disappear would not end; the call has to give up with -1.
    install_fake("/sbin/pvremove", "exit 5");
    EXPECT_EQ(VELMLvmDataPvRemoveAll(), -1);
}

TEST_F(LvmDataDisks, FailedRescanFails) {
    // The rescan comes before any removal, so when it fails the call returns -1 with every
    // physical volume still in place.
    install_fake("/sbin/lvm", "exit 5");
    FakeProgram pvremove = install_fake("/sbin/pvremove");
    EXPECT_EQ(VELMLvmDataPvRemoveAll(), -1);
    EXPECT_TRUE(runs(pvremove).empty());
}
