/*
 * Checks how the updater puts a package's payloads on the data volume and how it copies the system
 * images to a folder under /tmpRoot. The fixtures set the global paths and lay out files; tests
 * that need a failure or a record of arguments swap xz, mv, mount or umount for scripts. The code
 * under test is then judged by its result, the files left behind, the log and the progress record.
 * Only the archive hda1.tgz decides the result of a placement: if it cannot be placed the call
 * gives -1, while a failed move of another payload is just logged.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sandbox.h"
#include "updater/internal.h"
#include "velm/updater/placement.h"

using velm::test::exists;
using velm::test::install_fake;
using velm::test::make_dir;
using velm::test::read_file;
using velm::test::remove_path;
using velm::test::syslog_contains;
using velm::test::write_file;
using Args = std::vector<std::string>;

namespace {

constexpr char kPackage[] = "/pkg";
const std::string kTarContent = "tar bytes of the new system\n";

// The code under test finds its two folders through the globals gszVolumePath and gszUpdaterDir,
// so SetUp fills them before any call. A test that wants another package folder overwrites
// gszUpdaterDir in its own body.
class Payloads : public testing::Test {
protected:
    void SetUp() override {
        strcpy(gszVolumePath, "/volume1");
        strcpy(gszUpdaterDir, kPackage);
        make_dir(gszVolumePath);
        make_dir(kPackage);
        velm::test::speed_up_sleeps();
    }

    // A real xz archive of kTarContent as the package's "hda1.tgz".
    static void make_archive() {
        // xz replaces hda1 with hda1.xz, and the rename gives the result the name the updater
        // looks for. A round that moves the archive uses it up, so loops call this again each
        // time.
        write_file("/pkg/hda1", kTarContent);
        ASSERT_EQ(velm::test::run({"/usr/bin/xz", "-zf", "/pkg/hda1"}).status, 0);
        ASSERT_EQ(rename("/pkg/hda1.xz", "/pkg/hda1.tgz"), 0);
    }

    // The data volume as a file system of its own, so that its free space is known.
    static long long mount_volume() {
        // Failure is given as -1 because gtest's ASSERT macros only work in functions that return
        // void; the caller has to check. f_bavail counts blocks, so it is multiplied by the block
        // size before the division to KB.
        if (mount("tmpfs", "/volume1", "tmpfs", 0, "size=16m") != 0) return -1;
        struct statfs st;
        return statfs("/volume1", &st) == 0 ? static_cast<long long>(st.f_bavail * st.f_bsize / 1024) : -1;
    }

    static std::string progress() {
        // Trailing spaces are cut so that tests can compare the bare record. For an empty or blank
        // one find_last_not_of gives npos, npos + 1 wraps to 0, and erasing from 0 leaves an empty
        // string.
        std::string record = read_file("/tmp/update.progress");
        return record.erase(record.find_last_not_of(' ') + 1);
    }

    // Sizes that add up to `sumKB`, spread over all four fields.
    static UPDT_PATCH_VERSION sizes(long long sumKB) {
        UPDT_PATCH_VERSION patch{};
        // The other three fields hold 1 KB each, so a sum that forgets one is off by 1 and misses
        // the limit tested below. sizes(100) is 97 + 1 + 1 + 1; sizes(0) is -3 + 1 + 1 + 1 = 0,
        // which the updater takes as no sizes.
        patch.extractsize = sumKB - 3;
        patch.packageextractsize = patch.indexdbextractsize = patch.velmtromekimgextractsize = 1;
        return patch;
    }
};

}  // namespace

// Extraction asks for the sum of the sizes plus 10240 KB. With 16000 KB free, a sum of 5761 asks
// for 16001 and the archive is moved still packed, while 5760 asks for exactly 16000 and is
// extracted. A sum of 0 also leads to the move, and alwaysExtract skips the question of room.
TEST_F(Payloads, ExtractsWhenTheVolumeHasRoomElseMoves) {
    const long long freeKB = mount_volume();
    // The rows subtract up to 10240 from this figure. With no more than that free, the sum would
    // be zero or negative and the row would test the bad sizes instead of the limit.
    ASSERT_GT(freeKB, 10240) << "tmpfs on /volume1: " << strerror(errno);
    struct Case {
        const char *name;
        long long sumKB;
        int alwaysExtract;
        bool extracted;
        std::string logged;
    } cases[] = {
        {"exactly sum + 10239 KB free", freeKB - 10239, 0, false,
         "Require " + std::to_string(freeKB + 1) + " KB > free space " + std::to_string(freeKB) + " KB"},
        {"one KB more", freeKB - 10240, 0, true, "Decompress hda1.tgz to VelmUpgrade.tar"},
        {"no sizes", 0, 0, false, "Bad parameters 0"},
        {"-x without room", freeKB, 1, true, "Decompress hda1.tgz to VelmUpgrade.tar"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        make_archive();
        const UPDT_PATCH_VERSION patch = sizes(c.sumKB);
        // Falling back to the move is not a failure: both ways return 0 and end at the same
        // progress.
        EXPECT_EQ(UPDTPlacePayloads(&patch, c.alwaysExtract), 0);
        EXPECT_TRUE(syslog_contains(c.logged));
        EXPECT_EQ(progress(), "C:70:");
        EXPECT_FALSE(exists("/volume1/VelmUpgrade.tar.partial"));
        if (c.extracted) {
            EXPECT_EQ(read_file("/volume1/VelmUpgrade.tar"), kTarContent);
            EXPECT_FALSE(exists("/volume1/VelmUpgrade.tar.gz"));
        } else {
            EXPECT_TRUE(syslog_contains("Move hda1.tgz to VelmUpgrade.tar.gz"));
            EXPECT_FALSE(exists("/volume1/VelmUpgrade.tar"));
            EXPECT_TRUE(exists("/volume1/VelmUpgrade.tar.gz"));
            EXPECT_FALSE(exists("/pkg/hda1.tgz"));
        }
        // freeKB was measured once, on the empty volume. Files left from this round would take up
        // room and shift the limit for the next.
        remove_path("/volume1/VelmUpgrade.tar");
        remove_path("/volume1/VelmUpgrade.tar.gz");
    }
}

// Sizes from the package are outside text: their sum is the exact one clamped
// to the 64-bit range, so a huge size never wraps into a small requirement.
TEST_F(Payloads, ExtractSizesSumExactlyAndSaturate) {
    constexpr long long kMax = LLONG_MAX, kMin = LLONG_MIN;
    // The second row tells an exact sum from one clamped after each addition: the values add up to
    // -2, but clamping at every step would end at kMin. In the first row the sum is clamped to
    // 9223372036854775807, and the 10240 KB on top give the logged 9223372036854786047, which no
    // longer fits a signed 64-bit number.
    const struct Case {
        long long sizes[4];
        const char *logged;
    } cases[] = {
        {{kMax, 1, 0, 0}, "Require 9223372036854786047 KB > free space"},
        {{kMax, kMax, kMin, kMin}, "Bad parameters -2"},
        {{kMin, -1, 0, 0}, "Bad parameters -9223372036854775808"},
        {{kMax, -1, -1, 1}, "Require 9223372036854786046 KB > free space"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.logged);
        make_archive();
        UPDT_PATCH_VERSION patch{};
        patch.extractsize = c.sizes[0];
        patch.packageextractsize = c.sizes[1];
        patch.indexdbextractsize = c.sizes[2];
        patch.velmtromekimgextractsize = c.sizes[3];
        // Whether the sum is too large or negative, the archive is moved instead, so the result is
        // still 0 and the file stands under its .tar.gz name.
        EXPECT_EQ(UPDTPlacePayloads(&patch, 0), 0);
        EXPECT_TRUE(syslog_contains(c.logged));
        EXPECT_TRUE(exists("/volume1/VelmUpgrade.tar.gz"));
        remove_path("/volume1/VelmUpgrade.tar.gz");
    }
}

TEST_F(Payloads, ExtractionNeitherFollowsAPlantedLinkNorReadsPathsAsShellText) {
    // Pasted into a shell command, this path would end at the semicolon and the rest would run as
    // touch /tmp/owned. Passed as an argument, it is just a folder name with a space in it.
    strcpy(gszUpdaterDir, "/pkg/a b;touch /tmp/owned");
    write_file("/etc/victim", "keep");
    ASSERT_EQ(symlink("/etc/victim", "/volume1/VelmUpgrade.tar"), 0);
    make_archive();
    make_dir(gszUpdaterDir);
    // make_archive writes to /pkg whatever gszUpdaterDir holds, so the archive has to be carried
    // over to the odd folder.
    ASSERT_EQ(rename("/pkg/hda1.tgz", "/pkg/a b;touch /tmp/owned/hda1.tgz"), 0);

    const UPDT_PATCH_VERSION patch = sizes(100);
    EXPECT_EQ(UPDTPlacePayloads(&patch, 1), 0);
    EXPECT_EQ(read_file("/etc/victim"), "keep");
    struct stat st;
    // lstat looks at the name itself. stat would follow a surviving link and report the victim,
    // which is a regular file too.
    ASSERT_EQ(lstat("/volume1/VelmUpgrade.tar", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_file("/volume1/VelmUpgrade.tar"), kTarContent);
    EXPECT_FALSE(exists("/tmp/owned"));
}

// The extraction's progress: 0.7 x the share of extractsize written so far.
TEST_F(Payloads, ExtractionShowsItsProgressWhileXzRuns) {
    // 50 KB of 100 is half, and 0.7 x 50 gives 35. An extractsize of 0 must show 0 rather than
    // divide by it, and one that is too small, 50 KB of 10, is held at 70 instead of showing 350.
    struct Case {
        long long extractsize;
        const char *record;  // while 50 KB of the tar file are written
    } cases[] = {{100, "C:35:"}, {0, "C:0:"}, {10, "C:70:"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record);
        write_file("/pkg/hda1.tgz", "archive");
        // The round before ended at C:70:, which is also what the last row waits for. Left in
        // place, the old record would satisfy the fake at once.
        remove_path("/tmp/update.progress");
        // Writes 50 KB, then succeeds once the parent has shown them.
        install_fake("/usr/bin/xz", std::string("head -c 51200 /dev/zero\n"
                                                "for i in $(seq 100); do\n"
                                                "  grep -q '^") + c.record + "' /tmp/update.progress 2>/dev/null && exit 0\n"
                                                "  sleep 0.05\n"
                                                "done\n"
                                                "exit 1");
        UPDT_PATCH_VERSION patch{};
        // Set directly because sizes(100) would put 97 here, and 0.7 x 50 / 97 would show 36
        // instead of 35.
        patch.extractsize = c.extractsize;
        // The fake fails after 100 looks without a match, so a result of 0 proves that the record
        // appeared while xz was still running.
        EXPECT_EQ(UPDTPlacePayloads(&patch, 1), 0);
        EXPECT_EQ(progress(), "C:70:");
        remove_path("/volume1/VelmUpgrade.tar");
    }
}

// Each row breaks the archive step in another way: a plain exit code, a killed program, a killed
// child of the updater, and a failed move. All must give -1, clear the volume and stop before the
// other payloads.
TEST_F(Payloads, ArchiveThatCannotBePlacedLeavesNothingBehind) {
    struct Case {
        const char *name;
        const char *fake;  // the failing program
        const char *scenario;
        int alwaysExtract;
        const char *logged;
    } cases[] = {
        {"xz fails", "/usr/bin/xz", "echo partial; exit 1", 1,
         "UPDTExecute(/usr/bin/xz -cd /pkg/hda1.tgz > /volume1/VelmUpgrade.tar) fail."},
        {"xz killed", "/usr/bin/xz", "echo partial; kill -9 $$", 1,
         "UPDTExecute(/usr/bin/xz -cd /pkg/hda1.tgz > /volume1/VelmUpgrade.tar) fail."},
        // The child that runs xz is killed itself: its status is no exit code.
        {"extraction child killed", "/usr/bin/xz", "echo partial; kill -9 $PPID; exit 0", 1,
         "xz child killed by signal 9"},
        {"move fails", "/bin/mv", "exit 1", 0, "Move hda1.tgz to VelmUpgrade.tar.gz"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file("/pkg/hda1.tgz", "archive");
        // A payload that could well be placed, so that its absence from the volume shows that the
        // updater stopped at the archive.
        write_file("/pkg/packages/p.spk", "p");
        // Stands for a leftover under a payload name. It has to go as well, or the volume would
        // hold a mix of two packages.
        write_file("/volume1/VelmUpgradeIndexdb.tgz", "from an earlier try");
        install_fake(c.fake, c.scenario);
        const UPDT_PATCH_VERSION patch = sizes(0);  // no sizes: moved unless -x
        EXPECT_EQ(UPDTPlacePayloads(&patch, c.alwaysExtract), -1);
        EXPECT_TRUE(syslog_contains(c.logged));
        EXPECT_FALSE(exists("/volume1/VelmUpgrade.tar"));
        EXPECT_FALSE(exists("/volume1/VelmUpgrade.tar.partial"));
        EXPECT_FALSE(exists("/volume1/VelmUpgradeIndexdb.tgz"));
        EXPECT_FALSE(exists("/volume1/VelmUpgradePackages"));  // the others are not placed
    }
}

// A power cut while xz runs: the flash is already patched, so the next boot
// installs from "VelmUpgrade.tar" whatever it holds. Half a tar must never
// stand under that name; the next placement clears what was left.
TEST_F(Payloads, UpdaterKilledDuringExtractionLeavesNoTarUnderItsName) {
    write_file("/pkg/hda1.tgz", "archive");
    install_fake("/usr/bin/xz", "printf 'half a tar'; kill -9 $(cat /tmp/placer.pid); exit 0");
    const pid_t placer = fork();
    ASSERT_GE(placer, 0);
    if (placer == 0) {
        // The fake xz reads this pid to kill its grandparent, so the file is closed, and thereby
        // flushed, before the placement starts.
        FILE *f = fopen("/tmp/placer.pid", "w");
        if (f) fprintf(f, "%d\n", getpid()), fclose(f);
        const UPDT_PATCH_VERSION patch = sizes(100);
        UPDTPlacePayloads(&patch, 1);
        // Reached only if the kill did not happen. _exit ends the child without running the rest
        // of the test program a second time, and the normal exit then trips the WIFSIGNALED check
        // in the parent.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(placer, &status, 0), placer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the updater was not cut off";
    EXPECT_FALSE(exists("/volume1/VelmUpgrade.tar"));

    // The archive is still in the package, so the same placement can be tried again, now with an
    // xz that finishes. The full name may appear only after this run.
    install_fake("/usr/bin/xz", "printf 'whole tar'");
    const UPDT_PATCH_VERSION patch = sizes(100);
    EXPECT_EQ(UPDTPlacePayloads(&patch, 1), 0);
    EXPECT_EQ(read_file("/volume1/VelmUpgrade.tar"), "whole tar");
    EXPECT_FALSE(exists("/volume1/VelmUpgrade.tar.partial"));
}

// mv across file systems copies first: cut short (a full volume), it leaves
// part of a payload where the installer of the next boot would take it.
TEST_F(Payloads, PayloadMoveCutShortLeavesNothingPlaced) {
    for (const char *name : {"packages/p.spk", "indexdb.tgz", "velmtromek_img.tgz"})
        write_file(std::string(kPackage) + "/" + name, "whole");
    // The arguments are -f, source and target, so $3 is the place on the volume. The script writes
    // a piece there, leaves the source alone and fails, as a copy cut short would.
    install_fake("/bin/mv",
                 "case \"$3\" in\n"
                 "  */VelmUpgradePackages) mkdir -p \"$3\"; echo cut > \"$3/p.spk\" ;;\n"
                 "  *) echo cut > \"$3\" ;;\n"
                 "esac\n"
                 "exit 1");
    // Without an hda1.tgz in the package no sizes are needed, so the patch pointer may be null.
    EXPECT_EQ(UPDTPlacePayloads(nullptr, 0), 0);  // only logged
    const struct {
        const char *file, *placed;
    } payloads[] = {{"packages", "VelmUpgradePackages"},
                    {"indexdb.tgz", "VelmUpgradeIndexdb.tgz"},
                    {"velmtromek_img.tgz", "VelmUpgradeVelmtromekImg.tgz"}};
    for (const auto &p : payloads) {
        SCOPED_TRACE(p.placed);
        EXPECT_FALSE(exists(std::string("/volume1/") + p.placed));
        // The payload must still be in the package: only the piece on the volume is removed.
        EXPECT_TRUE(exists(std::string(kPackage) + "/" + p.file));
        EXPECT_TRUE(syslog_contains(std::string("mv ") + p.file + " to /volume1/" + p.placed + " fail."));
    }
}

