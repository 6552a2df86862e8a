/*
 * Checks how configuration values are written under a lock, read as numbers and yes/no answers,
 * and passed on through copies in /tmp. Forked children stand in for other processes that hold or
 * want the lock, and fake tools record the command lines they are given. The support answers are
 * cached for the life of a process, so their tests rely on starting in one that has not asked yet.
 * The /tmp tests plant links, folders and foreign files where a copy is made or read.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "local_user.h"
#include "sandbox.h"
#include "velm/core/conf.h"
#include "velm/core/error.h"
#include "velm/core/lock.h"

using velm::test::install_fake;
using velm::test::read_file;
using velm::test::syslog_contains;
using velm::test::write_file;

namespace {

// The setter and the copies to /tmp work on this one; the disk count and the yes/no questions read
// the defaults below.
constexpr char kInfo[] = "/etc/velminfo.conf";
constexpr char kDefaults[] = "/etc.defaults/velminfo.conf";

bool other_process_can_take(unsigned bits) {
    pid_t pid = fork();
    if (pid == 0) {
        // The child drops the lock files it inherited, so that its attempt counts as that of a
        // separate process and not as the parent's own. Just a normal exit with status 0 means
        // that the lock was free.
        VLIBCFileLockCloseAll();
        _exit(VLIBCFileLock(bits, 0) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Names come in directory order, unsorted, and those that start with a dot are skipped, "." and
// ".." among them.
std::vector<std::string> tmp_entries() {
    std::vector<std::string> names;
    if (DIR *d = opendir("/tmp")) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        closedir(d);
    }
    return names;
}

}  // namespace

TEST(ConfInfoSet, WritesQuotedUnderTheLockAndReleasesIt) {
    write_file(kInfo, "a=\"1\"\nkey=old\n");
    EXPECT_EQ(VLIBCConfInfoSetKeyValue("key", "new value"), 0);
    EXPECT_EQ(read_file(kInfo), "a=\"1\"\nkey=\"new value\"\n");
    EXPECT_TRUE(other_process_can_take(VLIBC_LOCK_VELMINFO | 0x6));
    // Written as it is, the line break would start a second setting, b=1. The value is refused,
    // and the lock must not stay behind on that path either.
    EXPECT_EQ(VLIBCConfInfoSetKeyValue("key", "a\nb=1"), -1);
    EXPECT_TRUE(other_process_can_take(VLIBC_LOCK_VELMINFO | 0x6));  // released after a failed write
    EXPECT_EQ(VLIBCConfInfoSetKeyValue(nullptr, "x"), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(ConfInfoSet, LockHeldElsewhereLeavesTheFile) {
    velm::test::speed_up_sleeps();
    write_file(kInfo, "key=\"old\"\n");
    // `ready` tells the parent that the child has tried the lock; `release` keeps the child, and
    // with it the lock, alive until the parent closes its end.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // The read below ends when no write end is left open. If the child kept its own copy, it
        // would wait for itself forever.
        close(release[1]);
        char c = VLIBCFileLock(VLIBC_LOCK_VELMINFO | 0x6, 0) == 0 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(2);
        (void)read(release[0], &c, 1);
        _exit(0);
    }
    close(release[0]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_EQ(VLIBCConfInfoSetKeyValue("key", "new"), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_LOCK);
    EXPECT_EQ(read_file(kInfo), "key=\"old\"\n");
    // This has to come before waitpid, since the child exits only once the pipe is closed.
    close(release[1]);
    waitpid(pid, nullptr, 0);
}

TEST(ConfMaxdisks, ReadsTheFactoryValue) {
    write_file(kDefaults, "maxdisks=\"12\"\n");
    EXPECT_EQ(VLIBCConfMaxdisksGet(), 12);
    write_file(kDefaults, "other=1\n");
    // A missing key gives 0 and a log line, so the result alone does not tell it from a stored 0.
    EXPECT_EQ(VLIBCConfMaxdisksGet(), 0);
    EXPECT_TRUE(syslog_contains("Failed to VLIBCFileGetKeyValue(/etc.defaults/velminfo.conf,maxdisks)"));
}

TEST(ConfDefaultsKeyIsYes, NeedsTheWholeValue) {
    // Case does not matter, but the whole value does: "YES" counts, "yesplease" does not.
    write_file(kDefaults, "a=\"YES\"\nb=yes\nc=yesplease\nd=no\ne=\n");
    struct Case {
        const char *key;
        int yes;
    } cases[] = {{"a", 1}, {"b", 1}, {"c", 0}, {"d", 0}, {"e", 0}, {"missing", 0}, {nullptr, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key ? c.key : "(null)");
        EXPECT_EQ(VLIBCConfDefaultsKeyIsYes(c.key), c.yes);
    }
}

TEST(ConfSupport, AskedOncePerProcessWithAPrefixTest) {
    // Here, unlike above, the start of the answer is enough: "Yes, sir" counts as yes.
    auto tool = install_fake("/bin/get_key_value", "echo 'Yes, sir'");
    EXPECT_EQ(VLIBCConfSupportRaid(), 1);
    ASSERT_EQ(tool.calls().size(), 1u);
    EXPECT_EQ(tool.calls()[0], (std::vector<std::string>{"/bin/get_key_value", kDefaults, "supportraid"}));
    auto no = install_fake("/bin/get_key_value", "echo no");
    EXPECT_EQ(VLIBCConfSupportRaid(), 1);  // cached: the tool is not run again
    EXPECT_EQ(VLIBCConfSupportRaidGroup(), 0);
    EXPECT_EQ(VLIBCConfSupportUbifsVolume(), 0);
    // The second tool saw two calls, not three: each question has its own cached answer, and the
    // one about RAID was settled before.
    auto calls = no.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0][2], "supportraidgroup");
    EXPECT_EQ(calls[1][2], "support_ubifs_volume");
}

TEST(ConfSupport, MissingToolMeansNoAndIsNotRetried) {
    velm::test::remove_path("/bin/get_key_value");
    EXPECT_EQ(VLIBCConfSupportRaid(), 0);
    EXPECT_TRUE(syslog_contains(
        "Failed to popen cmd = '/bin/get_key_value /etc.defaults/velminfo.conf supportraid', errno="));
    // A tool that appears later is not asked: the "no" from the failed start is cached like a real
    // answer.
    auto tool = install_fake("/bin/get_key_value", "echo yes");
    EXPECT_EQ(VLIBCConfSupportRaid(), 0);
    EXPECT_TRUE(tool.calls().empty());
}

TEST(ConfTmpCopy, CopiesTheValueWithoutFollowingLinks) {
    write_file(kInfo, "hostname=\"nas01\"\nempty=\"\"\n");
    write_file("/etc/victim", "precious");
    // The link leads to a file that must survive. The copy has to replace the link itself, which
    // is why the name is then a regular file and the target is unchanged.
    ASSERT_EQ(symlink("/etc/victim", "/tmp/hostname"), 0);
    EXPECT_EQ(VLIBCConfInfoCopyKeyvalToTmp("hostname"), 0);
    EXPECT_EQ(read_file("/tmp/hostname"), "nas01");
    EXPECT_EQ(read_file("/etc/victim"), "precious");
    struct stat st {};
    ASSERT_EQ(lstat("/tmp/hostname", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // No other visible name may remain in /tmp after the copy.
    EXPECT_EQ(tmp_entries(), std::vector<std::string>{"hostname"});

    char buf[16] = "stale";
    EXPECT_EQ(VLIBCConfInfoGetKeyvalFromTmp("hostname", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "nas01");
    // Four bytes hold "nas" and the NUL: a short buffer cuts the value and still reports success.
    EXPECT_EQ(VLIBCConfInfoGetKeyvalFromTmp("hostname", buf, 4), 0);
    EXPECT_STREQ(buf, "nas");

    for (const char *key : {"empty", "missing"}) EXPECT_EQ(VLIBCConfInfoCopyKeyvalToTmp(key), -1);
    // The key becomes a file name in /tmp, so one that is empty or could lead out of that
    // directory is refused.
    for (const char *key : {"../etc/x", "a/b", "..", ""}) {
        EXPECT_EQ(VLIBCConfInfoCopyKeyvalToTmp(key), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    }
}

// Any user may make a folder at the copy's name first: it is moved aside
// and left to its owner, never a reason to fail every copy.
TEST(ConfTmpCopy, AFolderAtTheNameIsMovedAside) {
    write_file(kInfo, "hostname=\"nas01\"\n");
    velm::test::make_dir("/tmp/hostname", 0777);
    write_file("/tmp/hostname/inside", "theirs", 0644, 1000, 1000);
    EXPECT_EQ(VLIBCConfInfoCopyKeyvalToTmp("hostname"), 0);
    EXPECT_EQ(read_file("/tmp/hostname"), "nas01");
    int asides = 0;
    for (const std::string &name : tmp_entries()) {
        // Only the start of the new name is fixed, so the folder is found by its prefix, and its
        // content shows that it was moved and not emptied.
        if (!name.starts_with("hostname.aside.")) continue;
        ++asides;
        EXPECT_EQ(read_file("/tmp/" + name + "/inside"), "theirs");
    }
    EXPECT_EQ(asides, 1);
}

TEST(ConfTmpRead, FirstLineOnlyAndNothingStale) {
    write_file("/tmp/k1", "line one\nline two\n");
    write_file("/tmp/k2", "");
    char buf[32] = "stale";
    EXPECT_EQ(VLIBCConfInfoGetKeyvalFromTmp("k1", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "line one\n");
    // An empty file is a success with an empty value; the buffer still held the line of k1, so it
    // has to be cleared.
    EXPECT_EQ(VLIBCConfInfoGetKeyvalFromTmp("k2", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(VLIBCConfInfoGetKeyvalFromTmp("k3", buf, sizeof buf), -1);
    // The target is readable under its own name, so the refusal comes from the link alone.
    ASSERT_EQ(symlink("/tmp/k1", "/tmp/link"), 0);
    EXPECT_EQ(VLIBCConfInfoGetKeyvalFromTmp("link", buf, sizeof buf), -1);
    EXPECT_EQ(VLIBCConfInfoGetKeyvalFromTmp("k1", buf, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

// Any user may create "/tmp/<key>" first: only root's own copy that no one
// else may write, with one name, is read.
TEST(ConfTmpRead, OnlyRootsOwnCopyIsRead) {
    // Each file breaks one condition: this one is writable by its group, the next has a second
    // name under /root, and the last belongs to another user.
    write_file("/tmp/group", "2", 0664);
    write_file("/root/hidden", "secret\n", 0600);
    ASSERT_EQ(link("/root/hidden", "/tmp/hardlink"), 0);
    ASSERT_TRUE(velm::test::as_user(velm::test::kLocalUser, [] {
        const int fd = open("/tmp/planted", O_WRONLY | O_CREAT | O_EXCL, 0644);
        return fd >= 0 && write(fd, "1 2 3", 5) == 5 && close(fd) == 0;
    }));
    for (const char *key : {"planted", "group", "hardlink"}) {
        char buf[32] = "stale";
        // Cleared so that EPERM can only come from this call. The buffer also has to be emptied on
        // refusal, so that a caller that ignores the result finds no old text.
        errno = 0;
        EXPECT_EQ(VLIBCConfInfoGetKeyvalFromTmp(key, buf, sizeof buf), -1) << key;
        EXPECT_EQ(errno, EPERM) << key;
        EXPECT_STREQ(buf, "") << key;
    }
}
