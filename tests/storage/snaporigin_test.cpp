// Snapshot-origin targets through the fake dmsetup: names, the command
// vectors and the tables fed on standard input, and the order of a resize.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vspace_support.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/storage/snapshot_origin.h"
#include "velm/storage/vspace.h"

using namespace velm::test;
using namespace velm::test::vspace;

namespace {

using Argv = std::vector<std::string>;

// Puts the program path in front, so that an expected vector has the shape fake.calls() records:
// element 0 the program, 1 the verb, 2 the target name.
Argv dm(std::initializer_list<std::string> args) {
    Argv argv{"/sbin/dmsetup"};
    argv.insert(argv.end(), args);
    return argv;
}

// The struct starts zeroed, so pNext is null until a test links volumes together. strcpy checks no
// lengths: the literals passed in must fit the fixed fields. Leaving out origin gives an empty
// szOriginDevice, which stands for a volume without a target.
SPACE_INFO volume(const char *device, const char *path, const char *origin = "") {
    SPACE_INFO s{};
    strcpy(s.szDevice, device);
    strcpy(s.szReference, device);
    strcpy(s.szPath, path);
    strcpy(s.szOriginDevice, origin);
    s.type = SPACE_TYPE_VOLUME;
    return s;
}

// A 1 MiB volume device (2048 sectors) as the simulated block layer sees it.
void make_volume_device(const std::string &path, off_t bytes = 1 << 20) {
    // The file is emptied first and then stretched by truncate, so a second call on the same path
    // sets a new size instead of adding to the old one.
    write_file(path, "");
    // ASSERT_EQ needs a function returning void, and a failure here returns only from this helper;
    // the calling test carries on.
    ASSERT_EQ(truncate(path.c_str(), bytes), 0);
}

}  // namespace

TEST(SnapshotOrigin, NamesComeOnlyFromVolumePathsWithAPositiveNumber) {
    // The rejected rows cover zero, a sign, no digits at all, and letters before or after the
    // digits. The last row passes a null path, which must yield null and not crash.
    struct Case {
        const char *path;
        const char *name;  // null: none
    } cases[] = {
        {"/volume3", "vol3-origin"}, {"/volume12", "vol12-origin"}, {"/volume0", nullptr}, {"/volumeX3", nullptr},
        {"/volume", nullptr},        {"/volume3x", nullptr},        {"/volume-1", nullptr}, {nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path ? c.path : "null");
        char *name = VELMSnapshotOriginNameGet(c.path);
        char *mapper = VELMSnapshotOriginMapperPathGet(c.path);
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr);
            EXPECT_EQ(mapper, nullptr);
        } else {
            EXPECT_STREQ(name, c.name);
            EXPECT_EQ(std::string(mapper), std::string("/dev/mapper/") + c.name);
        }
        // Reached for the rejected paths too, so the test also relies on the free function
        // accepting null.
        VELMSnapshotOriginStrFree(name);
        VELMSnapshotOriginStrFree(mapper);
    }
}