// xz would wait for ever on a FIFO in the archive's place (a device would
// be read as the archive): only a regular file is placed, moved or extracted.
TEST_F(Payloads, ArchiveThatIsNoRegularFileIsRefused) {
    alarm(60);  // a hang fails the test instead of the run
    // Both ways are tried because mv would not hang on a FIFO but simply move it, so the check has
    // to come before the choice between extracting and moving.
    for (const int alwaysExtract : {1, 0}) {
        SCOPED_TRACE(alwaysExtract);
        remove_path("/pkg/hda1.tgz");
        ASSERT_EQ(mkfifo("/pkg/hda1.tgz", 0644), 0);
        const UPDT_PATCH_VERSION patch = sizes(0);
        EXPECT_EQ(UPDTPlacePayloads(&patch, alwaysExtract), -1);
        EXPECT_TRUE(syslog_contains("/pkg/hda1.tgz is not a regular file"));
        for (const char *placed : {"VelmUpgrade.tar", "VelmUpgrade.tar.partial", "VelmUpgrade.tar.gz"})
            EXPECT_FALSE(exists(std::string("/volume1/") + placed)) << placed;
    }
    // Cancels the pending alarm, which could otherwise end the process during later work.
    alarm(0);
}

TEST_F(Payloads, OtherPayloadsAreMovedAndTheirFailuresOnlyLogged) {
    // No "hda1.tgz" in this package.
    for (const char *name : {"packages", "indexdb.tgz", "velmtromek_img.tgz"})
        write_file(std::string(kPackage) + "/" + name, "x");
    // Only the second of the three moves fails. The third call in the list below shows that the
    // updater carries on after it.
    auto mv = install_fake("/bin/mv", "case \"$2\" in *indexdb.tgz) exit 1;; esac; exit 0");
    EXPECT_EQ(UPDTPlacePayloads(nullptr, 0), 0);
    EXPECT_EQ(mv.calls(), (std::vector<Args>{
                              {"/bin/mv", "-f", "/pkg/packages", "/volume1/VelmUpgradePackages"},
                              {"/bin/mv", "-f", "/pkg/indexdb.tgz", "/volume1/VelmUpgradeIndexdb.tgz"},
                              {"/bin/mv", "-f", "/pkg/velmtromek_img.tgz", "/volume1/VelmUpgradeVelmtromekImg.tgz"},
                          }));
    EXPECT_TRUE(syslog_contains("mv indexdb.tgz to /volume1/VelmUpgradeIndexdb.tgz fail."));
    EXPECT_EQ(progress(), "C:70:");

    // Absent payloads are skipped without a word.
    remove_path("/pkg/packages");
    // The fake mv moved nothing, so the payloads are still in the package and two have to be taken
    // away by hand. Only indexdb.tgz is left, hence one call below.
    remove_path("/pkg/velmtromek_img.tgz");
    mv = install_fake("/bin/mv");
    EXPECT_EQ(UPDTPlacePayloads(nullptr, 0), 0);
    EXPECT_EQ(mv.calls().size(), 1u);
}

