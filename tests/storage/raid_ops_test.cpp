/*
 * Checks the RAID calls by what they leave behind: the mdadm command lines they run, the files
 * they write, their return codes and their log messages. A typical test installs a fake mdadm,
 * describes arrays and superblocks as text with make_array and examine, makes the call and
 * compares runs() with exact argument lists. The fakes and arrays must be in place before the
 * call. Since runs() can hold the commands of several calls, tests pick an index, filter the list
 * or remove the log between cases.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "disk_fixture.h"
#include "raid_support.h"
#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/core/strlist.h"
#include "velm/storage/raid.h"

using namespace velm::test;
using namespace velm::test::raid;
using Args = std::vector<std::string>;

namespace {

// Packs names into the list type that the requests take, without creating any disk. The caller
// frees the list after the call, whether the call succeeded or failed.
VLIBCSzList *list_of(std::initializer_list<const char *> items) {
    VLIBCSzList *list = VLIBCSzListAlloc(512);
    for (const char *item : items) VLIBCSzListPush(&list, item);
    return list;
}

// A three-disk level 5 array with all disks active, in make_array's key=value form. Tests give it
// whichever members they need.
const char *kRaid5 = "level=5\nraid_disks=3\nactive_disks=3\nsize=64\n";

// The runs after the examine runs with which a creation checks its members.
std::vector<Args> after_examine(const FakeProgram &mdadm) {
    // Creation runs -E on its members ahead of -C, so the first entry of this result is the create
    // command. The emptiness test below has to come first, because a[0] on an empty argument list
    // would be undefined.
    std::vector<Args> all = runs(mdadm), rest;
    for (const Args &a : all)
        if (a.empty() || a[0] != "-E") rest.push_back(a);
    return rest;
}

}  // namespace

// The whole run list is compared, so order counts as well as content: one -E per member in list
// order, then the create command.
TEST(RaidCreate, CommandLinesByLevel) {
    int v090[2] = {0, 90};
    // In the raid5 case 3 devices and 1 spare make 4 slots, and 2 members leave 2 `missing`. A
    // null `meta` gives metadata 1.2, {0, 90} gives 0.90. resync 0 adds --assume-clean for raid5
    // but not for raid0 or linear. Raid1 and raid6 pass -x0 without spares, raid10 then drops the
    // option, and raid0 and linear have none. `size` is in bytes while -z takes KiB: 1048576
    // becomes 1024.
    struct Case {
        const char *name;
        int level, spares, raid_devices, resync;
        uint64_t size;
        int *meta;
        std::initializer_list<const char *> members;
        Args wanted;
    } cases[] = {
        {"raid5 with a spare and missing members", RAID_LEVEL_RAID5, 1, 3, 0, 0, nullptr, {"/dev/sda5", "/dev/sdb5"},
         {"-C", "/dev/md2", "-e", "1.2", "-amd", "--assume-clean", "-R", "-l5", "-n3", "-x1", "/dev/sda5", "/dev/sdb5",
          "missing", "missing"}},
        {"raid1 of one device", RAID_LEVEL_RAID1, 0, 1, 1, 0, v090, {"/dev/sda5"},
         {"-C", "/dev/md2", "-e", "0.90", "-amd", "-R", "-l1", "-f", "-n1", "-x0", "/dev/sda5"}},
        {"raid0 never assumes clean", RAID_LEVEL_RAID0, 0, 2, 0, 0, nullptr, {"/dev/sda5", "/dev/sdb5"},
         {"-C", "/dev/md2", "-e", "1.2", "-amd", "-R", "-l0", "-n2", "/dev/sda5", "/dev/sdb5"}},
        {"linear", RAID_LEVEL_LINEAR, 0, 2, 0, 0, nullptr, {"/dev/sda5", "/dev/sdb5"},
         {"-C", "/dev/md2", "-e", "1.2", "-amd", "-R", "-llinear", "-n2", "/dev/sda5", "/dev/sdb5"}},
        {"raid10 with its layout and spares", RAID_LEVEL_RAID10, 1, 4, 1, 0, nullptr,
         {"/dev/sda5", "/dev/sdb5", "/dev/sdc5", "/dev/sdd5", "/dev/sde5"},
         {"-C", "/dev/md2", "-e", "1.2", "-amd", "-R", "-l10", "-n4", "-pn2", "-x1", "/dev/sda5", "/dev/sdb5",
          "/dev/sdc5", "/dev/sdd5", "/dev/sde5"}},
        {"raid10 without spares has no spare option", RAID_LEVEL_RAID10, 0, 4, 1, 0, nullptr,
         {"/dev/sda5", "/dev/sdb5", "/dev/sdc5", "/dev/sdd5"},
         {"-C", "/dev/md2", "-e", "1.2", "-amd", "-R", "-l10", "-n4", "-pn2", "/dev/sda5", "/dev/sdb5", "/dev/sdc5",
          "/dev/sdd5"}},
        {"size in KiB", RAID_LEVEL_RAID6, 0, 4, 1, 1048576, nullptr, {"/dev/sda5", "/dev/sdb5", "/dev/sdc5", "/dev/sdd5"},
         {"-C", "/dev/md2", "-e", "1.2", "-amd", "-R", "-l6", "-n4", "-x0", "-z", "1024", "/dev/sda5", "/dev/sdb5",
          "/dev/sdc5", "/dev/sdd5"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the state kept for the fake, so a case does not start with what an earlier one
        // created.
        remove_path("/var/lib/fake_mdadm");
        FakeProgram mdadm = install_mdadm();
        RAID_CREATE_REQUEST req{};
        req.szDevice = const_cast<char *>("/dev/md2");
        req.pMetaVersion = c.meta;
        req.level = c.level;
        req.spares = c.spares;
        req.raidDevices = c.raid_devices;
        req.size = c.size;
        req.pMembers = list_of(c.members);
        req.resync = c.resync;
        EXPECT_EQ(VELMRaidCreate(&req), 0);
        VLIBCSzListFree(req.pMembers);
        std::vector<Args> expected;
        for (const char *m : c.members) expected.push_back({"-E", m});
        expected.push_back(c.wanted);
        EXPECT_EQ(runs(mdadm), expected);
    }
}

TEST(RaidCreate, SizeHintFromTheVolumeMarker) {
    // The number in the marker's name is in GiB and -z takes KiB, so volume.2 becomes 2 * 1048576
    // = 2097152. The hint is used when the smallest member can hold it: 8388608 sectors are 4 GiB,
    // 4194304 are exactly 2 GiB and still enough, and 2097152 are 1 GiB, so no -z is passed.
    struct Case {
        const char *marker;
        off_t smallest_sectors;
        const char *wanted;  // the -z value, or null for none
    } cases[] = {
        {"/tmp/volume.2", 8388608, "2097152"},
        {"/tmp/volume.2", 4194304, "2097152"},
        {"/tmp/volume.2", 2097152, nullptr},
        // 4096 GiB in KiB does not fit 32 bits.
        {"/tmp/volume.4096", 8796093022208LL / 512, "4294967296"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.marker) + " " + std::to_string(c.smallest_sectors));
        FakeProgram mdadm = install_mdadm();
        // Recreating /tmp removes the previous case's marker, which would otherwise lie beside the
        // new one.
        remove_path("/tmp");
        make_dir("/tmp", 01777);
        write_file(c.marker, "");
        make_disk("sda5", c.smallest_sectors);
        // With the second member twice as large, the 1 GiB case shows that the smaller one
        // decides: 2 GiB would fit on sdb5 but not on sda5.
        make_disk("sdb5", c.smallest_sectors * 2);
        RAID_CREATE_REQUEST req{};
        req.szDevice = const_cast<char *>("/dev/md2");
        req.level = RAID_LEVEL_RAID1;
        req.raidDevices = 2;
        req.pMembers = list_of({"/dev/sda5", "/dev/sdb5"});
        req.resync = 1;
        EXPECT_EQ(VELMRaidCreate(&req), 0);
        VLIBCSzListFree(req.pMembers);
        Args args = after_examine(mdadm).at(0);
        auto z = std::find(args.begin(), args.end(), "-z");
        if (c.wanted) {
            ASSERT_NE(z, args.end());
            EXPECT_EQ(*(z + 1), c.wanted);
        } else {
            EXPECT_EQ(z, args.end());
        }
        // Without this the first command found in the next round could be the one from this round.
        remove_path(mdadm.log);
    }
}

TEST(RaidCreate, MarkerOfAnotherUserIsIgnored) {
    FakeProgram mdadm = install_mdadm();
    // A 1 GiB hint would fit on the 4 GiB disk below, so the owner, uid 1000, is what keeps -z out
    // of the command.
    write_file("/tmp/volume.1", "", 0644, 1000, 1000);
    make_disk("sda5", 8388608);
    RAID_CREATE_REQUEST req{};
    req.szDevice = const_cast<char *>("/dev/md2");
    req.level = RAID_LEVEL_RAID1;
    req.raidDevices = 1;
    req.pMembers = list_of({"/dev/sda5"});
    EXPECT_EQ(VELMRaidCreate(&req), 0);
    VLIBCSzListFree(req.pMembers);
    Args args = after_examine(mdadm).at(0);
    EXPECT_EQ(std::find(args.begin(), args.end(), "-z"), args.end());
}

TEST(RaidCreate, BadRequestsRunNothing) {
    FakeProgram mdadm = install_mdadm();
    // A request is checked in full before any program starts, so at the end not even an -E run may
    // be logged. Spares must be fewer than members, which rules out 1 spare with 1 member. Devices
    // plus spares must cover the members, and 1 + 0 is too few for 2. Names with shell text or the
    // form of an option are refused as well.
    struct Case {
        const char *name, *device;
        int level, spares, raid_devices;
        std::initializer_list<const char *> members;
    } cases[] = {
        {"no members", "/dev/md2", RAID_LEVEL_RAID1, 0, 2, {}},
        {"negative spares", "/dev/md2", RAID_LEVEL_RAID1, -1, 2, {"/dev/sda5"}},
        {"spares not below members", "/dev/md2", RAID_LEVEL_RAID1, 1, 2, {"/dev/sda5"}},
        {"too few slots", "/dev/md2", RAID_LEVEL_RAID5, 0, 1, {"/dev/sda5", "/dev/sdb5"}},
        {"unknown level", "/dev/md2", 3, 0, 2, {"/dev/sda5", "/dev/sdb5"}},
        {"shell text in a member", "/dev/md2", RAID_LEVEL_RAID1, 0, 1, {"/dev/sda5;reboot"}},
        {"option as a device", "--zero-superblock", RAID_LEVEL_RAID1, 0, 1, {"/dev/sda5"}},
    };
    for (const auto &c : cases) {
        RAID_CREATE_REQUEST req{};
        req.szDevice = const_cast<char *>(c.device);
        req.level = c.level;
        req.spares = c.spares;
        req.raidDevices = c.raid_devices;
        req.pMembers = list_of(c.members);
        EXPECT_EQ(VELMRaidCreate(&req), -1) << c.name;
        VLIBCSzListFree(req.pMembers);
    }
    EXPECT_EQ(VELMRaidCreate(nullptr), -1);
    EXPECT_TRUE(runs(mdadm).empty());
}

TEST(RaidCreate, ToolFailureAndDeathBySignalFail) {
    // A program that dies from a signal has no exit status, so it is a separate path from a
    // non-zero exit, and both must come back as -1. In the script `$$` is the shell's own process
    // id, so the fake kills itself.
    for (const char *scenario : {"exit 1", "kill -9 $$"}) {
        install_fake("/sbin/mdadm", scenario);
        RAID_CREATE_REQUEST req{};
        req.szDevice = const_cast<char *>("/dev/md2");
        req.level = RAID_LEVEL_RAID1;
        req.raidDevices = 1;
        req.pMembers = list_of({"/dev/sda5"});
        EXPECT_EQ(VELMRaidCreate(&req), -1) << scenario;
        VLIBCSzListFree(req.pMembers);
    }
    EXPECT_TRUE(syslog_contains("Failed to do '/sbin/mdadm -C /dev/md2"));
}

TEST(RaidAdd, CommandByLevel) {
    // The array's level picks the form of the command: 5 and 10 take a plain -a, while an array
    // whose level reads -1 needs --grow in front.
    struct Case {
        const char *level;
        Args wanted;
    } cases[] = {
        {"5", {"/dev/md2", "-a", "/dev/sdd5"}},
        {"10", {"/dev/md2", "-a", "/dev/sdd5"}},
        {"-1", {"--grow", "/dev/md2", "-a", "/dev/sdd5"}},
    };
    for (const auto &c : cases) {
        FakeProgram mdadm = install_fake("/sbin/mdadm", "echo added; exit 0");
        // The comparison below expects exactly one run, so commands from earlier cases have to go.
        remove_path(mdadm.log);
        make_array(2, std::string("level=") + c.level + "\nraid_disks=4\nactive_disks=4\nsize=64\n",
                   {{"sda5", "in_sync", "0"}});
        EXPECT_EQ(VELMRaidAdd("/dev/md2", "/dev/sdd5"), 0) << c.level;
        EXPECT_EQ(runs(mdadm), std::vector<Args>{c.wanted}) << c.level;
    }
    // Three adds have each printed a line, yet the file holds one: every add starts the log over
    // instead of appending.
    EXPECT_EQ(read_file("/tmp/raid_add.log"), "added\n");
}

TEST(RaidAdd, RefusesRaid0AndStoppedArraysAndLinkedLogs) {
    FakeProgram mdadm = install_mdadm();
    make_array(2, "level=0\nraid_disks=2\nsize=64\n", {{"sda5", "in_sync", "0"}});
    EXPECT_EQ(VELMRaidAdd("/dev/md2", "/dev/sdd5"), -1);
    // The number in the message is the library's own level value, not md's: the array was
    // described with level=0 and the text says 1.
    EXPECT_TRUE(syslog_contains("Bad raid level to add disk: 1"));
    make_array(3, "running=no\n");
    EXPECT_EQ(VELMRaidAdd("/dev/md3", "/dev/sdd5"), -1);
    EXPECT_TRUE(syslog_contains("Failed to get RAID '/dev/md3' info. Can not add disk into it. "));
    EXPECT_TRUE(runs(mdadm).empty());

    // The output file is never written through a link planted in /tmp: the
    // link gives way to root's own log.
    make_array(4, kRaid5, {{"sda6", "in_sync", "0"}});
    write_file("/etc/keep", "keep\n");
    // The add sends mdadm's output to this path, so opening it through the link would overwrite
    // /etc/keep.
    symlink("/etc/keep", "/tmp/raid_add.log");
    EXPECT_EQ(VELMRaidAdd("/dev/md4", "/dev/sdd6"), 0);
    EXPECT_EQ(read_file("/etc/keep"), "keep\n");
    struct stat st {};
    // lstat examines the name itself. stat would follow a link and report its target, which is a
    // regular file too.
    ASSERT_EQ(lstat("/tmp/raid_add.log", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

// Another user can make "/tmp/raid_add.log" first: the log is written in
// place only when root alone may write it (root's own log of an earlier run
// is reused); anything else gives way to a fresh log of root's.
TEST(RaidAdd, LogInTmpIsWrittenOnlyWhenRootAloneMayWriteIt) {
    const struct {
        const char *what;
        uid_t uid;
        mode_t mode;
        bool hardLink;
    } cases[] = {
        {"root's old log", 0, 0644, false},
        {"another user's file", 1000, 0644, false},
        {"root's group-writable file", 0, 0664, false},
        {"hard link to a root file", 0, 0644, true},
    };
    make_array(4, kRaid5, {{"sda6", "in_sync", "0"}});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeProgram mdadm = install_fake("/sbin/mdadm", "echo added; exit 0");
        remove_path(mdadm.log);
        remove_path("/tmp/raid_add.log");
        write_file("/etc/keep", "keep\n", c.mode, c.uid);
        // With a hard link both names share one inode, so writing to the log would change
        // /etc/keep. Owner 0 and mode 0644 look right in this case; the link count is what tells
        // it apart from root's old log.
        if (c.hardLink) {
            ASSERT_EQ(link("/etc/keep", "/tmp/raid_add.log"), 0);
        } else {
            write_file("/tmp/raid_add.log", "keep\n", c.mode, c.uid);
        }
        // What root may not trust is replaced by a fresh log of root's, never
        // written through and never a reason to refuse the add.
        EXPECT_EQ(VELMRaidAdd("/dev/md4", "/dev/sdd6"), 0);
        EXPECT_EQ(read_file("/tmp/raid_add.log"), "added\n");
        struct stat st {};
        ASSERT_EQ(lstat("/tmp/raid_add.log", &st), 0);
        // 022 covers write permission for group and others. The same conditions hold for a log
        // that is reused and for one that is made afresh.
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0 && st.st_nlink == 1 && (st.st_mode & 022) == 0);
        EXPECT_EQ(read_file("/etc/keep"), "keep\n");
        // The fake's own log is proof that mdadm was started, whatever was found in /tmp.
        EXPECT_TRUE(exists(mdadm.log));
    }
}

TEST(RaidDevCountChange, BackupFileOnlyForParityLevels) {
    speed_up_sleeps();
    FakeProgram mdadm = install_mdadm();
    make_array(2, "level=1\nraid_disks=2\nactive_disks=2\nsize=64\n", {{"sda5", "in_sync", "0"}});
    // The second argument is the number of devices to add, not the new total: 2 + 1 gives -n 3.
    EXPECT_EQ(VELMRaidDevCountChange("/dev/md2", 1), 0);
    EXPECT_EQ(runs(mdadm).at(0), (Args{"--grow", "/dev/md2", "-n", "3"}));

    make_array(3, kRaid5, {{"sda6", "in_sync", "0"}});
    EXPECT_EQ(VELMRaidDevCountChange("/dev/md3", 2), 0);
    // The raid1 command is still at index 0, so this one is at 1.
    Args grow = runs(mdadm).at(1);
    ASSERT_EQ(grow.size(), 5u);
    EXPECT_EQ(Args(grow.begin(), grow.begin() + 4), (Args{"--grow", "/dev/md3", "-n", "5"}));
    EXPECT_TRUE(grow[4].starts_with("--backup-file=/etc/raid/bkp_reshape/md3_")) << grow[4];
    // The end of the name is a timestamp that differs from run to run, so its length is compared
    // with that of a sample: eight digits, an underscore and six digits.
    EXPECT_EQ(grow[4].size(), std::string("--backup-file=/etc/raid/bkp_reshape/md3_20260101_120000").size());
    struct stat st {};
    // The test does not make this directory itself; the call has to, or mdadm would have no place
    // for the backup file.
    EXPECT_EQ(stat("/etc/raid/bkp_reshape", &st), 0);

    EXPECT_EQ(VELMRaidDevCountChange("/dev/md3", 0), -1);
    fail_when("mdadm", "--grow");
    // The fake's grow did not change the array's description, which still says raid_disks=3. The
    // wanted count is therefore 3 + 1 = 4, as the message below shows, not 6.
    EXPECT_EQ(VELMRaidDevCountChange("/dev/md3", 1), -1);
    EXPECT_TRUE(syslog_contains("mdadm failed to [/sbin/mdadm --grow /dev/md3 -n 4"));
}

TEST(RaidAssemble, CommandAndFailure) {
    FakeProgram mdadm = install_mdadm();
    // `force` becomes -f and the UUID follows -u. --run stands before the members, which keep
    // their list order.
    RAID_ASSEMBLE_REQUEST req{};
    req.szDevice = const_cast<char *>("/dev/md2");
    req.szUuid = const_cast<char *>("a1b2:c3d4");
    req.force = 1;
    req.pMembers = list_of({"/dev/sda5", "/dev/sdb5"});
    EXPECT_EQ(VELMRaidAssemble(&req), 0);
    EXPECT_EQ(runs(mdadm).at(0), (Args{"/dev/md2", "-A", "-f", "-u", "a1b2:c3d4", "--run", "/dev/sda5", "/dev/sdb5"}));
    // A failed assembly is reported, not hidden.
    fail_when("mdadm", "-A");
    EXPECT_EQ(VELMRaidAssemble(&req), -1);
    VLIBCSzListFree(req.pMembers);

    // The first list has been freed, so the request needs a new one before it is used again. An
    // empty list is refused, because there is nothing to assemble from.
    req.pMembers = list_of({});
    EXPECT_EQ(VELMRaidAssemble(&req), -1);
    VLIBCSzListFree(req.pMembers);
}

TEST(RaidAssemble, ByInfoUsesTheRecordsMembersAndUuid) {
    FakeProgram mdadm = install_mdadm();
    make_array(2, kRaid5, {{"sda5", "in_sync", "0"}, {"sdb5", "in_sync", "1"}});
    RAID_INFO *info = nullptr;
    ASSERT_EQ(VELMRaidInfoGet("/dev/md2", &info), 1);
    // The UUID is filled in by hand so that its value is known. The assembly is then the first
    // logged run, which means that reading the array's record started no mdadm.
    snprintf(info->szUuid, sizeof info->szUuid, "%s", "u-1");
    EXPECT_EQ(VELMRaidAssembleByInfo(info), 0);
    // Members follow the order of the record's list, which here has sdb5 ahead of sda5, the
    // reverse of how the array was described. Assembling by record passes no -f.
    EXPECT_EQ(runs(mdadm).at(0), (Args{"/dev/md2", "-A", "-u", "u-1", "--run", "/dev/sdb5", "/dev/sda5"}));
    fail_when("mdadm", "-A");
    EXPECT_EQ(VELMRaidAssembleByInfo(info), -1);
    EXPECT_TRUE(syslog_contains("Failed to assemble /dev/md2"));
    VELMRaidInfoFree(info);
}

TEST(RaidRemoveDisk, FaultsThenRemoves) {
    speed_up_sleeps();
    FakeProgram mdadm = install_mdadm();
    make_array(2, kRaid5, {{"sda5", "in_sync", "0"}, {"sdb5", "in_sync", "1"}});
    // The last argument asks for the member to be marked faulty first: 1 gives -f and then -r,
    // while 0 goes straight to -r.
    EXPECT_EQ(VELMRaidRemoveDisk("/dev/md2", "/dev/sdb5", 1), 0);
    EXPECT_EQ(runs(mdadm), (std::vector<Args>{{"/dev/md2", "-f", "/dev/sdb5"}, {"/dev/md2", "-r", "/dev/sdb5"}}));
    EXPECT_EQ(VELMRaidRemoveDisk("/dev/md2", "/dev/sda5", 0), 0);
    EXPECT_EQ(runs(mdadm).back(), (Args{"/dev/md2", "-r", "/dev/sda5"}));
}

TEST(RaidRemoveDisk, MemberThatStaysActiveIsNotRemoved) {
    speed_up_sleeps();
    // This fake reports success but changes nothing, so sdb5 stays in_sync. The call must go by
    // the array's state and not by mdadm's exit status, and give up before -r, which leaves a
    // single run.
    FakeProgram mdadm = install_fake("/sbin/mdadm", "exit 0");
    make_array(2, kRaid5, {{"sda5", "in_sync", "0"}, {"sdb5", "in_sync", "1"}});
    EXPECT_EQ(VELMRaidRemoveDisk("/dev/md2", "/dev/sdb5", 1), -1);
    EXPECT_EQ(runs(mdadm).size(), 1u);
    EXPECT_TRUE(syslog_contains("Failed to fault dev /dev/sdb5"));
}

TEST(RaidRemove, StopsAndCleansEverySuperblockOfTheArray) {
    speed_up_sleeps();
    FakeProgram mdadm = install_mdadm();
    make_array(2, kRaid5, {{"sda5", "in_sync", "0"}, {"sdb5", "in_sync", "1"}});
    const char *sb = "          Version : 1.2\n       Array UUID : 11:22:33:44\n             Name : velm:2\n";
    examine("sda5", sb);
    examine("sdb5", sb);
    // This partition has a superblock with another array's UUID, so it must not be cleared.
    examine("sdc5", "          Version : 1.2\n       Array UUID : 55:66\n");
    // All three partitions are listed, so sdc5 is passed over because of its UUID and not because
    // it is unknown.
    write_file("/proc/partitions",
               "major minor  #blocks  name\n\n   8        5     1000 sda5\n   8       21     1000 sdb5\n"
               "   8       37     1000 sdc5\n   9        2     2000 md2\n");
    RAID_INFO *info = nullptr;
    ASSERT_EQ(VELMRaidInfoGet("/dev/md2", &info), 1);
    EXPECT_EQ(VELMRaidRemove(info), 0);
    VELMRaidInfoFree(info);
    auto all = runs(mdadm);
    std::vector<Args> changes;
    for (const auto &a : all)
        if (a[0] != "-E") changes.push_back(a);
    // The order matters: mdadm cannot clear the superblock of a member that a running array still
    // holds, so the stop has to come first.
    EXPECT_EQ(changes, (std::vector<Args>{{"-S", "/dev/md2"},
                                          {"--zero-superblock", "/dev/sda5"},
                                          {"--zero-superblock", "/dev/sdb5"}}));
}

TEST(RaidRemove, GivesUpAfterThreeStops) {
    speed_up_sleeps();
    FakeProgram mdadm = install_mdadm();
    fail_when("mdadm", "-S");
    make_array(2, kRaid5, {{"sda5", "in_sync", "0"}});
    RAID_INFO *info = nullptr;
    ASSERT_EQ(VELMRaidInfoGet("/dev/md2", &info), 1);
    EXPECT_EQ(VELMRaidRemove(info), -1);
    VELMRaidInfoFree(info);
    int stops = 0;
    // Each comparison adds 1 for a -S run and 0 for any other, so examine runs do not disturb the
    // count.
    for (const auto &a : runs(mdadm)) stops += a[0] == "-S";
    EXPECT_EQ(stops, 3);
    EXPECT_TRUE(syslog_contains("Reach RAID stop retry limit"));
}

TEST(RaidSuperblock, ParsesExamineOutput) {
    install_mdadm();
    examine("sda5",
            "/dev/sda5:\n          Magic : a92b4efc\n        Version : 1.2\n    Feature Map : 0x0\n"
            "     Array UUID : 7c1e3c5e:0b9d0c4a:9a4b4c1e:5b2f7f10\n           Name : velmstation:2  (local to host x)\n"
            "     Raid Level : raid5\n   Raid Devices : 3\n    Device Role : Active device 1\n         Events : 42\n");
    examine("sdb1",
            "/dev/sdb1:\n          Magic : a92b4efc\n        Version : 0.90.00\n           UUID : aa:bb:cc:dd (local to host x)\n"
            "Preferred Minor : 0\n     Raid Level : raid4\n   Raid Devices : 4\n\n"
            "      Number   Major   Minor   RaidDevice State\nthis     3       8       17        3      active sync   /dev/sdb1\n");
    examine("sdc5", "        Version : 1.2\n    Device Role : spare\n");
    // In 1.2 output the part of Name after the colon gives the array, velmstation:2 being md2, and
    // Device Role gives the role. The 0.90 output has Preferred Minor for the array and the
    // RaidDevice column of the `this` row for the role, 3 here. Its UUID ends at the first space,
    // and raid4 is reported as RAID_LEVEL_RAID5. A spare has role -1; values that the text lacks
    // stay empty or 0.
    struct Case {
        const char *device;
        int major, minor;
        const char *uuid, *md;
        int level, raid_devices, role, events;
    } cases[] = {
        {"/dev/sda5", 1, 2, "7c1e3c5e:0b9d0c4a:9a4b4c1e:5b2f7f10", "/dev/md2", RAID_LEVEL_RAID5, 3, 1, 42},
        {"/dev/sdb1", 0, 90, "aa:bb:cc:dd", "/dev/md0", RAID_LEVEL_RAID5, 4, 3, 0},
        {"/dev/sdc5", 1, 2, "", "", 0, 0, -1, 0},
    };
    for (const auto &c : cases) {
        RAID_SUPERBLOCK sb{};
        ASSERT_EQ(VELMRaidSuperblockGet(c.device, &sb), 1) << c.device;
        EXPECT_EQ(sb.metaMajor, c.major) << c.device;
        EXPECT_EQ(sb.metaMinor, c.minor) << c.device;
        EXPECT_STREQ(sb.szUuid, c.uuid) << c.device;
        EXPECT_STREQ(sb.szMdPath, c.md) << c.device;
        EXPECT_EQ(sb.level, c.level) << c.device;
        EXPECT_EQ(sb.raidDevices, c.raid_devices) << c.device;
        EXPECT_EQ(sb.role, c.role) << c.device;
        EXPECT_EQ(sb.events, c.events) << c.device;
    }
    RAID_SUPERBLOCK sb{};
    // The results are 1 for a superblock that was read, 0 for a device without one and -1 for an
    // error. Errors here are a version without a dot, a role that is neither active nor spare, and
    // a name that holds two devices.
    EXPECT_EQ(VELMRaidSuperblockGet("/dev/sdd5", &sb), 0);
    examine("sde5", "        Version : 12\n");
    EXPECT_EQ(VELMRaidSuperblockGet("/dev/sde5", &sb), -1);
    examine("sdf5", "    Device Role : Replacement device 2\n");
    EXPECT_EQ(VELMRaidSuperblockGet("/dev/sdf5", &sb), -1);
    EXPECT_EQ(VELMRaidSuperblockGet("/dev/sda5 /dev/sdb5", &sb), -1);
}

TEST(RaidSuperblock, UuidAndMembershipOfAnArray) {
    write_defaults();
    install_mdadm();
    make_array(2, kRaid5, {{"sda5", "in_sync", "0"}});
    examine("sda5", "        Version : 1.2\n     Array UUID : 11:22\n           Name : x:2\n");
    examine("sdb5", "        Version : 1.2\n     Array UUID : 11:22\n           Name : x:2\n");
    examine("sdc5", "        Version : 1.2\n     Array UUID : 33:44\n           Name : x:3\n");
    char uuid[64] = "";
    EXPECT_EQ(VELMRaidUuidGet("/dev/md2", uuid, sizeof uuid), 1);
    EXPECT_STREQ(uuid, "11:22");
    // A stopped array gives 0, which is not an error. md4 below is running but has no member to
    // read a UUID from, and that gives -1.
    make_array(3, "running=no\n");
    EXPECT_EQ(VELMRaidUuidGet("/dev/md3", uuid, sizeof uuid), 0);
    make_array(4, kRaid5);
    EXPECT_EQ(VELMRaidUuidGet("/dev/md4", uuid, sizeof uuid), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x6100);

    RAID_INFO *info = nullptr;
    ASSERT_EQ(VELMRaidInfoGet("/dev/md2", &info), 1);
    // The superblock decides membership, not the member list: md2 lists sda5 alone, yet sdb5 has
    // the same UUID. The disk is given whole, and with 0 as the partition number its partition 5
    // is still found. The call also stores the array's UUID in the record, as checked next.
    EXPECT_EQ(VELMRaidIsDiskBelongTo(info, 0, "/dev/sdb"), 1);
    EXPECT_STREQ(info->szUuid, "11:22");
    EXPECT_EQ(VELMRaidIsDiskBelongTo(info, 0, "/dev/sdc"), 0);
    EXPECT_EQ(VELMRaidIsDiskBelongTo(info, 5, "/dev/sdc"), 0);
    VELMRaidInfoFree(info);
}

TEST(RaidSuperblock, DiskUsedByRaid) {
    write_defaults();
    install_mdadm();
    install_sfdisk();
    examine("sda3", "        Version : 1.2\n           Name : x:2\n");
    examine("sdb5", "        Version : 1.2\n           Name : x:7\n");
    examine("sdc", "        Version : 1.2\n           Name : x:2\n");
    examine("sdd", "        Version : 1.2\n           Name : x:101\n");
    // A superblock on partition 3 or 5 marks a disk as used. One on the whole disk counts for
    // array 101 but not for array 2, so sdc is reported as unused although its superblock names
    // md2. Where no array is found, `md` must keep the -1 it starts with.
    struct Case {
        const char *disk;
        int used, md;
    } cases[] = {{"/dev/sda", 1, 2}, {"/dev/sdb", 1, 7}, {"/dev/sdc", 0, -1}, {"/dev/sdd", 1, 101},
                 // A data partition that does not answer is unknown, not unused.
                 {"/dev/sde", -1, -1}};
    velm::test::disks::make_absent_disk("sde5");
    for (const auto &c : cases) {
        int md = -1;
        EXPECT_EQ(VELMRaidDiskIsUsedByRaid(c.disk, &md), c.used) << c.disk;
        EXPECT_EQ(md, c.md) << c.disk;
    }
    EXPECT_EQ(VELMRaidDiskIsUsedByRaid(nullptr, nullptr), -1);
}

TEST(RaidScrubbing, MarkerPathAndRemoval) {
    // A leading /dev/ is dropped and every remaining slash becomes a dot, so the marker is a
    // single name directly under the root. In volume1....etc the two dots of the path have two
    // former slashes around them and no longer lead to a parent directory.
    struct Case {
        const char *path, *wanted;
    } cases[] = {{"/dev/md2", "/.scrubbing.md2"},
                 {"/volume1", "/.scrubbing.volume1"},
                 {"/dev/vg1/volume_1", "/.scrubbing.vg1.volume_1"},
                 {"/volume1/../etc", "/.scrubbing.volume1....etc"}};
    for (const auto &c : cases) {
        char buf[64];
        EXPECT_EQ(VELMRaidGenDataScrubbingFilePath(c.path, buf, sizeof buf), 0) << c.path;
        EXPECT_STREQ(buf, c.wanted);
    }
    // "/.scrubbing." has 12 characters and "md2" has 3, so with the terminating zero 16 bytes are
    // needed: 15 are refused and 16 just fit.
    char small[15];
    EXPECT_EQ(VELMRaidGenDataScrubbingFilePath("/dev/md2", small, sizeof small), -1);
    char fits[16];
    EXPECT_EQ(VELMRaidGenDataScrubbingFilePath("/dev/md2", fits, sizeof fits), 0);
    // Once the /dev/ prefix is gone no name is left, and a marker without one could not be told
    // apart by array.
    EXPECT_EQ(VELMRaidGenDataScrubbingFilePath("/dev/", fits, sizeof fits), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);

    write_file("/.scrubbing.md2", "");
    EXPECT_EQ(VELMRaidRemoveDataScrubbing("/dev/md2"), 0);
    EXPECT_FALSE(exists("/.scrubbing.md2"));
}

TEST(RaidSysfs, BadSectorRemapWritesTheSwitch) {
    make_dir("/sys/block/md2/md");
    write_file("/sys/block/md2/md/auto_remap", "0\n");
    // Any value but 0 is meant as "on": 5 is written to the switch as 1.
    EXPECT_EQ(VELMRaidBadSectorRemap("/dev/md2", 5), 0);
    EXPECT_EQ(read_file("/sys/block/md2/md/auto_remap"), "1\n");
    EXPECT_EQ(VELMRaidBadSectorRemap("/dev/md2", 0), 0);
    EXPECT_EQ(read_file("/sys/block/md2/md/auto_remap"), "0\n");
    EXPECT_EQ(VELMRaidBadSectorRemap("/dev/sda", 1), -1);
}

TEST(RaidSystem, DiskStatusInTheSystemArrays) {
    write_defaults();
    // Disks are numbered from 1 for sda, so this assigns sda and sdb to swap.
    write_file("/etc/velminfo.conf", "swap_disks=\"1 2\"\n");
    make_disk("sda", 100);
    make_array(0, "level=1\nraid_disks=4\nactive_disks=3\nsize=64\n",
               {{"sda1", "in_sync", "0"}, {"sdb1", "in_sync", "1"}, {"sdc1", "in_sync", "2"}, {"sdd1", "faulty", "3"}});
    make_array(1, "level=1\nraid_disks=4\nactive_disks=2\nsize=64\n",
               {{"sda2", "in_sync", "0"}, {"sdc2", "in_sync", "2"}});
    RAID_SYSTEM system{};
    ASSERT_EQ(VELMRaidSystemGet(&system), 0);
    // Status 1 means that the disk's place in both arrays agrees with the swap assignment, and 2
    // that it does not or that a member is faulty. Result 0 is for a disk in neither array. The
    // first case passes a partition, /dev/sda3, and is answered for its disk.
    struct Case {
        const char *disk;
        int result, status;
    } cases[] = {
        {"/dev/sda3", 1, 1},  // both arrays, assigned to swap
        {"/dev/sdb", 1, 2},   // assigned to swap but not in md1
        {"/dev/sdc", 1, 2},   // not assigned, yet in md1
        {"/dev/sdd", 1, 2},   // faulty in md0
        {"/dev/sde", 0, RAID_DISK_NONE},
    };
    for (const auto &c : cases) {
        int status = 0;
        EXPECT_EQ(VELMRaidSystemDiskStatusGet(&system, c.disk, &status), c.result) << c.disk;
        EXPECT_EQ(status, c.status) << c.disk;
    }
    int root = 0, swap = 0;
    // The detailed call keeps apart what the status above merges into one number: sdb is in sync
    // in md0 and absent from md1.
    EXPECT_EQ(VELMRaidSystemDiskStatusDetailGet(&system, "/dev/sdb", &root, &swap), 1);
    EXPECT_EQ(root, RAID_DISK_IN_SYNC);
    EXPECT_EQ(swap, RAID_DISK_NONE);
    VELMRaidSystemFree(&system);
    EXPECT_EQ(system.pRoot, nullptr);

    // md0 can still be read, but with md1 stopped the call must fail as a whole and leave pRoot
    // null, so the caller is not handed half a result.
    make_array(1, "running=no\n");
    EXPECT_EQ(VELMRaidSystemGet(&system), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPERATION);
    EXPECT_EQ(system.pRoot, nullptr);
}

TEST(RaidSystem, AddsSystemAndSwapPartitions) {
    write_defaults();
    write_file("/etc/velminfo.conf", "swap_disks=\"2\"\n");
    FakeProgram mdadm = install_mdadm();
    make_array(0, "level=1\nraid_disks=4\nactive_disks=1\nsize=64\n", {{"sda1", "in_sync", "0"}});
    make_array(1, "level=1\nraid_disks=4\nactive_disks=1\nsize=64\n", {{"sda2", "in_sync", "0"}});
    // sdb is disk 2 and assigned to swap, so its partition 1 joins md0 and its partition 2 joins
    // md1. sdc is not assigned, so it joins md0 alone, and that counts as success too.
    EXPECT_EQ(VELMRaidSystemAdd("/dev/sdb"), 0);
    EXPECT_EQ(VELMRaidSystemAdd("/dev/sdc"), 0);
    EXPECT_EQ(runs(mdadm), (std::vector<Args>{{"/dev/md0", "-a", "/dev/sdb1"},
                                              {"/dev/md1", "-a", "/dev/sdb2"},
                                              {"/dev/md0", "-a", "/dev/sdc1"}}));
}
