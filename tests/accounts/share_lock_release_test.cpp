// A share update whose release of the share lock fails after the database
// and the configuration were written: the change stands, and what follows a
// stored change follows. This program puts its own flock in front of the
// library's to make that one release fail.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "sandbox.h"
#include "share_test_util.h"
#include "velm/accounts/share.h"
#include "velm/core/error.h"

using namespace velm::test;
using namespace velm::test::shares;

namespace {

constexpr char kSmbLock[] = "/tmp/lock/lock_smb";
bool g_armed = false;
int g_exclusive_fd = -1;  // the share lock taken exclusively while armed

bool is_smb_lock(int fd) {
    char path[PATH_MAX] = "";
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
    return n > 0 && std::string(path, static_cast<size_t>(n)) == kSmbLock;
}

}  // namespace

extern "C" int flock(int fd, int operation) {
    const int rc = static_cast<int>(syscall(SYS_flock, fd, operation));
    if (!g_armed || rc != 0 || !is_smb_lock(fd)) return rc;
    if ((operation & LOCK_EX) != 0) g_exclusive_fd = fd;
    if ((operation & LOCK_UN) != 0 && fd == g_exclusive_fd) {
        g_armed = false;  // unlocked all the same; only the report fails
        errno = EIO;
        return -1;
    }
    return rc;
}

namespace {

TEST(ShareLockRelease, AFailedReleaseAfterTheStoreKeepsTheUpdateAndItsFollowUps) {
    appliance();
    write_file("/usr/velm/etc.defaults/fileindex.sql", "CREATE TABLE files (path TEXT);\n");
    install_fake("/usr/velm/bin/velmacltool");
    make_dir("/volume1/docs");
    store({{.name = "docs", .path = "/volume1/docs"}});
    FakeProgram plugin = install_fake("/usr/libexec/share_set/watch", "case \"$1\" in --sdk-mod-ver) echo 2.0;; esac");
    velm::ShareOwner on = stored("docs");
    on->status |= 0x40;
    g_armed = true;
    EXPECT_EQ(VELMShareUpdate(on.get()), 0);
    EXPECT_FALSE(g_armed) << "the release was made to fail";
    EXPECT_EQ(VLIBCErrGet(), VELMERR_UNLOCK);
    EXPECT_EQ(stored("docs")->status, 0x40);
    EXPECT_NE(section_of(read_file(VELM_SHARE_SMB_CONF), "docs").find("\tfileindex=yes\n"), std::string::npos);
    // The file index follows the stored change.
    EXPECT_TRUE(exists("/volume1/@attrdir/docs/VELM@.fileindexdb"));
    EXPECT_EQ(read_file("/volume1/@attrdir/docs/VELM@file_index_queue"), "R:\n");
    const auto envs = plugin.environments();
    ASSERT_FALSE(envs.empty());
    EXPECT_EQ(envs.back().at("RESULT"), "0");
}

}  // namespace