// A payload left by an earlier update (or a link at its name) is replaced
// whole: the new one never lands inside it, and a link is not followed.
TEST_F(Payloads, PlacedPayloadReplacesWhatHeldItsName) {
    // A plain mv onto an existing folder, or onto a link to one, puts the source inside it:
    // packages would end up as VelmUpgradePackages/packages. The checks look for that nested name
    // both on the volume and behind the link.
    struct Case {
        const char *name;
        const char *placed;  // on the volume
        const char *file;    // in the package
        bool directory;      // the payload is a folder
    } cases[] = {
        {"folder over folder", "VelmUpgradePackages", "packages", true},
        {"file over folder", "VelmUpgradeIndexdb.tgz", "indexdb.tgz", false},
        {"archive over folder", "VelmUpgrade.tar.gz", "hda1.tgz", false},
    };
    for (const bool linked : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (linked ? " (link)" : ""));
            const std::string placed = std::string("/volume1/") + c.placed;
            const std::string payload = std::string(kPackage) + "/" + c.file;
            remove_path(placed);
            remove_path("/etc/elsewhere");
            write_file("/etc/elsewhere/stale", "old");
            if (linked) {
                ASSERT_EQ(symlink("/etc/elsewhere", placed.c_str()), 0);
            } else {
                write_file(placed + "/stale", "old");
            }
            write_file(c.directory ? payload + "/new.spk" : payload, "new");

            const UPDT_PATCH_VERSION patch = sizes(0);  // the archive is moved
            EXPECT_EQ(UPDTPlacePayloads(&patch, 0), 0);
            if (c.directory) {
                EXPECT_EQ(read_file(placed + "/new.spk"), "new");
                EXPECT_FALSE(exists(placed + "/stale"));
                EXPECT_FALSE(exists(placed + "/" + c.file));
            } else {
                EXPECT_EQ(read_file(placed), "new");
            }
            EXPECT_FALSE(exists(payload));
            // With a link at the name, only the link may be removed; the folder it points to keeps
            // its old file and gains no new one.
            EXPECT_EQ(read_file("/etc/elsewhere/stale"), "old");
            EXPECT_FALSE(exists(std::string("/etc/elsewhere/") + c.file));
        }
    }
}