TEST(SnapshotOrigin, CreateFeedsTheTableOnStandardInputAndRefusesWhatCannotBeSized) {
    FakeProgram fake = install_dmsetup();
    make_volume_device("/dev/vg1/volume_1");
    char buf[128] = {};
    ASSERT_EQ(VELMSnapshotOriginTargetCreate("/dev/vg1/volume_1", "/volume1", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "/dev/mapper/vol1-origin");
    // The arguments carry only the verb and the name. The table is absent here because it travels
    // on standard input, which dm_tables() records separately.
    EXPECT_EQ(fake.calls(), std::vector<Argv>{dm({"create", "vol1-origin"})});
    // A table line holds start sector, length in sectors, target type and device. 1 MiB is 1048576
    // bytes, and divided by 512 that gives the 2048.
    EXPECT_EQ(dm_tables(), std::vector<std::string>{"create vol1-origin: 0 2048 snapshot-origin /dev/vg1/volume_1"});
    EXPECT_TRUE(is_block("/dev/mapper/vol1-origin"));

    // Nothing runs for a device whose size reads 0 or not at all, a device
    // text that would change the table, or a path without a number.
    make_volume_device("/dev/vg1/empty", 0);
    struct Refused {
        const char *device, *path;
    } refused[] = {{"/dev/vg1/empty", "/volume2"}, {"/dev/vg1/missing", "/volume2"},
                   {"/dev/vg1/volume_1 0 9 linear /dev/sda", "/volume2"}, {"/dev/vg1/volume_1", "/volume0"}};
    for (const auto &r : refused) {
        SCOPED_TRACE(r.device);
        EXPECT_EQ(VELMSnapshotOriginTargetCreate(r.device, r.path, buf, sizeof buf), -1);
    }
    // Still the one run of the successful create above, which shows that each refusal happens
    // before dmsetup is started.
    EXPECT_EQ(fake.calls().size(), 1u);

    // A create that dmsetup refuses.
    dm_fail("create");
    make_volume_device("/dev/vg1/volume_2");
    // The device and path are valid this time, so the -1 can come only from the failing dmsetup
    // run, and the log must name the target.
    EXPECT_EQ(VELMSnapshotOriginTargetCreate("/dev/vg1/volume_2", "/volume2", buf, sizeof buf), -1);
    EXPECT_TRUE(syslog_contains("Creating snapshot-origin of [vol2-origin] is failed"));
}

TEST(SnapshotOrigin, LoadUnloadAndRemoveKeepTheOriginFieldInStep) {
    FakeProgram fake = install_dmsetup();
    make_volume_device("/dev/md2");
    SPACE_INFO space = volume("/dev/md2", "/volume1");
    // Load both creates the target and writes its mapper path into the space, whose origin field
    // was empty until now.
    ASSERT_EQ(VELMSnapshotOriginLoad(&space, "/dev/md2"), 0);
    EXPECT_STREQ(space.szOriginDevice, "/dev/mapper/vol1-origin");
    ASSERT_EQ(VELMSnapshotOriginLoad(&space, "/dev/md2"), 0);  // already there: nothing runs
    EXPECT_EQ(fake.calls().size(), 1u);

    // Removing with a device other than the volume's own target is refused
    // without a run.
    EXPECT_EQ(VELMSnapshotOriginTargetRemove("/volume1", "/dev/mapper/vol2-origin"), -1);
    // The path fixes which target may go: /volume1 owns vol1-origin only, so a volume's underlying
    // device is turned down just like another volume's target.
    EXPECT_EQ(VELMSnapshotOriginTargetRemove("/volume1", "/dev/vg1-volume_1"), -1);
    EXPECT_EQ(fake.calls().size(), 1u);

    ASSERT_EQ(VELMSnapshotOriginUnload(&space), 0);
    EXPECT_STREQ(space.szOriginDevice, "");
    EXPECT_FALSE(exists("/dev/mapper/vol1-origin"));
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma between the two dm() calls would otherwise split the macro's arguments.
    EXPECT_EQ(fake.calls(), (std::vector<Argv>{dm({"create", "vol1-origin"}), dm({"remove", "vol1-origin"})}));
    ASSERT_EQ(VELMSnapshotOriginUnload(&space), 0);  // no origin: nothing to do
    EXPECT_EQ(fake.calls().size(), 2u);

    // A failed removal keeps the field.
    strcpy(space.szOriginDevice, "/dev/mapper/vol1-origin");
    // No failure is injected here. The field was refilled by hand although the target went away
    // with the first unload, so the removal cannot succeed.
    EXPECT_EQ(VELMSnapshotOriginUnload(&space), -1);
    EXPECT_STREQ(space.szOriginDevice, "/dev/mapper/vol1-origin");
    EXPECT_TRUE(syslog_contains("Deleting snapshot-origin of /dev/md2 fail"));
}

TEST(SnapshotOrigin, ResizeReloadsSuspendsAndResumesInOrderAndStopsAtTheFirstFailure) {
    // fail makes a step fail on every run, failOnce only on its next one. The two resume rows
    // differ in just that: resume is the one step tried again, so a single failure ends in 0 and a
    // double one in -1, with two resume runs in both.
    struct Case {
        const char *name;
        const char *fail, *failOnce;
        std::vector<std::string> steps;  // dmsetup verbs run after the create
        int result;
        const char *step;  // the step named in the log
    } cases[] = {
        {"all steps", nullptr, nullptr, {"reload", "suspend", "resume"}, 0, nullptr},
        {"reload fails", "reload", nullptr, {"reload"}, -1, "/sbin/dmsetup reload vol1-origin"},
        {"suspend fails", "suspend", nullptr, {"reload", "suspend"}, -1, "/sbin/dmsetup suspend vol1-origin"},
        {"resume fails twice", "resume", nullptr, {"reload", "suspend", "resume", "resume"}, -1,
         "/sbin/dmsetup resume vol1-origin"},
        {"resume fails once", nullptr, "resume", {"reload", "suspend", "resume", "resume"}, 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The failure settings and the node of the previous case would outlive it. With
        // vol1-origin still there, Load would run no create, and the verbs counted from index 1
        // below would be off by one.
        remove_path("/var/lib/fake_dmsetup");
        remove_path("/dev/mapper");
        FakeProgram fake = install_dmsetup();
        make_volume_device("/dev/md2");
        SPACE_INFO space = volume("/dev/md2", "/volume1");
        ASSERT_EQ(VELMSnapshotOriginLoad(&space, "/dev/md2"), 0);
        // Done after Load, so the target was created with 2048 sectors and the resize has to read
        // the size afresh: 2 MiB / 512 = 4096.
        make_volume_device("/dev/md2", 2 << 20);  // the volume grew
        if (c.fail) dm_fail(c.fail);
        if (c.failOnce) dm_fail_once(c.failOnce);
        EXPECT_EQ(VELMSnapshotOriginResize(&space, "/dev/md2"), c.result);
        auto calls = fake.calls();
        std::vector<std::string> verbs;
        // Call 0 is the create made by Load; the steps of the resize start at 1.
        for (size_t i = 1; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].size(), 3u);
            EXPECT_EQ(calls[i][2], "vol1-origin");
            verbs.push_back(calls[i][1]);
        }
        EXPECT_EQ(verbs, c.steps);
        // Holds in every case: suspend and resume feed no table, and the reload's table is
        // recorded even when the reload itself fails.
        EXPECT_EQ(dm_tables().back(), "reload vol1-origin: 0 4096 snapshot-origin /dev/md2");
        if (c.step) {
            EXPECT_TRUE(syslog_contains("Update size of snapshot-origin of /dev/md2 fail"));
            EXPECT_TRUE(syslog_contains(std::string(" in executing: ") + c.step));
        }
    }
    // Without an origin device there is nothing to resize.
    FakeProgram fake = install_dmsetup();
    SPACE_INFO bare = volume("/dev/md2", "/volume1");
    EXPECT_EQ(VELMSnapshotOriginResize(&bare, "/dev/md2"), 0);
    EXPECT_TRUE(fake.calls().empty());
}

