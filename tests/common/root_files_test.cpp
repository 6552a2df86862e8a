// Files that root writes in "/tmp", where any user may make a file first.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/root_files.h"
#include "common/run.h"
#include "sandbox.h"

using velm::test::read_file;
using velm::test::remove_path;
using velm::test::write_file;

namespace {

constexpr char kPath[] = "/tmp/tool.log";

// What stands at the path before the open.
enum class Planted { Nothing, RootFile, OtherUsersFile, GroupWritable, Link, HardLink, Fifo };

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
    }
}

TEST(RootOutput, WrittenOnlyWhenRootAloneMayWriteIt) {
    const struct {
        const char *name;
        Planted planted;
        bool append;
        const char *after;  // the file's content after writing "new\n"; null: refused
    } cases[] = {
        {"missing", Planted::Nothing, false, "new\n"},
        {"root's file, truncated", Planted::RootFile, false, "new\n"},
        {"root's file, appended", Planted::RootFile, true, "old\nnew\n"},
        {"another user's file", Planted::OtherUsersFile, false, nullptr},
        {"group-writable file", Planted::GroupWritable, true, nullptr},
        {"symbolic link", Planted::Link, false, nullptr},
        {"hard link", Planted::HardLink, false, nullptr},
        {"FIFO", Planted::Fifo, false, nullptr},  // refused without waiting for a reader
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        plant(c.planted);
        errno = 0;
        const int fd = velm::open_root_output(kPath, c.append);
        if (c.after == nullptr) {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, EPERM);
            if (c.planted == Planted::OtherUsersFile || c.planted == Planted::GroupWritable) {
                EXPECT_EQ(read_file(kPath), "old\n");
            }
        } else {
            ASSERT_GE(fd, 0);
            EXPECT_EQ(write(fd, "new\n", 4), 4);
            close(fd);
            EXPECT_EQ(read_file(kPath), c.after);
            struct stat st {};
            ASSERT_EQ(lstat(kPath, &st), 0);
            EXPECT_EQ(st.st_uid, 0u);
        }
        EXPECT_EQ(read_file("/etc/keep"), "keep\n");
    }
}

// The program runner keeps the same rule for its output files in "/tmp".
TEST(RootOutput, RunnerRefusesAnotherUsersFileInTmp) {
    plant(Planted::OtherUsersFile);
    const auto result = velm::run_program({"/bin/echo", "new"}, velm::RunOptions().with_out(velm::Stream::file(kPath)));
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(read_file(kPath), "old\n");
    plant(Planted::RootFile);
    EXPECT_TRUE(velm::run_program({"/bin/echo", "new"}, velm::RunOptions().with_out(velm::Stream::append(kPath))).ok());
    EXPECT_EQ(read_file(kPath), "old\nnew\n");
}

}  // namespace
