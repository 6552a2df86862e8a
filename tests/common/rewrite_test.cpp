#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include "common/rewrite.h"
#include "sandbox.h"
#include "string_blocks.h"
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

// A write that failed earlier (a full disk) loses its buffered data, and a
// later flush may well succeed: only the stream's error flag tells. The
// commit must see it and keep the old file.
TEST(Rewrite, AnEarlierWriteErrorFailsTheCommit) {
    velm::test::mount_small_fs("/var/small", 16 * 1024);
    write_file("/var/small/x.conf", "old\n");
    const std::string filler = velm::test::fill_leaving("/var/small", 0);
    Rewrite rewrite("/var/small/x.conf");
    ASSERT_TRUE(rewrite.open());
    const std::string big(64 * 1024, 'x');
    (void)std::fwrite(big.data(), 1, big.size(), rewrite.out());
    ASSERT_TRUE(std::ferror(rewrite.out())) << "the disk was meant to be full";
    velm::test::remove_path(filler);  // room again: the flush of the tail succeeds
    std::fputs("tail\n", rewrite.out());
    VLIBCErrSet(0, nullptr, 0);
    EXPECT_FALSE(rewrite.commit());
    EXPECT_EQ(VLIBCErrGet(), VELMERR_WRITE);
    EXPECT_EQ(read_file("/var/small/x.conf"), "old\n");
    EXPECT_EQ(dir_entries("/var/small"), std::set<std::string>{"x.conf"});
}

