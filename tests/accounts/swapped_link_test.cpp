// Root makes the attribute folders and the file-index database in folders
// every user may write, and lends the execute bit to a user's file for a
// resource-fork write. Another user who swaps the name for a link (or a
// hard link) in the moment after root looked at it must not get root to
// change what the link leads to. The swap is played at exactly that moment:
// this program puts its own mkdir, sqlite3_close, seteuid and stat in front
// of the library's.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "local_user.h"
#include "sandbox.h"
#include "share_test_util.h"
#include "velm/accounts/ea.h"
#include "velm/accounts/share.h"
#include "velm/core/error.h"

using namespace velm::test;
using namespace velm::test::shares;

namespace {

// The name to swap for a link to `g_target` once it was made ("" none), a
// hard link when `g_hard`.
std::string g_swap;
std::string g_target;
bool g_hard = false;

void swap_for_link(const char *path) {
    if (g_swap.empty() || g_swap != path) return;
    g_swap.clear();
    if (rename(path, (std::string(path) + ".moved").c_str()) != 0 ||
        (g_hard ? link(g_target.c_str(), path) : symlink(g_target.c_str(), path)) != 0)
        ADD_FAILURE() << "cannot swap " << path;
}

mode_t mode_of(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

}  // namespace

extern "C" int mkdir(const char *path, mode_t mode) {
    const int rc = static_cast<int>(syscall(SYS_mkdirat, AT_FDCWD, path, mode));
    if (rc == 0) swap_for_link(path);
    return rc;
}

// The same for a folder made in an open folder: its full name.
extern "C" int mkdirat(int dir, const char *path, mode_t mode) {
    const int rc = static_cast<int>(syscall(SYS_mkdirat, dir, path, mode));
    if (rc != 0) return rc;
    if (dir == AT_FDCWD || path[0] == '/') {
        swap_for_link(path);
        return rc;
    }
    char folder[4096] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(dir);
    if (readlink(link.c_str(), folder, sizeof folder - 1) > 0)
        swap_for_link((std::string(folder) + (std::string_view(folder) == "/" ? "" : "/") + path).c_str());
    return rc;
}

// Root's turn begins (the resource-fork write switches to root after its
// first look at the caller's file).
bool g_swap_when_root = false;

extern "C" int seteuid(uid_t uid) {
    using Seteuid = int (*)(uid_t);
    static const Seteuid real = reinterpret_cast<Seteuid>(dlsym(RTLD_NEXT, "seteuid"));
    const int rc = real(uid);
    if (rc == 0 && uid == 0 && g_swap_when_root) {
        g_swap_when_root = false;
        const std::string name = g_swap;  // swap_for_link clears g_swap
        swap_for_link(name.c_str());
    }
    return rc;
}

// A name and a folder of the caller's to exchange (RENAME_EXCHANGE) when the
// fork is first looked at ("" none).
std::string g_exchange_file;
std::string g_exchange_folder;

// The look at a file's "rsrc" fork comes while root holds the lent bit:
// the file's name is swapped then, by either play.
void at_fork_look() {
    if (!g_exchange_file.empty()) {
        if (syscall(SYS_renameat2, AT_FDCWD, g_exchange_file.c_str(), AT_FDCWD, g_exchange_folder.c_str(),
                    RENAME_EXCHANGE) != 0)
            ADD_FAILURE() << "cannot exchange " << g_exchange_file;
        g_exchange_file.clear();
    }
    const std::string name = g_swap;  // swap_for_link clears g_swap
    swap_for_link(name.c_str());
}

// The fork looked at by its path ("<file>/rsrc") or from the file's
// descriptor.
extern "C" int stat(const char *path, struct stat *st) {
    const std::string_view name(path);
    constexpr std::string_view kFork = "/rsrc";
    if (name.size() > kFork.size() && name.substr(name.size() - kFork.size()) == kFork) at_fork_look();
    return static_cast<int>(syscall(SYS_newfstatat, AT_FDCWD, path, st, 0));
}

extern "C" int fstatat(int dir, const char *path, struct stat *st, int flags) {
    if (std::string_view(path) == "rsrc") at_fork_look();
    return static_cast<int>(syscall(SYS_newfstatat, dir, path, st, flags));
}

// The index database is complete when its handle closes.
extern "C" int sqlite3_close(sqlite3 *db) {
    using Close = int (*)(sqlite3 *);
    static const Close real = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "sqlite3_close"));
    const std::string path = db && sqlite3_db_filename(db, "main") ? sqlite3_db_filename(db, "main") : "";
    const int rc = real(db);
    if (!path.empty()) swap_for_link(path.c_str());
    return rc;
}

