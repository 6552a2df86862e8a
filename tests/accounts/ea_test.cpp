#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "local_user.h"
#include "sandbox.h"
#include "velm/accounts/ea.h"
#include "velm/core/error.h"

using velm::test::exists;
using velm::test::install_fake;
using velm::test::make_dir;
using velm::test::syslog_contains;
using velm::test::write_file;

namespace {

const int kFlat = VELM_EA_KIND_FLAT;

std::string ea_path(const int *kind, const std::string &path, const std::string &stream, int mode = 0) {
    char buf[4096] = "untouched";
    if (VELMEAPath(kind, path.c_str(), stream.c_str(), buf, sizeof buf, mode) != 0) return "<fail>";
    return buf;
}

mode_t mode_of(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(0, stat(path.c_str(), &st)) << path;
    return st.st_mode & 07777;
}

// Runs the scope with the given effective user and checks it is back after.
class AsUser {
public:
    explicit AsUser(uid_t uid) : uid_(uid) { EXPECT_EQ(0, seteuid(uid)); }
    ~AsUser() {
        EXPECT_EQ(uid_, geteuid());
        EXPECT_EQ(0, seteuid(0));
    }

private:
    uid_t uid_;
};

struct PathCase {
    bool flat;
    const char *path;
    const char *stream;
    int mode;
    const char *expected;
};

void PrintTo(const PathCase &c, std::ostream *os) { *os << c.flat << " " << c.path << " " << c.stream; }

class EaPathForms : public ::testing::TestWithParam<PathCase> {};

TEST_P(EaPathForms, Forms) {
    const PathCase &c = GetParam();
    EXPECT_EQ(c.expected, ea_path(c.flat ? &kFlat : nullptr, c.path, c.stream, c.mode));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EaPathForms,
    ::testing::Values(PathCase{true, "/volume1/s/a.txt", "thumb", 0, "/volume1/s/@attrdir/a.txt@thumb"},
                      PathCase{false, "/volume1/s/a.txt", "thumb", 0, "/volume1/s/@attrdir/a.txt/thumb"},
                      PathCase{false, "/volume1/share/", "VELM@.fileindexdb", 0,
                               "/volume1/@attrdir/share/VELM@.fileindexdb"},
                      PathCase{true, "a.txt", "x", 0, "@attrdir/a.txt@x"},
                      PathCase{false, "/a", "x", 0, "/@attrdir/a/x"},
                      PathCase{true, "/volume1/s/a.txt", "ignored", 1, "/volume1/s/._a.txt"}));

struct ShortenCase {
    std::string name;
    std::string expected;
};

void PrintTo(const ShortenCase &c, std::ostream *os) { *os << c.name.size() << " bytes: ..." << c.name.substr(235); }

class EaNameShortening : public ::testing::TestWithParam<ShortenCase> {};

TEST_P(EaNameShortening, KeepsAtMost242Bytes) {
    const ShortenCase &c = GetParam();
    EXPECT_EQ("/v/@attrdir/" + c.expected + "@s", ea_path(&kFlat, "/v/" + c.name, "s"));
    EXPECT_EQ("/v/@attrdir/" + c.name + "/s", ea_path(nullptr, "/v/" + c.name, "s"));  // never shortened
}

// Check characters worked out by hand: the byte sum from offset 241 modulo 60
// indexes "1234567890abc...".
INSTANTIATE_TEST_SUITE_P(
    Cases, EaNameShortening,
    ::testing::Values(ShortenCase{std::string(242, 'a'), std::string(242, 'a')},
                      // 59 x 97 = 5723 -> 23 -> 'n'
                      ShortenCase{std::string(300, 'a'), std::string(241, 'a') + "n"},
                      // 55 x 97 + ".jpg" 367 = 5702 -> 2 -> '3'
                      ShortenCase{std::string(296, 'a') + ".jpg", std::string(237, 'a') + "3.jpg"},
                      // the extension is the '.' among the last six: ".gz";
                      // 2 x 97 + ".tar.gz" 644 = 838 -> 58 -> ')'
                      ShortenCase{std::string(243, 'a') + ".tar.gz", std::string(238, 'a') + ").gz"},
                      // a '.' seventh from the end starts no extension: "abcdef" 597 -> 57 -> '('
                      ShortenCase{std::string(240, 'a') + ".abcdef", std::string(240, 'a') + ".("},
                      // bytes are summed unsigned: 2 x 0xE9 = 466 -> 46 -> '~'
                      ShortenCase{std::string(241, 'a') + "\xE9\xE9", std::string(241, 'a') + "~"}));

TEST(EaPath, DirAndAppleDoubleForms) {
    char buf[64];
    ASSERT_EQ(0, VELMEADirPath(&kFlat, "/volume1/s/a.txt", buf, sizeof buf));
    EXPECT_STREQ("/volume1/s/@attrdir", buf);
    ASSERT_EQ(0, VELMEADirPath(nullptr, "/volume1/s/a.txt/", buf, sizeof buf));
    EXPECT_STREQ("/volume1/s/@attrdir/a.txt", buf);
    ASSERT_EQ(0, VELMEAAdPath("a.txt", buf, sizeof buf));
    EXPECT_STREQ("._a.txt", buf);
}

TEST(EaPath, AppleDoubleNameLimit) {
    std::vector<char> buf(600);
    EXPECT_EQ(0, VELMEAAdPath(("/v/" + std::string(253, 'n')).c_str(), buf.data(), 600));
    EXPECT_EQ("/v/._" + std::string(253, 'n'), buf.data());
    EXPECT_EQ(-1, VELMEAAdPath(("/v/" + std::string(254, 'n')).c_str(), buf.data(), 600));
    EXPECT_EQ(VELMERR_EA_PATH_TOO_LONG, VLIBCErrGet());
}

TEST(EaPath, RefusesBadArguments) {
    char buf[64];
    struct Case {
        const char *path;
        const char *stream;
        int mode;
    } cases[] = {{nullptr, "s", 0}, {"/v/a", nullptr, 0}, {"/v/a", "s", 2}, {"/v/a", "../../etc/x", 0},
                 {"/v/a", "..", 0}, {"/v/a", "x/y", 0}, {"/", "s", 0}};
    for (const Case &c : cases) {
        VLIBCErrSetCode(0);
        EXPECT_EQ(-1, VELMEAPath(nullptr, c.path, c.stream, buf, sizeof buf, c.mode)) << c.stream;
        EXPECT_EQ(VELMERR_BAD_PARAMETERS, VLIBCErrGet());
    }
    errno = 0;
    EXPECT_EQ(-1, VELMEADirPath(nullptr, "", buf, sizeof buf));
    EXPECT_EQ(VELMERR_BAD_PARAMETERS, VLIBCErrGet());
    EXPECT_EQ(ENOENT, errno);
}

// The result must fit the caller's buffer exactly: a buffer one byte short
// fails cleanly instead of being overrun (the heap copy lets ASan see it).
TEST(EaPath, BufferSizeIsExact) {
    struct Case {
        bool flat;
        const char *expected;
    } cases[] = {{false, "/volume1/s/@attrdir/a.txt/thumb"}, {true, "/volume1/s/@attrdir/a.txt@thumb"}};
    for (const Case &c : cases) {
        const int need = static_cast<int>(std::string(c.expected).size()) + 1;
        std::vector<char> exact(need), short_by_one(need - 1);
        EXPECT_EQ(0, VELMEAPath(c.flat ? &kFlat : nullptr, "/volume1/s/a.txt", "thumb", exact.data(), need, 0));
        EXPECT_STREQ(c.expected, exact.data());
        errno = 0;
        EXPECT_EQ(-1, VELMEAPath(c.flat ? &kFlat : nullptr, "/volume1/s/a.txt", "thumb", short_by_one.data(),
                                 need - 1, 0));
        EXPECT_EQ(VELMERR_EA_PATH_TOO_LONG, VLIBCErrGet());
        EXPECT_EQ(ENAMETOOLONG, errno);
    }
    std::vector<char> dir(19);  // "/volume1/@attrdir/s" needs 20
    EXPECT_EQ(-1, VELMEADirPath(nullptr, "/volume1/s", dir.data(), 19));
    EXPECT_EQ(-1, VELMEAAdPath("/volume1/s", dir.data(), 12));  // "/volume1/._s" needs 13
    EXPECT_EQ(VELMERR_EA_PATH_TOO_LONG, VLIBCErrGet());
}

TEST(EaPath, LongerThanAPathFails) {
    std::vector<char> buf(8192);
    const std::string path = "/" + std::string(4080, 'p');
    EXPECT_EQ(-1, VELMEAPath(nullptr, path.c_str(), "stream", buf.data(), 8192, 0));
    EXPECT_EQ(VELMERR_EA_PATH_TOO_LONG, VLIBCErrGet());
}

class EaMkdir : public ::testing::Test {
protected:
    void SetUp() override {
        make_dir("/volume1/s", 0755);
        umask(022);  // the folder must still end up open to everyone
    }
    velm::test::FakeProgram acl = install_fake(VELM_EA_ACL_TOOL);
};

// The tool gets the name of a folder that no other user can re-point (in
// root's own /volume1); a folder in the open "@attrdir" reaches it through
// the descriptor of the folder made, which the tool can use as a path.
TEST_F(EaMkdir, CreatesParentThenFolderWithAcl) {
    acl = install_fake(VELM_EA_ACL_TOOL, "echo set > \"$2/acl\"");
    ASSERT_EQ(0, VELMEAMkdir(1, "/volume1/@attrdir/s"));
    EXPECT_EQ(0777u, mode_of("/volume1/@attrdir"));
    EXPECT_EQ(0777u, mode_of("/volume1/@attrdir/s"));
    const auto calls = acl.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{VELM_EA_ACL_TOOL, "-set-eadir-acl", "/volume1/@attrdir"}));
    EXPECT_EQ(calls[1][2].rfind("/proc/self/fd/", 0), 0u) << calls[1][2];
    EXPECT_EQ(velm::test::read_file("/volume1/@attrdir/s/acl"), "set\n");
}

