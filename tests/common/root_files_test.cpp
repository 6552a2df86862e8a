// Files that root writes in "/tmp", where any user may make a file first.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "common/root_files.h"
#include "common/run.h"
#include "local_user.h"
#include "sandbox.h"

using velm::test::read_file;
using velm::test::remove_path;
using velm::test::write_file;

namespace {

constexpr char kPath[] = "/tmp/tool.log";

// What stands at the path before the open.
enum class Planted { Nothing, RootFile, OtherUsersFile, GroupWritable, Link, HardLink, Fifo, Folder };

void plant(Planted what) {
    remove_path(kPath);
    write_file("/etc/keep", "keep\n");
    switch (what) {
        case Planted::Nothing: break;
        case Planted::RootFile: write_file(kPath, "old\n"); break;
        case Planted::OtherUsersFile: write_file(kPath, "old\n", 0644, 1000); break;
        case Planted::GroupWritable: write_file(kPath, "old\n", 0664); break;
        case Planted::Link: ASSERT_EQ(symlink("/etc/keep", kPath), 0); break;
        case Planted::HardLink: ASSERT_EQ(link("/etc/keep", kPath), 0); break;
        case Planted::Fifo: ASSERT_EQ(mkfifo(kPath, 0666), 0); break;
        case Planted::Folder:
            velm::test::make_dir(kPath);
            write_file(std::string(kPath) + "/inside", "theirs\n", 0644, 1000);
            ASSERT_EQ(chown(kPath, 1000, 1000), 0);
            break;
    }
}

// Root's own file is written in place; whatever another user put at the
// name is never opened nor followed (a FIFO would hold the open up for
// ever) and never refused either: a fresh file of root's takes the name.
TEST(RootOutput, WrittenInPlaceOnlyWhenRootAloneMayWriteIt) {
    const struct {
        const char *name;
        Planted planted;
        bool append;
        const char *after;  // the file's content after writing "new\n"
    } cases[] = {
        {"missing", Planted::Nothing, false, "new\n"},
        {"root's file, truncated", Planted::RootFile, false, "new\n"},
        {"root's file, appended", Planted::RootFile, true, "old\nnew\n"},
        {"another user's file", Planted::OtherUsersFile, false, "new\n"},
        {"another user's file, appended", Planted::OtherUsersFile, true, "new\n"},
        {"group-writable file", Planted::GroupWritable, true, "new\n"},
        {"symbolic link", Planted::Link, false, "new\n"},
        {"hard link", Planted::HardLink, true, "new\n"},
        {"FIFO", Planted::Fifo, false, "new\n"},
        {"folder", Planted::Folder, false, "new\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        plant(c.planted);
        const int fd = velm::open_root_output(kPath, c.append);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(write(fd, "new\n", 4), 4);
        close(fd);
        EXPECT_EQ(read_file(kPath), c.after);
        struct stat st {};
        ASSERT_EQ(lstat(kPath, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(read_file("/etc/keep"), "keep\n");
        const auto left = velm::test::dir_entries("/tmp");
        const int asides = static_cast<int>(std::count_if(left.begin(), left.end(), [](const std::string &n) {
            return n.starts_with("tool.log.aside.");
        }));
        EXPECT_EQ(asides, c.planted == Planted::Folder ? 1 : 0) << "a folder is moved aside, left to its owner";
        for (const std::string &n : left) {
            if (!n.starts_with("tool.log.aside.")) continue;
            EXPECT_EQ(read_file("/tmp/" + n + "/inside"), "theirs\n");
            remove_path("/tmp/" + n);
        }
        const auto scratch = [](const std::string &n) { return n.size() == 15 && n.starts_with("tool.log."); };
        EXPECT_EQ(std::count_if(left.begin(), left.end(), scratch), 0) << "no scratch left";
    }
}

// The program runner keeps the same rule for its output files in "/tmp":
// a file another user made first neither gets the output nor stops the run.
TEST(RootOutput, RunnerReplacesAnotherUsersFileInTmp) {
    plant(Planted::OtherUsersFile);
    const auto result = velm::run_program({"/bin/echo", "new"}, velm::RunOptions().with_out(velm::Stream::file(kPath)));
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(read_file(kPath), "new\n");
    struct stat st {};
    ASSERT_EQ(lstat(kPath, &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    plant(Planted::RootFile);
    EXPECT_TRUE(velm::run_program({"/bin/echo", "new"}, velm::RunOptions().with_out(velm::Stream::append(kPath))).ok());
    EXPECT_EQ(read_file(kPath), "old\nnew\n");
}


// A user swapping entries at root's name while root makes its file there:
// root never waits on a FIFO, never writes through a link into a root file,
// each file it gets is its own fresh one, and a refusal stays rare (the
// user has to win a race each time; nothing they leave refuses for good).
TEST(RootOutput, UserSwappingEntriesAtTheNameNeverHoldsRootUpNorGetsItsOutput) {
    remove_path(kPath);
    write_file("/etc/keep", "keep\n");
    constexpr int kTries = 300;
    const int status = velm::test::status_under_alarm(60, [] {
        velm::test::SwappingUser racer(kPath);
        int refused = 0;
        for (int i = 0; i < kTries; ++i) {
            const int fd = velm::open_root_output(kPath, i % 2 == 1);
            if (fd < 0) {
                ++refused;
                continue;
            }
            struct stat st {};
            if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022) != 0) return 3;
            if (write(fd, "root\n", 5) != 5) return 4;
            close(fd);
            // The next run finds the name free again for the user (a tidy-up
            // of "/tmp" between two runs).
            if (unlink(kPath) != 0 && errno != ENOENT && rmdir(kPath) != 0) remove_path(kPath);
        }
        std::fprintf(stderr, "refused %d of %d\n", refused, kTries);
        return refused * 10 <= kTries ? 0 : 5;
    });
    EXPECT_EQ(status, 0) << "3: not root's own file; 4: write; 5: refused too often; 142: held up";
    EXPECT_EQ(read_file("/etc/keep"), "keep\n");
    for (const std::string &n : velm::test::dir_entries("/tmp"))
        if (n.starts_with("tool.log")) remove_path("/tmp/" + n);
}

// The same user against root's folder at a fixed name ("/tmp/lock"): root
// never takes a folder the user may write or reach through a link, never
// waits, and seldom refuses; what the user kept in a folder moved aside is
// still there.
TEST(SharedNameDir, UserSwappingEntriesAtTheNameNeverGetsRootToUseTheirs) {
    constexpr char kDir[] = "/tmp/rootdir";
    remove_path(kDir);
    constexpr int kTries = 300;
    const int status = velm::test::status_under_alarm(60, [&] {
        velm::test::SwappingUser racer(kDir);
        int refused = 0;
        for (int i = 0; i < kTries; ++i) {
            if (!velm::make_shared_name_dir(kDir, 0755, true)) {
                ++refused;
                continue;
            }
            struct stat st {};
            if (lstat(kDir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022) != 0) return 3;
            if (rmdir(kDir) != 0) return 4;
        }
        std::fprintf(stderr, "refused %d of %d\n", refused, kTries);
        return refused * 10 <= kTries ? 0 : 5;
    });
    EXPECT_EQ(status, 0) << "3: not root's own folder; 4: not empty; 5: refused too often; 142: held up";
    for (const std::string &n : velm::test::dir_entries("/tmp")) {
        if (!n.starts_with("rootdir")) continue;
        if (n.starts_with("rootdir.aside.")) {
            struct stat st {};
            EXPECT_EQ(lstat(("/tmp/" + n).c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, 1000u) << n << ": only the user's folders are moved aside";
        }
        remove_path("/tmp/" + n);
    }
}

// A user who fills "/tmp" (every inode taken) after putting a folder with
// their data at root's name: root cannot make its file nor the name to move
// the folder to, so it refuses, without waiting and without deleting the
// user's data; once an inode is free again it goes on, the folder moved
// aside whole.
TEST(RootOutput, FullTmpRefusesWithoutTouchingTheUsersFolderUntilSpaceIsFree) {
    ASSERT_EQ(mount("tmpfs", "/tmp", "tmpfs", 0, "nr_inodes=64,mode=1777"), 0);
    write_file("/etc/keep", "keep\n");
    velm::test::make_dir(kPath, 0755);
    write_file(std::string(kPath) + "/inside", "theirs\n", 0644, 1000);
    ASSERT_EQ(chown(kPath, 1000, 1000), 0);
    ASSERT_TRUE(velm::test::as_user(1000, [] {
        for (int i = 0;; ++i) {
            const std::string name = "/tmp/f" + std::to_string(i);
            const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0) return errno == ENOSPC;
            close(fd);
        }
    }));
    const int status = velm::test::status_under_alarm(10, [] {
        const int fd = velm::open_root_output(kPath, false);
        if (fd >= 0) return 1;
        return velm::make_shared_name_dir("/tmp/rootdir", 0755, true) ? 2 : 0;
    });
    EXPECT_EQ(status, 0) << "1, 2: made with no inode free; 142: held up";
    EXPECT_EQ(read_file(std::string(kPath) + "/inside"), "theirs\n");
    ASSERT_EQ(unlink("/tmp/f0"), 0);
    ASSERT_EQ(unlink("/tmp/f1"), 0);
    const int fd = velm::open_root_output(kPath, false);
    ASSERT_GE(fd, 0);
    close(fd);
    int asides = 0;
    for (const std::string &n : velm::test::dir_entries("/tmp")) {
        if (!n.starts_with("tool.log.aside.")) continue;
        ++asides;
        EXPECT_EQ(read_file("/tmp/" + n + "/inside"), "theirs\n");
    }
    EXPECT_EQ(asides, 1);
    EXPECT_EQ(read_file("/etc/keep"), "keep\n");
    umount2("/tmp", MNT_DETACH);
}

}  // namespace