TEST(SnapshotOrigin, StaleTargetsAreClearedOncePerBootAndFillSeesOnlyBlockNodes) {
    make_dir("/dev/mapper");
    // Plain files are enough here, since the clearing goes by name. The third name lacks the
    // volN-origin form and must survive.
    for (const char *name : {"vol1-origin", "vol2-origin", "vg1-volume_1"}) write_file(std::string("/dev/mapper/") + name, "");
    EXPECT_EQ(VELMSnapshotOriginModuleInit(), 0);
    EXPECT_FALSE(exists("/dev/mapper/vol1-origin"));
    EXPECT_FALSE(exists("/dev/mapper/vol2-origin"));
    EXPECT_TRUE(exists("/dev/mapper/vg1-volume_1"));
    EXPECT_TRUE(exists(SNAPSHOT_ORIGIN_MARKER));
    // Planted after the marker exists, so its survival shows that the marker alone stops a second
    // clearing.
    write_file("/dev/mapper/vol3-origin", "");
    EXPECT_EQ(VELMSnapshotOriginModuleInit(), 0);  // the second call of the boot does nothing
    EXPECT_TRUE(exists("/dev/mapper/vol3-origin"));

    // What another user plants at the marker's name (a link, a file of
    // theirs) is not the marker: the stale targets are cleared, the name
    // becomes root's own marker, and nothing is written through the link.
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "link" : "another user's file");
        remove_path(SNAPSHOT_ORIGIN_MARKER);
        write_file("/dev/mapper/vol3-origin", "");
        if (link) {
            // The link dangles on purpose: /etc/victim does not exist, so if the marker were
            // created through the link, that file would appear and the check below would catch it.
            ASSERT_EQ(symlink("/etc/victim", SNAPSHOT_ORIGIN_MARKER), 0);
        } else {
            write_file(SNAPSHOT_ORIGIN_MARKER, "", 0644, 65534, 65534);
        }
        EXPECT_EQ(VELMSnapshotOriginModuleInit(), 0);
        EXPECT_FALSE(exists("/dev/mapper/vol3-origin"));
        EXPECT_FALSE(exists("/etc/victim"));
        struct stat st {};
        // lstat looks at the name itself. stat would follow a leftover link and could report a
        // regular file owned by root.
        ASSERT_EQ(lstat(SNAPSHOT_ORIGIN_MARKER, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        // Repeats the once-per-boot check against the marker just made, showing that the
        // replacement is accepted as genuine on the next call.
        write_file("/dev/mapper/vol3-origin", "");
        EXPECT_EQ(VELMSnapshotOriginModuleInit(), 0);
        EXPECT_TRUE(exists("/dev/mapper/vol3-origin"));
    }

    // Only a block node makes a volume's origin device.
    ASSERT_EQ(mknod("/dev/mapper/vol1-origin", S_IFBLK | 0600, makedev(253, 1)), 0);
    // Each entry tests one condition. a has the block node; b's /dev/mapper/vol3-origin exists,
    // but only as the plain file left by the loop above; lun shares a's path and node and differs
    // by type alone.
    SPACE_INFO a = volume("/dev/md2", "/volume1"), b = volume("/dev/md3", "/volume3"), lun = volume("/dev/md4", "/volume1");
    lun.type = SPACE_TYPE_ISCSI;
    a.pNext = &b;
    b.pNext = &lun;
    // Only the head is passed; the other two are reached through pNext.
    ASSERT_EQ(VELMSnapshotOriginFill(&a), 0);
    EXPECT_STREQ(a.szOriginDevice, "/dev/mapper/vol1-origin");
    EXPECT_STREQ(b.szOriginDevice, "");
    EXPECT_STREQ(lun.szOriginDevice, "");
    EXPECT_EQ(VELMSnapshotOriginFill(nullptr), -1);
}