// A folder on the way that another user turned into a link (to a root
// folder here) is never followed: nothing is made behind it.
TEST_F(EaMkdir, ALinkOnTheWayIsRefused) {
    make_dir("/volume1/user", 01777);
    make_dir("/etc/private", 0700);
    ASSERT_TRUE(velm::test::as_user(velm::test::kLocalUser,
                                    [] { return symlink("/etc/private", "/volume1/user/sub") == 0; }));
    for (int with_parent : {0, 1}) {
        EXPECT_EQ(-1, VELMEAMkdir(with_parent, "/volume1/user/sub/@attrdir/f"));
        EXPECT_EQ(VELMERR_EA_MKDIR, VLIBCErrGet());
    }
    EXPECT_TRUE(velm::test::dir_entries("/etc/private").empty());
    EXPECT_TRUE(acl.calls().empty());
}

TEST_F(EaMkdir, LeavesAnExistingFolderAlone) {
    make_dir("/volume1/@attrdir", 0700);
    ASSERT_EQ(0, VELMEAMkdir(0, "/volume1/@attrdir"));
    EXPECT_EQ(0700u, mode_of("/volume1/@attrdir"));
    EXPECT_TRUE(acl.calls().empty());
}

TEST_F(EaMkdir, ActsAsRootAndSwitchesBack) {
    AsUser nobody(65534);
    ASSERT_EQ(0, VELMEAMkdir(0, "/volume1/@attrdir"));  // /volume1 is writable by root only
    EXPECT_TRUE(exists("/volume1/@attrdir"));
}