// A FIFO planted at a settings file's name: every writer of the file
// refuses it at once, a reader finds it empty (the open never waits for a
// writer), and the FIFO stays as it was.
TEST(Rewrite, AFifoAtTheNameNeverHoldsTheCaller) {
    using Hash = velm::test::StringHash;
    static constexpr char kFifo[] = "/etc/fifo.conf";
    const struct {
        const char *name;
        std::function<int()> call;
        int result;
    } cases[] = {
        {"set key", [] { return VLIBCFileSetKeyValue(kFifo, "a", "1", nullptr); }, -1},
        {"set keys", [] {
             Hash h;
             h.set("a", "1");
             return VLIBCFileSetKeys(kFifo, h.get(), nullptr, nullptr);
         }, -1},
        {"remove key", [] { return VLIBCFileRemoveKey(kFifo, "a"); }, -1},
        {"set section", [] {
             Hash h;
             h.set("a", "1");
             return VLIBCFileSetSection(kFifo, "s", nullptr, h.get(), nullptr);
         }, -1},
        {"set section value", [] { return VLIBCFileSetSectionValue(kFifo, "s", "a", "1", "%s=%s\n"); }, -1},
        {"add section", [] {
             Hash h;
             h.set("a", "1");
             return VLIBCFileAddSection(kFifo, "s", h.get(), nullptr);
         }, -1},
        {"append a line", [] { return VLIBCFileAddLine(kFifo, nullptr, "x", VLIBC_LINE_AFTER); }, -1},
        {"insert a line", [] { return VLIBCFileAddLine(kFifo, nullptr, "x", 0); }, -1},
        {"set a line", [] { return VLIBCFileSetLine(kFifo, "x", "y", 0); }, -1},
        {"read a key", [] {
             char value[16];
             return VLIBCFileGetKeyValue(kFifo, "a", value, sizeof value, 0);
         }, 0},
        {"read the lines", [] {
             velm::test::StringList list;
             return VLIBCFileReadLines(kFifo, list.addr());
         }, 0},
        {"error log", [] { return VLIBCErrorLogSet(kFifo, "line"); }, -1},
        {"clear the error log", [] {
             VLIBCErrorLogClear(kFifo);
             return 0;
         }, 0},
        {"edit copy", [] {
             velm::EditCopy edit(kFifo);
             return edit.open() ? 0 : -1;
         }, -1},
    };
    ASSERT_EQ(mkfifo(kFifo, 0666), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = fork();
        if (pid == 0) {
            alarm(5);  // a call that waits on the FIFO ends here
            _exit(c.call() == c.result ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << "held by the FIFO";
        EXPECT_EQ(WEXITSTATUS(status), 0);
        struct stat st {};
        ASSERT_EQ(lstat(kFifo, &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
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

// Every key, section and line setter writes a configuration file kept as a
// link by one rule: a link only root can re-point (the link, every folder
// above it and above the file it names root's alone) is written through, the
// file it names changed and the link kept; any other link is refused and
// nothing changes. A link that names nothing is a missing file at the name
// it gives.
TEST(Rewrite, ALinkIsWrittenThroughOnlyWhereRootAloneControlsIt) {
    const struct {
        const char *name;
        std::function<int(const char *file)> set;
        bool creates;  // makes a missing file
    } setters[] = {
        {"key setter", [](const char *f) { return VLIBCFileSetKeyValue(f, "a", "2", nullptr); }, true},
        {"section value setter", [](const char *f) { return VLIBCFileSetSectionValue(f, "s", "b", "2", "%s=%s\n"); },
         false},
        {"line appender", [](const char *f) { return VLIBCFileAddLine(f, nullptr, "c=3", VLIBC_LINE_AFTER); }, true},
        {"line inserter", [](const char *f) { return VLIBCFileAddLine(f, "a=", "c=3", 0); }, true},
        {"section appender",
         [](const char *f) {
             velm::test::StringHash h;
             h.set("d", "4");
             return VLIBCFileAddSection(f, "t", h.get(), nullptr);
         },
         true},
        {"whole replace", [](const char *f) {
             return Rewrite::replace(f, "a=9\n", Rewrite::Missing::DefaultOwner, Rewrite::Options());
         },
         true},
    };
    enum class Kind { File, Missing, Folder };
    const struct {
        const char *name;
        const char *target;   // the file (or folder) at the end
        Kind kind;
        const char *mid;      // a second link on the way, or null
        uid_t link_owner;     // of the link at the name (and of `mid`: mid_owner)
        uid_t mid_owner;
        bool through;
    } cases[] = {
        {"root's link", "/usr/velm/etc/conf.conf", Kind::File, nullptr, 0, 0, true},
        {"link into a folder others may write", "/var/open/conf.conf", Kind::File, nullptr, 0, 0, false},
        {"dangling root's link", "/usr/velm/etc/absent.conf", Kind::Missing, nullptr, 0, 0, true},
        {"chain of root's links", "/usr/velm/etc/conf.conf", Kind::File, "/etc/mid.conf", 0, 0, true},
        {"chain through a user's link", "/usr/velm/etc/conf.conf", Kind::File, "/etc/mid.conf", 0, 1000, false},
        {"link to a folder", "/usr/velm/etc/confdir", Kind::Folder, nullptr, 0, 0, false},
        {"link owned by a user", "/usr/velm/etc/conf.conf", Kind::File, nullptr, 1000, 0, false},
    };
    const char *name = "/etc/conf.conf";
    const std::string old = "a=1\n[s]\nb=1\n";
    make_dir("/usr/velm/etc", 0755);
    make_dir("/var/open", 0777);
    ASSERT_EQ(chmod("/var/open", 0777), 0);
    for (const auto &c : cases) {
        for (const auto &setter : setters) {
            SCOPED_TRACE(std::string(c.name) + ", " + setter.name);
            for (const char *path : {name, "/etc/mid.conf", c.target}) velm::test::remove_path(path);
            if (c.kind == Kind::File) write_file(c.target, old, 0640, 0, 100);
            if (c.kind == Kind::Folder) make_dir(c.target);
            if (c.mid) {
                ASSERT_EQ(symlink(c.target, c.mid), 0);
                ASSERT_EQ(lchown(c.mid, c.mid_owner, c.mid_owner), 0);
            }
            ASSERT_EQ(symlink(c.mid ? c.mid : c.target, name), 0);
            ASSERT_EQ(lchown(name, c.link_owner, c.link_owner), 0);
            const bool written = c.through && (c.kind == Kind::File || setter.creates);

            const int ret = setter.set(name);
            EXPECT_EQ(ret >= 0, written) << ret;
            if (!c.through && c.kind != Kind::Folder) {  // a folder: whatever first finds it is no file
                EXPECT_EQ(VLIBCErrGet(), VELMERR_OPEN);
            }
            struct stat st {};
            char to[256] = "";
            ASSERT_EQ(lstat(name, &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
            EXPECT_EQ(std::string(to, static_cast<size_t>(readlink(name, to, sizeof to))), c.mid ? c.mid : c.target);
            if (c.kind == Kind::Folder) {
                EXPECT_EQ(lstat(c.target, &st), 0);
                EXPECT_TRUE(S_ISDIR(st.st_mode));
            } else if (!written) {
                EXPECT_EQ(velm::test::exists(c.target) ? read_file(c.target) : "(none)",
                          c.kind == Kind::File ? old : "(none)");
            } else {
                EXPECT_NE(read_file(c.target), old);
                ASSERT_EQ(lstat(c.target, &st), 0);
                EXPECT_TRUE(S_ISREG(st.st_mode));
                if (c.kind == Kind::File) {
                    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the file keeps its mode";
                    EXPECT_EQ(st.st_gid, 100u) << "and its group";
                }
            }
            for (const char *dir : {"/etc", "/usr/velm/etc", "/var/open"})
                for (const std::string &entry : dir_entries(dir))
                    EXPECT_EQ(entry.find(".conf."), std::string::npos) << dir << "/" << entry;
        }
    }
}

// A fresh rewrite follows the one rule for root's own link (written through,
// the link kept, the new file this process's with the mode asked for) but
// replaces any other link with the new file, neither following nor refusing
// it; a link root controls that names anything but a regular file is
// refused. `replace_link` replaces whatever link stands at the name and
// never writes what it names.
TEST(Rewrite, FreshRewriteWritesThroughRootsOwnLinkAndReplacesAnyOther) {
    enum class Outcome { Through, Replaced, Refused };
    const struct {
        const char *name;
        const char *target;  // null: a plain file at the name
        const char *mid;     // a user's link on the way, or null
        bool replace_link;
        Outcome outcome;
    } cases[] = {
        {"plain file", nullptr, nullptr, false, Outcome::Replaced},
        {"root's link", "/usr/velm/etc/conf.conf", nullptr, false, Outcome::Through},
        {"link into a folder others may write", "/var/open/conf.conf", nullptr, false, Outcome::Replaced},
        {"chain through a user's link", "/usr/velm/etc/conf.conf", "/etc/mid.conf", false, Outcome::Replaced},
        {"link loop", "/etc/conf.conf", nullptr, false, Outcome::Replaced},
        {"root's link to a device", "/dev/null", nullptr, false, Outcome::Refused},
        {"root's link to a folder", "/usr/velm/etc/confdir", nullptr, false, Outcome::Refused},
        {"root's link, replaced as asked", "/usr/velm/etc/conf.conf", nullptr, true, Outcome::Replaced},
        {"link to a device, replaced as asked", "/dev/null", nullptr, true, Outcome::Replaced},
    };
    const char *name = "/etc/conf.conf";
    make_dir("/usr/velm/etc", 0755);
    make_dir("/var/open", 0777);
    ASSERT_EQ(chmod("/var/open", 0777), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *path : {name, "/etc/mid.conf", "/usr/velm/etc/conf.conf", "/var/open/conf.conf",
                                 "/usr/velm/etc/confdir"})
            velm::test::remove_path(path);
        make_dir("/usr/velm/etc/confdir");
        const std::string target = c.target ? c.target : name;
        if (!c.target) write_file(name, "old\n", 0644, 1000, 1000);
        if (target.starts_with("/usr/velm/etc/conf.conf") || target.starts_with("/var/open/"))
            write_file(target, "old\n", 0644, 1000, 1000);
        if (c.mid) {
            ASSERT_EQ(symlink(c.target, c.mid), 0);
            ASSERT_EQ(lchown(c.mid, 1000, 1000), 0);
        }
        if (c.target) {
            ASSERT_EQ(symlink(c.mid ? c.mid : c.target, name), 0);
        }
        const bool loop = target == name;
        Rewrite::Options options;
        options.fresh = true;
        options.mode = 0600;
        options.replace_link = c.replace_link;
        VLIBCErrSet(0, nullptr, 0);
        const int ret = Rewrite::replace(name, "new\n", Rewrite::Missing::Fail, options);
        EXPECT_EQ(ret == 0, c.outcome != Outcome::Refused);
        struct stat st {};
        ASSERT_EQ(lstat(name, &st), 0);
        if (c.outcome == Outcome::Replaced) {
            EXPECT_TRUE(S_ISREG(st.st_mode)) << "the new file stands at the name";
            EXPECT_EQ(read_file(name), "new\n");
            EXPECT_EQ(st.st_uid, 0u);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            if (c.target && !loop && target != "/dev/null") {
                EXPECT_EQ(read_file(target), "old\n") << "never followed";
            }
        } else {
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
        }
        if (c.outcome == Outcome::Through) {
            EXPECT_EQ(read_file(target), "new\n");
            ASSERT_EQ(stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, 0u) << "a fresh file is this process's";
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        }
        if (c.outcome == Outcome::Refused) {
            EXPECT_EQ(VLIBCErrGet(), VELMERR_OPEN);
            ASSERT_EQ(lstat(target.c_str(), &st), 0);
            EXPECT_FALSE(S_ISREG(st.st_mode)) << "what the link names stays as it was";
        }
        for (const char *dir : {"/etc", "/usr/velm/etc", "/var/open"})
            for (const std::string &entry : dir_entries(dir))
                EXPECT_EQ(entry.find(".conf."), std::string::npos) << dir << "/" << entry;
    }
}

// Links an appliance may really hold at a configuration file's name, each
// written by every kind of writer (a rewrite, a rewrite whose scratch folder
// was chosen for the name, an append, the error log): written through where
// root alone controls the whole way, the file's owner and mode kept;
// refused (nothing changed, nothing waited on) anywhere else; and a full
// file system at the file the link names leaves that file as it was.
TEST(Rewrite, OddLinksAreWrittenThroughOrRefusedByOneRule) {
    const struct {
        const char *name;
        std::function<int(const char *file)> write;
    } writers[] = {
        {"key setter", [](const char *f) { return VLIBCFileSetKeyValue(f, "a", "2", nullptr); }},
        {"replace with a scratch folder for the name",
         [](const char *f) {
             Rewrite::Options options;
             options.scratch_dir = "/etc";
             return Rewrite::replace(f, "a=9\n", Rewrite::Missing::Fail, options);
         }},
        {"line appender", [](const char *f) { return VLIBCFileAddLine(f, nullptr, "c=3", VLIBC_LINE_AFTER); }},
        {"error log", [](const char *f) { return VLIBCErrorLogSet(f, "c=3"); }},
    };
    enum class Outcome { Through, Refused, FullDisk };
    const struct {
        const char *name;
        const char *link;  // made at `at`
        const char *at;
        const char *file;  // what the link leads to: a file with `old`, unless made below
        Outcome outcome;
        mode_t other_fs = 0755;  // the mode of the other file system's top folder
    } cases[] = {
        {"relative link climbing with ..", "../usr/velm/etc/conf.conf", "/etc/conf.conf", "/usr/velm/etc/conf.conf",
         Outcome::Through},
        {"root's link in a folder others may write", "/usr/velm/etc/conf.conf", "/var/open/conf.conf",
         "/usr/velm/etc/conf.conf", Outcome::Refused},
        {"file in a root folder a group may write", "/usr/velm/group/conf.conf", "/etc/conf.conf",
         "/usr/velm/group/conf.conf", Outcome::Refused},
        {"file in a user's folder", "/usr/velm/user/conf.conf", "/etc/conf.conf", "/usr/velm/user/conf.conf",
         Outcome::Refused},
        {"file reached through a folder link", "/usr/velm/etclink/conf.conf", "/etc/conf.conf",
         "/usr/velm/etc/conf.conf", Outcome::Refused},
        {"link to a FIFO", "/usr/velm/etc/fifo", "/etc/conf.conf", "/usr/velm/etc/fifo", Outcome::Refused},
        {"link to a device", "/dev/null", "/etc/conf.conf", "/dev/null", Outcome::Refused},
        {"link loop", "/etc/loop.conf", "/etc/conf.conf", "/etc/conf.conf", Outcome::Refused},
        {"link onto another file system", "/mnt/small/etc/conf.conf", "/etc/conf.conf", "/mnt/small/etc/conf.conf",
         Outcome::Through},
        {"link onto a full file system", "/mnt/small/etc/conf.conf", "/etc/conf.conf", "/mnt/small/etc/conf.conf",
         Outcome::FullDisk},
        {"link to the top of a shared file system (1777)", "/mnt/small/conf.conf", "/etc/conf.conf",
         "/mnt/small/conf.conf", Outcome::Refused, 01777},
        {"link below a shared file system's top (1777)", "/mnt/small/etc/conf.conf", "/etc/conf.conf",
         "/mnt/small/etc/conf.conf", Outcome::Refused, 01777},
    };
    // A whole page: any text added needs one more block.
    const std::string old = "a=1\n" + std::string(4091, '#') + "\n";
    make_dir("/usr/velm/etc", 0755);
    make_dir("/usr/velm/group", 0775);
    ASSERT_EQ(chmod("/usr/velm/group", 0775), 0);
    make_dir("/usr/velm/user", 0755);
    ASSERT_EQ(chown("/usr/velm/user", 1000, 1000), 0);
    make_dir("/var/open", 0777);
    ASSERT_EQ(chmod("/var/open", 0777), 0);
    ASSERT_EQ(symlink("/usr/velm/etc", "/usr/velm/etclink"), 0);
    ASSERT_EQ(mkfifo("/usr/velm/etc/fifo", 0600), 0);
    velm::test::mount_small_fs("/mnt/small", 64 * 1024);
    make_dir("/mnt/small/etc", 0755);
    for (const auto &c : cases) {
        for (const auto &w : writers) {
            SCOPED_TRACE(std::string(c.name) + ", " + w.name);
            for (const char *path : {"/etc/conf.conf", "/var/open/conf.conf", "/etc/loop.conf",
                                     "/usr/velm/etc/conf.conf", "/usr/velm/group/conf.conf",
                                     "/usr/velm/user/conf.conf", "/mnt/small/conf.conf", "/mnt/small/etc/conf.conf"})
                velm::test::remove_path(path);
            ASSERT_EQ(chmod("/mnt/small", c.other_fs), 0);
            const bool plain = std::string(c.file).find("conf.conf") != std::string::npos && c.file != c.at;
            if (plain) write_file(c.file, old, 0640, 1000, 100);
            if (std::string(c.link) == "/etc/loop.conf") {
                ASSERT_EQ(symlink(c.at, c.link), 0);
            }
            ASSERT_EQ(symlink(c.link, c.at), 0);
            const std::string filler =
                c.outcome == Outcome::FullDisk ? velm::test::fill_leaving("/mnt/small", 0) : "";

            const int ret = w.write(c.at);
            EXPECT_EQ(ret >= 0, c.outcome == Outcome::Through) << ret;
            if (c.outcome == Outcome::Refused) {
                EXPECT_EQ(VLIBCErrGet(), VELMERR_OPEN);
            }
            if (!filler.empty()) velm::test::remove_path(filler);
            struct stat st {};
            ASSERT_EQ(lstat(c.at, &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
            if (plain) {
                ASSERT_EQ(lstat(c.file, &st), 0);
                EXPECT_TRUE(S_ISREG(st.st_mode));
                EXPECT_EQ(st.st_mode & 07777, 0640u) << "the file keeps its mode";
                EXPECT_EQ(st.st_uid, 1000u) << "and its owner";
                EXPECT_EQ(st.st_gid, 100u);
                const std::string now = read_file(c.file);
                if (c.outcome == Outcome::Through) {
                    EXPECT_NE(now, old);
                } else {
                    EXPECT_EQ(now, old);
                }
            }
            ASSERT_EQ(lstat("/usr/velm/etc/fifo", &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
            ASSERT_EQ(stat("/dev/null", &st), 0);
            EXPECT_TRUE(S_ISCHR(st.st_mode));
            for (const char *dir :
                 {"/etc", "/usr/velm/etc", "/usr/velm/group", "/usr/velm/user", "/mnt/small", "/mnt/small/etc"}) {
                for (const std::string &entry : dir_entries(dir)) {
                    EXPECT_EQ(entry.find(".conf."), std::string::npos) << dir << "/" << entry;
                }
            }
        }
    }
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
    velm::EditCopy missing("/etc/absent.conf");
    EXPECT_FALSE(missing.open());
    for (const std::string &name : dir_entries("/etc")) EXPECT_FALSE(name.starts_with("edit.conf.")) << name;
}

// A configuration file kept as a link is edited through it only when no one
// but root can re-point it: the link, every folder above it and above the
// file it names are root's alone. The file it names is then replaced and the
// link stays; otherwise the edit is refused and nothing changes.
TEST(EditCopy, ALinkIsFollowedOnlyWhereRootAloneControlsIt) {
    struct Case {
        const char *name;
        const char *link_dir;
        mode_t link_dir_mode;
        uid_t link_owner;
        const char *file_dir;
        mode_t file_dir_mode;
        bool followed;
    };
    const Case cases[] = {
        {"root's link to a root folder", "/etc/conf", 0755, 0, "/usr/velm/etc", 0755, true},
        {"link owned by a user", "/etc/conf", 0755, 1000, "/usr/velm/etc", 0755, false},
        {"link in a folder others may write", "/var/open", 0777, 0, "/usr/velm/etc", 0755, false},
        {"link in a sticky shared folder", "/var/sticky", 01777, 0, "/usr/velm/etc", 0755, false},
        {"file in a folder others may write", "/etc/conf", 0755, 0, "/var/shared", 0775, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string link = std::string(c.link_dir) + "/ddns.conf", file = std::string(c.file_dir) + "/ddns.conf";
        velm::test::remove_path(link);
        make_dir(c.link_dir, c.link_dir_mode);
        make_dir(c.file_dir, c.file_dir_mode);
        ASSERT_EQ(chmod(c.link_dir, c.link_dir_mode), 0);
        ASSERT_EQ(chmod(c.file_dir, c.file_dir_mode), 0);
        write_file(file, "a=1\n", 0640, 0, 100);
        ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);
        velm::EditCopy edit(link, "caller_name");
        ASSERT_EQ(edit.open(), c.followed);
        if (c.followed) {
            ASSERT_EQ(VLIBCFileSetKeyValue(edit.path(), "a", "2", nullptr), 1);
            ASSERT_TRUE(edit.commit());
        } else {
            EXPECT_EQ(VLIBCErrGet(), VELMERR_OPEN);
        }
        struct stat st {};
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
        EXPECT_EQ(read_file(file), c.followed ? "a=2\n" : "a=1\n");
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_gid, 100u);
        for (const char *dir : {c.link_dir, c.file_dir})
            for (const std::string &name : dir_entries(dir)) EXPECT_FALSE(name.starts_with("ddns.conf.")) << name;
        velm::test::remove_path(file);
    }
}

}  // namespace