namespace {

TEST(SwappedLink, AttributeFolderSwappedForALinkIsRefused) {
    make_dir("/volume1/s", 0755);
    make_dir("/etc/private", 0700);
    FakeProgram acl = install_fake(VELM_EA_ACL_TOOL);
    g_swap = "/volume1/@attrdir/s";
    g_target = "/etc/private";
    EXPECT_EQ(VELMEAMkdir(1, "/volume1/@attrdir/s"), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_EXEC);
    EXPECT_TRUE(g_swap.empty()) << "the swap was played";
    EXPECT_EQ(mode_of("/etc/private"), 0700u);
    // Only the parent, made before the swap, reached the ACL tool.
    EXPECT_EQ(acl.calls(),
              (std::vector<std::vector<std::string>>{{VELM_EA_ACL_TOOL, "-set-eadir-acl", "/volume1/@attrdir"}}));
}

TEST(SwappedLink, IndexDatabaseSwappedForALinkKeepsTheLinkedFileAsItWas) {
    appliance();
    write_file("/usr/velm/etc.defaults/fileindex.sql", "CREATE TABLE files (path TEXT);\n");
    install_fake(VELM_EA_ACL_TOOL);
    make_dir("/volume1/docs");
    store({{.name = "docs", .path = "/volume1/docs", .status = 0x40}});
    write_file("/etc/shadow", "root:*:1:0:99999:7:::\n", 0600);
    // A hard link reaches only a file of the same volume.
    write_file("/volume1/@appstore/secret.conf", "key=1\n", 0600);
    for (const char *target : {"/etc/shadow", "/volume1/@appstore/secret.conf"}) {
        g_hard = std::string(target).starts_with("/volume1/");
        SCOPED_TRACE(g_hard ? "hard link" : "symbolic link");
        g_target = target;
        g_swap = "/volume1/@attrdir/docs/VELM@.fileindexdb";
        EXPECT_EQ(VELMShareFindexSet(VELM_SHARE_FINDEX_ON, "docs"), -1);
        EXPECT_TRUE(g_swap.empty()) << "the swap was played";
        EXPECT_EQ(mode_of(target), 0600u);
        EXPECT_FALSE(exists("/volume1/@attrdir/docs/VELM@file_index_queue")) << "no re-index of a database not made";
    }

    // Without the swap the database is made open to every user (no daemon
    // listens here, so only the closing notice fails).
    VELMShareFindexSet(VELM_SHARE_FINDEX_ON, "docs");
    EXPECT_EQ(mode_of("/volume1/@attrdir/docs/VELM@.fileindexdb"), 0777u);
    EXPECT_EQ(read_file("/volume1/@attrdir/docs/VELM@file_index_queue"), "R:\n");
}

// The caller's own file is swapped for a link to a root file after the
// first look: when root is about to lend the execute bit, or while it holds
// it and the bit is to be taken back. Neither change may reach the root
// file; the caller's file gets its own mode back.
TEST(SwappedLink, ResourceForkFileSwappedForALinkKeepsTheLinkedFileAsItWas) {
    const struct {
        const char *when;
        bool atRoot;
    } cases[] = {{"before the bit is lent", true}, {"while the bit is lent", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.when);
        remove_path("/volume1/user");
        make_dir("/volume1/user", 01777);
        write_file("/etc/secret", "hash\n", 0600);
        write_file("/volume1/user/f", "data", 0644, kLocalUser, kLocalUser);
        g_swap = "/volume1/user/f";
        g_target = "/etc/secret";
        g_swap_when_root = c.atRoot;
        ASSERT_EQ(seteuid(kLocalUser), 0);
        EXPECT_EQ(VELMEAXattrSet("/volume1/user/f", "com.apple.ResourceFork", "fork", 4, 0), -1);
        g_swap_when_root = false;
        ASSERT_EQ(seteuid(0), 0);
        EXPECT_TRUE(g_swap.empty()) << "the swap was played";
        EXPECT_EQ(mode_of("/etc/secret"), 0600u);
        EXPECT_EQ(read_file("/etc/secret"), "hash\n");
        EXPECT_EQ(mode_of("/volume1/user/f.moved"), 0644u);
    }
}

// The caller owns a file without the execute bit and a folder whose entry
// "rsrc" links to a root file, and exchanges the two names once root has
// checked the file and lent the bit: the fork is then reached by the name
// through the folder. Root must write only the fork of the file it checked,
// never through the exchanged name.
TEST(SwappedLink, ResourceForkFileExchangedForAFolderWritesNothingThroughIt) {
    make_dir("/volume1/user", 01777);
    write_file("/etc/shadow", "root:*:1:0:99999:7:::\n", 0600);
    ASSERT_TRUE(as_user(kLocalUser, [] {
        return mkdir("/volume1/user/d", 0755) == 0 && symlink("/etc/shadow", "/volume1/user/d/rsrc") == 0;
    }));
    write_file("/volume1/user/f", "data", 0644, kLocalUser, kLocalUser);
    g_exchange_file = "/volume1/user/f";
    g_exchange_folder = "/volume1/user/d";
    ASSERT_EQ(seteuid(kLocalUser), 0);
    EXPECT_EQ(VELMEAXattrSet("/volume1/user/f", "com.apple.ResourceFork", "owned", 5, 0), -1);
    ASSERT_EQ(seteuid(0), 0);
    EXPECT_TRUE(g_exchange_file.empty()) << "the exchange was played";
    EXPECT_EQ(read_file("/etc/shadow"), "root:*:1:0:99999:7:::\n");
    EXPECT_EQ(mode_of("/etc/shadow"), 0600u);
    // The file, now under the folder's name, has its own mode back.
    EXPECT_EQ(mode_of("/volume1/user/d"), 0644u);
}

}  // namespace
