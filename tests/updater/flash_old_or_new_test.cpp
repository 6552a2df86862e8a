// The flash ends as the old flash O or as the new one T, whatever the
// package carries, wherever a run is cut and whichever read fails: T is what
// one uncut run of the package leaves on O, and is taken here from such a
// run on a fresh appliance before each case.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "flash_road.h"
#include "updater/flash_internal.h"
#include "velm/updater.h"
#include "velm/updater/status.h"

namespace {

using velm::sim::FisRecord;
using velm::test::kBlock;
using velm::test::kPackageDir;

const std::string kBackupDir = std::string(kPackageDir) + "/@backup";

// The whole flash: every partition's bytes and the FIS directory.
struct FlashState {
    std::vector<std::string> parts;
    std::vector<FisRecord> fis;
    bool operator==(const FlashState &o) const { return parts == o.parts && fis == o.fis; }
};

// A package: its files by name (an empty text removes the file).
using Package = std::map<std::string, std::string>;

class OldOrNew : public velm::test::FlashRoadTest {
protected:
    static FlashState now() { return {snapshot(), velm::sim::read_fis_directory()}; }

    // Puts the package in place of the one there (images and script).
    static void use_package(const Package &package) {
        for (const char *file : {"RedBoot.msys", "zImage", "rd.bin", "vendor", "RedBoot Config", "uboot_do_upd.sh"})
            velm::test::remove_path(std::string(kPackageDir) + "/" + file);
        for (const auto &[name, bytes] : package) velm::test::write_file(std::string(kPackageDir) + "/" + name, bytes);
    }

    // A fresh appliance: the sample flash, no backup, no faults.
    void fresh_flash() {
        velm::test::clear_faults();
        velm::sim::build_flash(layout);
        velm::test::remove_path(kBackupDir);
        ASSERT_TRUE(now() == old_state()) << "the sample flash is not the old one";
    }

    FlashState old_state() const { return {old_flash_, old_fis_}; }

    // T of a package: what one uncut ordinary run leaves on the old flash.
    FlashState target_of(const Package &package) {
        fresh_flash();
        use_package(package);
        EXPECT_EQ(run_updater(), 0) << "the uncut run of the package failed";
        FlashState t = now();
        fresh_flash();
        return t;
    }

    // Runs the updater with `args` in a child that a power cut (`cut`, set
    // up in the child's sandbox before the run) must kill.
    void cut_run(const std::vector<std::string> &args, const std::function<void()> &cut) {
        cut();
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) _exit(run_with(args) == 0 ? 0 : 1);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        velm::test::clear_faults();
        restore_program("rm");
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run was not cut off";
        ASSERT_TRUE(velm::test::exists(kBackupDir));
    }

    // A power cut at the `nth` write of `device`.
    static std::function<void()> cut_writing(const std::string &device, int nth) {
        return [=] { velm::test::inject_fault("write", device, nth, velm::platform::kFaultKill); };
    }

    // A power cut while the run removes "@backup", the flash new.
    static std::function<void()> cut_removing_backup() {
        return [] {
            const std::string rm = "/usr/bin/rm";
            if (!velm::test::exists(rm + ".real"))
                velm::test::write_file(rm + ".real", velm::test::read_file(rm), 0755);
            velm::test::install_fake(rm, "case \" $* \" in \" -rf " + kBackupDir +
                                             " \") kill -9 $PPID; exit 1;; esac\nexec " + rm + ".real \"$@\"\n");
        };
    }

    static void restore_program(const std::string &program) {
        const std::string path = "/usr/bin/" + program, real = path + ".real";
        if (velm::test::exists(real)) velm::test::write_file(path, velm::test::read_file(real), 0755);
    }

    static std::map<std::string, std::string> backup_files() {
        std::map<std::string, std::string> files;
        for (const std::string &name : velm::test::dir_entries(kBackupDir))
            files[name] = velm::test::read_file(kBackupDir + "/" + name);
        return files;
    }

