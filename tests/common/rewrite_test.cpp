#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <string>

#include "common/rewrite.h"
#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/core/file.h"

using velm::Rewrite;
using velm::test::dir_entries;
using velm::test::make_dir;
using velm::test::read_file;
using velm::test::write_file;

namespace {

// What the new file's owner and mode become, by option and by whether the
// old file existed.
TEST(Rewrite, OwnerAndModeByOption) {
    struct Case {
        const char *name;
        bool existed;
        Rewrite::Missing missing;
        mode_t option;
        bool fresh;
        uid_t uid;
        mode_t mode;
    };
    umask(022);
    std::set<std::string> after = dir_entries("/etc");
    after.insert("target.conf");
    const Case cases[] = {
        {"kept", true, Rewrite::Missing::Fail, Rewrite::kKeepMode, false, 1000, 0600},
        {"fixed", true, Rewrite::Missing::Fail, 0644, false, 0, 0644},
        {"missing default", false, Rewrite::Missing::DefaultOwner, Rewrite::kKeepMode, false, 0, 0644},
        {"missing 0644", false, Rewrite::Missing::RealOwner0644, Rewrite::kKeepMode, false, 0, 0644},
        {"missing fixed", false, Rewrite::Missing::DefaultOwner, 0600, false, 0, 0600},
        // A fresh file takes nothing from the old one, and needs none.
        {"fresh over another's", true, Rewrite::Missing::Fail, 0640, true, 0, 0640},
        {"fresh default mode", true, Rewrite::Missing::Fail, Rewrite::kKeepMode, true, 0, 0644},
        {"fresh missing", false, Rewrite::Missing::Fail, 0600, true, 0, 0600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const char *path = "/etc/target.conf";
        unlink(path);
        if (c.existed) write_file(path, "old\n", 0600, 1000, 1000);
        Rewrite::Options options;
        options.mode = c.option;
        options.fresh = c.fresh;
        ASSERT_EQ(Rewrite::replace(path, "new\n", c.missing, options), 0);
        EXPECT_EQ(read_file(path), "new\n");
        struct stat st {};
        ASSERT_EQ(stat(path, &st), 0);
        EXPECT_EQ(st.st_uid, c.uid);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(dir_entries("/etc"), after) << "a scratch file was left";
    }
}

// The scratch file may live in another folder of the same file system; it
// never stays behind, whether the rewrite is committed or dropped.
TEST(Rewrite, ScratchFolderAndDiscard) {
    make_dir("/var/scratch");
    write_file("/var/data.conf", "a=1\nb=2\n");
    {
        Rewrite::Options options;
        options.scratch_dir = "/var/scratch";
        Rewrite rewrite("/var/data.conf", options);
        ASSERT_TRUE(rewrite.open());
        EXPECT_EQ(dir_entries("/var/scratch").size(), 1u);
        EXPECT_EQ(rewrite.each_line(
                      [&](std::string_view line) {
                          if (line.starts_with("a=")) return 1;
                          return std::fwrite(line.data(), 1, line.size(), rewrite.out()) == line.size() ? 0 : -1;
                      },
                      VELMERR_READ),
                  1);
        EXPECT_EQ(rewrite.finish(1), 1);
    }
    EXPECT_EQ(read_file("/var/data.conf"), "b=2\n");
    EXPECT_TRUE(dir_entries("/var/scratch").empty());
    {
        Rewrite rewrite("/var/data.conf");
        ASSERT_TRUE(rewrite.open());
        std::fputs("dropped\n", rewrite.out());
    }
    EXPECT_EQ(read_file("/var/data.conf"), "b=2\n");
    for (const std::string &name : dir_entries("/var")) EXPECT_FALSE(name.starts_with("data.conf.")) << name;
}

// A sync that fails (a full or failing disk) must not replace the old file:
// it stays as it was, no scratch file is left, and the caller is told, under
// its own name.
TEST(Rewrite, FailedSyncKeepsTheOldFile) {
    write_file("/etc/kept.conf", "old\n");
    velm::test::inject_fault("fsync", "/etc/kept.conf", 1, EIO);
    Rewrite::Options options;
    options.source = "caller_name";
    VLIBCErrSet(0, nullptr, 0);
    EXPECT_EQ(Rewrite::replace("/etc/kept.conf", "new\n", Rewrite::Missing::Fail, options), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_WRITE);
    EXPECT_STREQ(VLIBCErrGetFile(), "caller_name");
    EXPECT_EQ(read_file("/etc/kept.conf"), "old\n");
    for (const std::string &name : dir_entries("/etc")) EXPECT_FALSE(name.starts_with("kept.conf.")) << name;
    // The next try syncs.
    EXPECT_EQ(Rewrite::replace("/etc/kept.conf", "new\n", Rewrite::Missing::Fail, options), 0);
    EXPECT_EQ(read_file("/etc/kept.conf"), "new\n");
}

TEST(Rewrite, FailuresLeaveNothing) {
    struct Case {
        const char *name;
        const char *path;
        int code;
    };
    make_dir("/etc/folder");
    const Case cases[] = {
        {"missing", "/etc/absent.conf", VELMERR_OPEN},
        {"a folder", "/etc/folder", VELMERR_OPEN},
        {"no such folder", "/nowhere/x.conf", VELMERR_OPEN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VLIBCErrSet(0, nullptr, 0);
        EXPECT_EQ(Rewrite::replace(c.path, "x\n", Rewrite::Missing::Fail, {}), -1);
        EXPECT_EQ(VLIBCErrGet(), c.code);
        EXPECT_STREQ(VLIBCErrGetFile(), "file_rewrite");
    }
    EXPECT_FALSE(velm::test::exists("/etc/absent.conf"));
}

// A program may write the new content by name into the scratch file: what
// it wrote is synced and committed, or dropped with the scratch file.
TEST(Rewrite, ContentWrittenByNameIntoTheScratchFile) {
    write_file("/etc/named.conf", "old\n", 0600, 1000, 1000);
    Rewrite::Options options;
    options.fresh = true;
    options.mode = 0644;
    options.source = "caller_name";
    const auto write_by_name = [](const Rewrite &rewrite) {
        FILE *fp = std::fopen(rewrite.scratch_path().c_str(), "w");
        ASSERT_NE(fp, nullptr);
        std::fputs("by name\n", fp);
        ASSERT_EQ(std::fclose(fp), 0);
    };
    {
        Rewrite dropped("/etc/named.conf", options);
        ASSERT_TRUE(dropped.open());
        EXPECT_EQ(dropped.in(), nullptr);
        write_by_name(dropped);
    }
    velm::test::inject_fault("fsync", "/etc/named.conf", 1, EIO);
    {
        Rewrite failed("/etc/named.conf", options);
        ASSERT_TRUE(failed.open());
        write_by_name(failed);
        EXPECT_FALSE(failed.commit());
        EXPECT_EQ(VLIBCErrGet(), VELMERR_WRITE);
        EXPECT_STREQ(VLIBCErrGetFile(), "caller_name");
    }
    EXPECT_EQ(read_file("/etc/named.conf"), "old\n");
    Rewrite rewrite("/etc/named.conf", options);
    ASSERT_TRUE(rewrite.open());
    write_by_name(rewrite);
    ASSERT_TRUE(rewrite.commit());
    EXPECT_EQ(read_file("/etc/named.conf"), "by name\n");
    struct stat st {};
    ASSERT_EQ(stat("/etc/named.conf", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, 0u);
    for (const std::string &name : dir_entries("/etc")) EXPECT_FALSE(name.starts_with("named.conf.")) << name;
}

// A file a library made by name, taken over: removed unless renamed into
// place; a link is not taken over and stays as it is.
TEST(TempFile, AdoptedFileRenamedOrRemoved) {
    write_file("/var/built.db", "built\n");
    {
        velm::TempFile dropped;
        ASSERT_TRUE(dropped.adopt("/var/built.db"));
    }
    EXPECT_FALSE(velm::test::exists("/var/built.db"));
    write_file("/var/built.db", "built\n");
    velm::TempFile built;
    ASSERT_TRUE(built.adopt("/var/built.db"));
    ASSERT_TRUE(built.rename_to("/var/live.db"));
    EXPECT_EQ(read_file("/var/live.db"), "built\n");
    EXPECT_FALSE(velm::test::exists("/var/built.db"));
    ASSERT_EQ(symlink("/var/live.db", "/var/link.db"), 0);
    {
        velm::TempFile link;
        EXPECT_FALSE(link.adopt("/var/link.db"));
        EXPECT_FALSE(link);
    }
    struct stat st {};
    EXPECT_EQ(lstat("/var/link.db", &st), 0);
    EXPECT_EQ(read_file("/var/live.db"), "built\n");
}

// Several edits through the path-based setters land together or not at all.
TEST(EditCopy, EditsLandTogetherOnCommit) {
    write_file("/etc/edit.conf", "a=1\nb=2\n", 0640, 1000, 100);
    velm::EditCopy edit("/etc/edit.conf", "caller_name");
    ASSERT_TRUE(edit.open());
    struct stat st {};
    ASSERT_EQ(stat(edit.path(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 1000u);
    EXPECT_EQ(st.st_gid, 100u);
    ASSERT_EQ(VLIBCFileSetKeyValue(edit.path(), "a", "x", nullptr), 1);
    ASSERT_EQ(VLIBCFileSetKeyValue(edit.path(), "b", "y", nullptr), 1);
    EXPECT_EQ(read_file("/etc/edit.conf"), "a=1\nb=2\n") << "nothing visible before the commit";
    ASSERT_TRUE(edit.commit());
    EXPECT_EQ(read_file("/etc/edit.conf"), "a=x\nb=y\n");
    ASSERT_EQ(stat("/etc/edit.conf", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 1000u);
    for (const std::string &name : dir_entries("/etc")) EXPECT_FALSE(name.starts_with("edit.conf.")) << name;
}

TEST(EditCopy, FailuresLeaveTheFileAndNoCopy) {
    write_file("/etc/edit.conf", "a=1\n");
    {
        velm::EditCopy dropped("/etc/edit.conf");
        ASSERT_TRUE(dropped.open());
        ASSERT_EQ(VLIBCFileSetKeyValue(dropped.path(), "a", "x", nullptr), 1);
    }
    velm::test::inject_fault("fsync", "/etc/edit.conf", 1, EIO);
    velm::EditCopy failed("/etc/edit.conf", "caller_name");
    ASSERT_TRUE(failed.open());
    ASSERT_EQ(VLIBCFileSetKeyValue(failed.path(), "a", "x", nullptr), 1);
    EXPECT_FALSE(failed.commit());
    EXPECT_EQ(VLIBCErrGet(), VELMERR_WRITE);
    EXPECT_STREQ(VLIBCErrGetFile(), "caller_name");
    EXPECT_EQ(read_file("/etc/edit.conf"), "a=1\n");
    // A link is not edited through: the rename would replace it.
    ASSERT_EQ(symlink("/etc/edit.conf", "/etc/edit.link"), 0);
    velm::EditCopy link("/etc/edit.link");
    EXPECT_FALSE(link.open());
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPEN);
    velm::EditCopy missing("/etc/absent.conf");
    EXPECT_FALSE(missing.open());
    for (const std::string &name : dir_entries("/etc")) {
        EXPECT_FALSE(name.starts_with("edit.conf.")) << name;
        EXPECT_FALSE(name.starts_with("edit.link.")) << name;
    }
}

}  // namespace