TEST_F(EaMkdir, FailuresSwitchBackToo) {
    AsUser nobody(65534);
    EXPECT_EQ(-1, VELMEAMkdir(0, "/volume1/missing/@attrdir"));
    EXPECT_EQ(VELMERR_EA_MKDIR, VLIBCErrGet());
    EXPECT_EQ(-1, VELMEAMkdir(1, "@attrdir"));
    EXPECT_EQ(VELMERR_BAD_PARAMETERS, VLIBCErrGet());
}

TEST_F(EaMkdir, RefusesNull) {
    EXPECT_EQ(-1, VELMEAMkdir(0, nullptr));
    EXPECT_EQ(VELMERR_BAD_PARAMETERS, VLIBCErrGet());
    EXPECT_TRUE(syslog_contains("Invaild Argument (((void *)0) != szEADirPath)"));
}

TEST_F(EaMkdir, AclToolThatCannotRunFails) {
    velm::test::remove_path(VELM_EA_ACL_TOOL);
    install_fake(VELM_EA_ACL_TOOL, "kill -9 $$");
    EXPECT_EQ(-1, VELMEAMkdir(0, "/volume1/@attrdir"));
    EXPECT_EQ(VELMERR_EXEC, VLIBCErrGet());
}

TEST(EaXattr, SetsAttributesWithSetxattrFlags) {
    write_file("/volume1/f", "data");
    const char *f = "/volume1/f";
    ASSERT_EQ(0, VELMEAXattrSet(f, "user.tag", "one", 3, 0));
    errno = 0;
    EXPECT_EQ(-1, VELMEAXattrSet(f, "user.tag", "two", 3, XATTR_CREATE));
    EXPECT_EQ(EEXIST, errno);
    EXPECT_EQ(-1, VELMEAXattrSet(f, "user.other", "two", 3, XATTR_REPLACE));
    ASSERT_EQ(0, VELMEAXattrSet(f, "user.tag", "three", 5, XATTR_REPLACE));
    char value[16] = {};
    EXPECT_EQ(5, getxattr(f, "user.tag", value, sizeof value));
    EXPECT_STREQ("three", value);
}