    // The resize package (zImage two blocks larger, rd.gz moved) plus `more`.
    Package resize_with(const Package &more = {}) const {
        Package p = {{"zImage", package_.zimage}, {"rd.bin", package_.rd}};
        for (const auto &[name, bytes] : more) p[name] = bytes;
        return p;
    }

    // A boot-loader script that writes `bytes` over the start of `device`.
    static Package script_writing(const std::string &device, const std::string &bytes) {
        return {{"new-boot-bytes", bytes},
                {"uboot_do_upd.sh", "dd if=new-boot-bytes of=" + device + " conv=notrunc 2>/dev/null\n"}};
    }
};

// A package that carries a fixed partition's image ("vendor", "RedBoot
// Config") is cut while or after it writes it: the backup is still this
// flash's, and every retry, ordinary or group, with this package or one
// without that image, ends as that package's uncut run.
TEST_F(OldOrNew, FixedPartitionThePackageWritesKeepsTheBackupThisFlashs) {
    struct Row {
        const char *image;
        const char *device;
    };
    const Row rows[] = {{"vendor", "/dev/mtd3"}, {"RedBoot Config", "/dev/mtd4"}};
    for (const Row &row : rows) {
        const Package first = resize_with({{row.image, velm::sim::image_bytes(row.image, 0x8000 + 11)}});
        const Package other = resize_with();
        for (const auto &[cut_name, cut] :
             std::vector<std::pair<std::string, std::function<void()>>>{{"while writing it", cut_writing(row.device, 2)},
                                                                        {"after writing it", cut_removing_backup()}}) {
            for (const Package *retry : {&first, &other}) {
                for (const std::vector<std::string> &args : {std::vector<std::string>{"-r", "/volume1"}, {"-g"}}) {
                    SCOPED_TRACE(std::string(row.image) + ", cut " + cut_name + ", retry " + args[0] +
                                 (retry == &first ? " with it" : " without it"));
                    const FlashState target = target_of(*retry);
                    use_package(first);
                    cut_run({"-r", "/volume1"}, cut);
                    if (HasFatalFailure()) return;
                    use_package(*retry);
                    EXPECT_EQ(run_with(args), 0);
                    EXPECT_TRUE(now() == target) << "not the uncut run's flash";
                    EXPECT_FALSE(velm::test::exists(kBackupDir));
                }
            }
        }
    }
}

// A retry with another package, one that carries vendor, is cut in its turn
// while it writes vendor: the backup (which the first run made) now names
// vendor as written, so a third run, with either package, in either mode,
// still takes it for this flash's and ends as that package's uncut run.
TEST_F(OldOrNew, SecondCutWhileARetryWritesAFixedPartition) {
    const Package plain = resize_with();
    const Package with_vendor = resize_with({{"vendor", velm::sim::image_bytes("vendor", 0x8000 + 11)}});
    for (const Package *third : {&with_vendor, &plain}) {
        for (const std::vector<std::string> &args : {std::vector<std::string>{"-r", "/volume1"}, {"-g"}}) {
            SCOPED_TRACE(std::string(third == &plain ? "the first package" : "the vendor package") + ", " + args[0]);
            const FlashState target = target_of(*third);
            use_package(plain);
            cut_run({"-r", "/volume1"}, cut_writing("/dev/mtd1", 12));
            if (HasFatalFailure()) return;
            use_package(with_vendor);
            cut_run({"-r", "/volume1"}, cut_writing("/dev/mtd3", 2));
            if (HasFatalFailure()) return;
            use_package(*third);
            EXPECT_EQ(run_with(args), 0);
            EXPECT_TRUE(now() == target) << "not the uncut run's flash";
            EXPECT_FALSE(velm::test::exists(kBackupDir));
        }
    }
}