namespace {

constexpr char kImageFolder[] = "/tmpRoot/.velm/patch";

// The fake mount does nothing, so /tmpRoot stays an ordinary folder that the tests can fill
// beforehand and read afterwards.
class SystemImages : public Payloads {
protected:
    void SetUp() override {
        // Must come first: it sets the package folder that the images below are written to.
        Payloads::SetUp();
        for (const char *name : {"zImage", "rd.bin", "updater", "VERSION"})
            write_file(std::string(kPackage) + "/" + name, std::string("new ") + name);
        write_file(std::string(kImageFolder) + "/stale", "old");
        mount_ = install_fake("/bin/mount");
        umount_ = install_fake("/bin/umount");
    }
    // Compares the whole call list, so a missing umount fails as well as a second one.
    void expect_unmounted() { EXPECT_EQ(umount_.calls(), (std::vector<Args>{{"/bin/umount", "-f", "/tmpRoot"}})); }

    velm::test::FakeProgram mount_, umount_;
};

}  // namespace

TEST_F(SystemImages, CopiesTheImagesIntoAFreshFolderAndUnmounts) {
    UPDTCopySystemImages();
    EXPECT_EQ(mount_.calls().size(), 1u);
    for (const char *name : {"zImage", "rd.bin", "updater", "VERSION"})
        EXPECT_EQ(read_file(std::string(kImageFolder) + "/" + name), std::string("new ") + name);
    EXPECT_FALSE(exists(std::string(kImageFolder) + "/stale"));
    EXPECT_TRUE(syslog_contains("successfully backup image for System Migration in path (/tmpRoot/.velm/patch)."));
    expect_unmounted();
}