TEST(EaXattr, RefusesBadArguments) {
    struct Case {
        const char *path, *name, *value;
        long size;
        const char *condition;
    } cases[] = {{nullptr, "user.a", "v", 1, "((void *)0) != szPath"},
                 {"/f", nullptr, "v", 1, "((void *)0) != szName"},
                 {"/f", "user.a", nullptr, 1, "((void *)0) != szValue"},
                 {"/f", "user.a", "v", -1, "0 <= cbValue"}};
    for (const Case &c : cases) {
        VLIBCErrSetCode(0);
        EXPECT_EQ(-1, VELMEAXattrSet(c.path, c.name, c.value, c.size, 0));
        EXPECT_EQ(VELMERR_BAD_PARAMETERS, VLIBCErrGet());
        EXPECT_TRUE(syslog_contains(std::string("Invaild Argument (") + c.condition + ")")) << c.condition;
    }
}

// This file system has no "rsrc" forks: the write fails, and the execute bit
// lent for it and the effective user are both put back.
TEST(EaXattr, ResourceForkRestoresModeAndUser) {
    write_file("/volume1/f", "data", 0644);
    {
        AsUser nobody(65534);
        EXPECT_EQ(-1, VELMEAXattrSet("/volume1/f", "com.apple.ResourceFork", "fork", 4, 0));
    }
    EXPECT_EQ(0644u, mode_of("/volume1/f"));
    EXPECT_TRUE(syslog_contains("Fail to stat(/volume1/f/rsrc)"));
}

// A user's name that is a link (to a root file here) is refused before root
// lends the execute bit: the file it points to is never touched, not even
// for a moment (inotify would see any mode change).
TEST(EaXattr, ResourceForkThroughALinkIsRefused) {
    write_file("/etc/secret", "hash\n", 0600);
    make_dir("/volume1/user", 01777);
    ASSERT_TRUE(
        velm::test::as_user(velm::test::kLocalUser, [] { return symlink("/etc/secret", "/volume1/user/f") == 0; }));
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, "/etc/secret", IN_ATTRIB), 0);
    {
        AsUser user(velm::test::kLocalUser);
        errno = 0;
        EXPECT_EQ(-1, VELMEAXattrSet("/volume1/user/f", "com.apple.ResourceFork", "fork", 4, 0));
        EXPECT_EQ(ELOOP, errno);
    }
    char events[4096];
    EXPECT_EQ(-1, read(watch, events, sizeof events));
    EXPECT_EQ(EAGAIN, errno);
    close(watch);
    EXPECT_EQ(0600u, mode_of("/etc/secret"));
    EXPECT_TRUE(syslog_contains("Fail to stat(/volume1/user/f)"));
}

TEST(EaXattr, ResourceForkOfAFolderFails) {
    make_dir("/volume1/d");
    EXPECT_EQ(-1, VELMEAXattrSet("/volume1/d", "com.apple.ResourceFork", "fork", 4, 0));
    EXPECT_EQ(VELMERR_NOT_EXIST, VLIBCErrGet());
    EXPECT_EQ(-1, VELMEAXattrSet("/volume1/none", "com.apple.ResourceFork", "fork", 4, 0));
    EXPECT_TRUE(syslog_contains("Fail to stat(/volume1/none)"));
}

}  // namespace