// What the package's boot-loader script writes (the boot loader, or its
// settings) is part of the new flash: a retry after a cut keeps it, and a
// run whose write fails takes it back with the rest.
TEST_F(OldOrNew, BootLoaderScriptWritesArePartOfTheNewFlash) {
    struct Row {
        const char *name;
        Package script;
    };
    const Row rows[] = {
        {"new boot loader", script_writing("/dev/mtd0", velm::sim::image_bytes("script boot loader", 0x20000))},
        {"new settings", script_writing("/dev/mtd4", velm::sim::image_bytes("script settings", 0x400))},
    };
    for (const Row &row : rows) {
        const Package with_script = resize_with(row.script);
        for (const Package *first : std::vector<const Package *>{&with_script, nullptr}) {
            for (const std::vector<std::string> &args : {std::vector<std::string>{"-r", "/volume1"}, {"-g"}}) {
                SCOPED_TRACE(std::string(row.name) + (first ? ", both runs with the script" : ", the retry's only") +
                             ", retry " + args[0]);
                const FlashState target = target_of(with_script);
                use_package(first ? *first : resize_with());
                cut_run({"-r", "/volume1"}, cut_writing("/dev/mtd1", 10));
                if (HasFatalFailure()) return;
                use_package(with_script);
                EXPECT_EQ(run_with(args), 0);
                EXPECT_TRUE(now() == target) << "not the uncut run's flash";
                EXPECT_FALSE(velm::test::exists(kBackupDir));
            }
        }
        SCOPED_TRACE(std::string(row.name) + ", the write fails");
        fresh_flash();
        use_package(with_script);
        velm::test::inject_fault("write", "/dev/mtd2", 0, EIO);
        EXPECT_EQ(run_updater(), 20);
        EXPECT_TRUE(now() == old_state()) << "the script's writes were not taken back";
        EXPECT_FALSE(velm::test::exists(kBackupDir));
    }
}

// A read that fails while "@backup" is judged (a copy on the data disk, or a
// fixed partition of the flash; once or lastingly) leaves it open whose the
// backup is: the run stops before anything changes, keeps the backup, and
// the next run without the fault ends as the uncut run. The retry's package
// has no zImage, so only the backup holds the old kernel the cut run half
// overwrote.
TEST_F(OldOrNew, FailedReadWhileJudgingTheBackupChangesNothing) {
    struct Row {
        std::string path;
        int nth;  // 0: every try
    };
    const Row rows[] = {
        {kBackupDir + "/mtd_RedBoot", 0}, {kBackupDir + "/mtd_RedBoot", 1}, {kBackupDir + "/mtd_zImage", 1},
        {kBackupDir + "/mtd_FIS Directory", 0}, {"/dev/mtd3", 1}, {"/dev/mtd4", 0},
    };
    const Package retry = {{"rd.bin", velm::sim::image_bytes("small rd", 20 * kBlock + 3)}};
    for (const Row &row : rows) {
        for (const std::vector<std::string> &args : {std::vector<std::string>{"-r", "/volume1"}, {"-g"}}) {
            SCOPED_TRACE(row.path + " try " + std::to_string(row.nth) + ", retry " + args[0]);
            const FlashState target = target_of(retry);
            use_package(resize_with());
            cut_run({"-r", "/volume1"}, cut_writing("/dev/mtd1", 16));
            if (HasFatalFailure()) return;
            use_package(retry);
            const FlashState cut_state = now();
            const auto backup = backup_files();
            velm::test::inject_fault("read", row.path, row.nth, EIO);
            EXPECT_EQ(run_with(args), 15);
            EXPECT_EQ(last_progress(), "P:-15:");
            EXPECT_TRUE(now() == cut_state) << "the flash changed";
            EXPECT_TRUE(backup_files() == backup) << "the backup changed";
            velm::test::clear_faults();
            EXPECT_EQ(run_with(args), 0);
            EXPECT_TRUE(now() == target) << "not the uncut run's flash";
            EXPECT_FALSE(velm::test::exists(kBackupDir));
        }
    }
}