// The images are copied in the order zImage, rd.bin, updater, VERSION. With updater missing the
// copy stops there, so VERSION must not appear. After a failed mount nothing may be copied at all,
// yet umount still runs.
TEST_F(SystemImages, FailuresEndTheCopyAndStillUnmount) {
    struct Case {
        const char *name;
        const char *mountScenario;
        const char *missingImage;
        const char *logged;
    } cases[] = {
        {"mount fails", "exit 32", nullptr, "fail to mount root partition at /tmpRoot"},
        {"image missing", "exit 0", "updater",
         "fail to backup image files. file(/pkg/updater), to path(/tmpRoot/.velm/patch), WEXITSTATUS()=1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        mount_ = install_fake("/bin/mount", c.mountScenario);
        // A new fake for each row, so that expect_unmounted counts the calls of this row alone.
        umount_ = install_fake("/bin/umount");
        if (c.missingImage) remove_path(std::string(kPackage) + "/" + c.missingImage);
        UPDTCopySystemImages();
        EXPECT_TRUE(syslog_contains(c.logged));
        EXPECT_FALSE(exists(std::string(kImageFolder) + "/VERSION"));
        EXPECT_FALSE(syslog_contains("successfully backup image"));
        expect_unmounted();
    }
    EXPECT_TRUE(syslog_contains("can't stat file /pkg/updater"));
}

TEST_F(SystemImages, LinkedImageFolderIsNeitherClearedNorWritten) {
    remove_path("/tmpRoot/.velm");
    write_file("/etc/elsewhere/patch/keep", "keep");
    // The link is the parent .velm, not the patch folder itself. Checking just the last part of
    // the path would miss it, and the files behind it would be cleared.
    ASSERT_EQ(symlink("/etc/elsewhere", "/tmpRoot/.velm"), 0);
    UPDTCopySystemImages();
    EXPECT_EQ(read_file("/etc/elsewhere/patch/keep"), "keep");
    EXPECT_FALSE(exists("/etc/elsewhere/patch/zImage"));
    EXPECT_TRUE(syslog_contains("fail to make velm boot folder (/tmpRoot/.velm/patch)."));
    expect_unmounted();
}

// A name takes a slot of 64 bytes, and only whole slots are used: 100 bytes hold one, 256 hold all
// four, and 1024 still give four because the list ends there.
TEST(SystemPatchFileGet, FillsSixtyFourByteSlotsThatFit) {
    struct Case {
        unsigned size;
        int count;
    } cases[] = {{1024, 4}, {256, 4}, {100, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<char> buf(1024, 'x');
        int count = -1;
        ASSERT_EQ(VELMSystemPatchFileGet(buf.data(), c.size, &count), 0);
        EXPECT_EQ(count, c.count);
        const char *names[] = {"zImage", "rd.bin", "updater", "VERSION"};
        for (int i = 0; i < count; ++i) EXPECT_STREQ(buf.data() + 64 * i, names[i]);
        // The first byte after the list, or after the given size if that is smaller: index 256 for
        // the two large sizes, 100 for the small one. It must keep its fill value.
        EXPECT_EQ(buf[std::min(c.size, 256u)], 'x');  // nothing written past the list or the size
    }
}

// Each call spoils one argument and leaves the other two valid, so every check is tested by
// itself.
TEST(SystemPatchFileGet, RefusesMissingBufferCountOrSize) {
    char buf[256];
    int count = 0;
    EXPECT_EQ(VELMSystemPatchFileGet(nullptr, sizeof(buf), &count), -1);
    EXPECT_EQ(VELMSystemPatchFileGet(buf, sizeof(buf), nullptr), -1);
    EXPECT_EQ(VELMSystemPatchFileGet(buf, 0, &count), -1);
    EXPECT_TRUE(syslog_contains("lib/system_patch_file_get:"));
    EXPECT_TRUE(syslog_contains("parameter cannot be NULL"));
}