TEST(SnapshotOrigin, EnableAllKeepsTheSettingWhileAnyVolumeGetsItsTarget) {
    build_pool(3);
    install_dmsetup();
    auto setting = [] {
        // Starts as zeros, so a lookup that stores nothing yields an empty string, which matches
        // neither "yes" nor "no".
        char value[8] = {};
        VLIBCFileGetKeyValue("/etc/velminfo.conf", "enable_snapshot_origin", value, sizeof value, 0);
        return std::string(value);
    };
    // Every volume fails: the setting goes back to "no".
    dm_fail("create");
    EXPECT_EQ(VELMSnapshotOriginEnableAll(), -1);
    EXPECT_EQ(setting(), "no");
    // Accepts both a layer file that was never made and one that is empty: either way no volume is
    // recorded as having a target.
    EXPECT_FALSE(exists(VSPACE_LAYER_FILE) && !read_file(VSPACE_LAYER_FILE).empty());
    EXPECT_TRUE(syslog_contains("failed to create snapshot-origin on [/volume2]"));

    // One of three fails: the others keep their targets and the setting.
    dm_fail("vol2-origin");
    // The fake also matches a target name, and this setting has replaced the earlier "create" one;
    // otherwise volumes 1 and 3 would fail as well. One success is enough for a result of 0.
    EXPECT_EQ(VELMSnapshotOriginEnableAll(), 0);
    EXPECT_EQ(setting(), "yes");
    std::string layers = read_file(VSPACE_LAYER_FILE);
    EXPECT_NE(layers.find("SPACE:/dev/vg1/volume_1,SNAPSHOT_ORG:/dev/mapper/vol1-origin,REFERENCE:/volume1"),
              std::string::npos);
    EXPECT_NE(layers.find("SPACE:/dev/vg1/volume_3,SNAPSHOT_ORG:/dev/mapper/vol3-origin,REFERENCE:/volume3"),
              std::string::npos);
    EXPECT_EQ(layers.find("volume_2"), std::string::npos);
    // The last table belongs to volume 3, so the run went on past the failure of volume 2.
    EXPECT_EQ(dm_tables().back(), "create vol3-origin: 0 2048 snapshot-origin /dev/vg1/volume_3");

    // Switching off takes every target down.
    remove_path("/var/lib/fake_dmsetup/fail");
    // Volume 2 never got a target, and that does not turn the result into a failure.
    EXPECT_EQ(VELMSnapshotOriginDeleteAll(), 0);
    EXPECT_EQ(read_file(VSPACE_LAYER_FILE), "");
    EXPECT_FALSE(exists("/dev/mapper/vol1-origin"));
    EXPECT_FALSE(exists("/dev/mapper/vol3-origin"));
}