// The roll-back has each copy whole before it erases its partition: called
// where no copy was read yet, a copy that cannot be read leaves the flash as
// it is (never a partition blank) and keeps the backup; once it reads, the
// roll-back ends with the old flash.
TEST_F(OldOrNew, RollBackNeverErasesBeforeItHasTheCopy) {
    ASSERT_EQ(UPDTInitPatchInfo(records.data(), 6), 0);
    ASSERT_EQ(UPDTBackupOldPartition(records.data(), 6), 0);
    velm::test::inject_fault("write", "/dev/mtd2", 0, EIO);
    EXPECT_EQ(UPDTDoPatch(records.data(), 6), -1);
    velm::test::clear_faults();
    const FlashState failed = now();
    for (const char *copy : {"mtd_zImage", "mtd_rd.gz", "mtd_FIS Directory"}) {
        SCOPED_TRACE(copy);
        // As a later run would: no copy read yet.
        velm::updater::flash::start_flash_run();
        velm::test::inject_fault("read", kBackupDir + "/" + copy, 0, EIO);
        EXPECT_EQ(UPDTRollBack(records.data(), 6), -1);
        EXPECT_TRUE(now() == failed) << "the flash changed";
        velm::test::clear_faults();
    }
    velm::updater::flash::start_flash_run();
    EXPECT_EQ(UPDTRollBack(records.data(), 6), 0);
    EXPECT_TRUE(now() == old_state());
}

// An image that is no regular file (a FIFO, a link to one, a folder) is
// refused while planning, before any tool reads it and before anything is
// written: the run never waits on it.
TEST_F(OldOrNew, ImageThatIsNoRegularFileIsRefusedWithoutWaiting) {
    struct Row {
        const char *file;
        const char *kind;
    };
    const Row rows[] = {{"RedBoot.msys", "fifo"}, {"zImage", "fifo"}, {"rd.bin", "link to a fifo"},
                        {"RedBoot.msys", "folder"}};
    for (const Row &row : rows) {
        for (const std::vector<std::string> &args : {std::vector<std::string>{"-r", "/volume1"}, {"-g"}}) {
            SCOPED_TRACE(std::string(row.file) + " " + row.kind + " " + args[0]);
            use_package(resize_with());
            const std::string path = std::string(kPackageDir) + "/" + row.file;
            velm::test::remove_path(path);
            if (std::string(row.kind) == "fifo") {
                ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
            } else if (std::string(row.kind) == "folder") {
                velm::test::make_dir(path);
            } else {
                velm::test::remove_path("/tmp/image-fifo");
                ASSERT_EQ(::mkfifo("/tmp/image-fifo", 0644), 0);
                ASSERT_EQ(::symlink("/tmp/image-fifo", path.c_str()), 0);
            }
            EXPECT_EQ(run_with(args), 19);
            EXPECT_EQ(last_progress(), "P:-19:");
            EXPECT_TRUE(now() == old_state());
            EXPECT_FALSE(velm::test::exists(kBackupDir));
        }
    }
}

// A package that cannot be laid out (a kernel two blocks too large and no
// ramdisk to take them from) is refused while planning: nothing is erased,
// nothing is backed up; after a cut, the flash stays as the cut left it and
// the backup stays too.
TEST_F(OldOrNew, PackageThatCannotBeLaidOutIsRefusedBeforeAnyErase) {
    const Package too_large = {{"zImage", package_.zimage}};
    for (const std::vector<std::string> &args : {std::vector<std::string>{"-r", "/volume1"}, {"-g"}}) {
        SCOPED_TRACE(args[0]);
        fresh_flash();
        use_package(too_large);
        EXPECT_EQ(run_with(args), 19);
        EXPECT_EQ(last_progress(), "P:-19:");
        EXPECT_TRUE(now() == old_state()) << "the flash changed";
        EXPECT_FALSE(velm::test::exists(kBackupDir));

        use_package(resize_with());
        cut_run({"-r", "/volume1"}, cut_writing("/dev/mtd2", 20));
        if (HasFatalFailure()) return;
        use_package(too_large);
        const FlashState cut_state = now();
        const auto backup = backup_files();
        EXPECT_EQ(run_with(args), 19);
        EXPECT_TRUE(now() == cut_state) << "the flash changed";
        EXPECT_TRUE(backup_files() == backup) << "the backup changed";
    }
}

}  // namespace
