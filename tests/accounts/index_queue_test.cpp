#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "local_user.h"
#include "platform/platform.h"
#include "sandbox.h"
#include "share_test_util.h"
#include "velm/accounts/index.h"
#include "velm/accounts/share.h"
#include "velm/core/error.h"

using namespace velm::test::shares;
using velm::test::exists;
using velm::test::make_dir;
using velm::test::read_file;
using velm::test::write_file;

namespace {

constexpr char kQueue[] = "/volume1/@attrdir/docs/VELM@file_index_queue";

class IndexQueue : public ::testing::Test {
protected:
    void SetUp() override {
        appliance();
        make_dir("/volume1/docs/sub");
        make_dir("/volume1/docs/#trash");
        make_dir("/volume1/@attrdir/docs");
        make_dir("/volume1/plain");
        store({{.name = "docs", .path = "/volume1/docs", .status = 0x40}, {.name = "plain", .path = "/volume1/plain"}});
    }
    static std::string queue() { return exists(kQueue) ? read_file(kQueue) : ""; }
};

TEST_F(IndexQueue, OneLinePerChangeWithPathsBelowTheShare) {
    ASSERT_EQ(VELMIndexFindexAdd("/volume1/docs/a.txt", nullptr, VELM_INDEX_OP_ADD), 0) << std::hex << VLIBCErrGet();
    ASSERT_EQ(VELMIndexFindexAdd("/volume1/docs/sub/../b", nullptr, VELM_INDEX_OP_DELETE), 0);
    ASSERT_EQ(VELMIndexFindexAdd("/volume1/docs/sub", nullptr, VELM_INDEX_OP_UPDATE), 0);
    ASSERT_EQ(chdir("/volume1/docs"), 0);
    ASSERT_EQ(VELMIndexFindexAdd(".hidden/x", nullptr, VELM_INDEX_OP_ADD_BIN), 0);
    ASSERT_EQ(VELMIndexFindexAdd("./c", nullptr, VELM_INDEX_OP_DELETE_BIN), 0);
    ASSERT_EQ(VELMIndexFindexAdd("/volume1/docs/new", "/volume1/docs/old", VELM_INDEX_OP_MOVE), 0);
    ASSERT_EQ(VELMIndexFindexAdd("/volume1/docs/x", nullptr, 7), 0);  // nothing to queue
    EXPECT_EQ(queue(), "a:a.txt\nd:b\nU:sub\nA:.hidden/x\nD:c\nN:new:old\n");
}

TEST_F(IndexQueue, RefusedPathsQueueNothing) {
    struct Case {
        const char *path;
        int code;
    } cases[] = {
        {"/volume1/@attrdir/docs/x", VELMERR_BAD_PARAMETERS},
        {"/volume1/docs/.DS_Store", VELMERR_BAD_PARAMETERS},
        {"/volume1/docs/nowhere/../../../etc/passwd", VELMERR_BAD_PARAMETERS},
        {"/volume1/docs/../../../../x", VELMERR_BAD_PARAMETERS},
        {"/volume1/docs/a\nR:", VELMERR_BAD_PARAMETERS},
        {"/volume1/", VELMERR_BAD_PARAMETERS},
        {"/tmp/docs/x", VELMERR_BAD_PARAMETERS},
        {"/volume1/none/x", VELMERR_BAD_PARAMETERS},
        {"/volume1/plain/x", VELMERR_FINDEX_OFF},
        {"/volume1/docs/#trash/x", VELMERR_BAD_PARAMETERS},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(VELMIndexFindexAdd(c.path, nullptr, VELM_INDEX_OP_ADD), -1) << c.path;
        EXPECT_EQ(VLIBCErrGet(), c.code) << c.path << std::hex << " 0x" << VLIBCErrGet();
    }
    EXPECT_EQ(VELMIndexFindexAdd("/volume1/docs/a", nullptr, VELM_INDEX_OP_MOVE), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    EXPECT_EQ(queue(), "");
}

TEST_F(IndexQueue, MovesIntoAndOutOfTheTrash) {
    ASSERT_EQ(VELMIndexFindexAdd("/volume1/docs/#trash/a", "/volume1/docs/a", VELM_INDEX_OP_MOVE), 0);
    ASSERT_EQ(VELMIndexFindexAdd("/volume1/docs/a", "/volume1/docs/#trash/a", VELM_INDEX_OP_MOVE), 0);
    ASSERT_EQ(VELMIndexFindexAdd("/volume1/docs/#trashcan", "/volume1/docs/a", VELM_INDEX_OP_MOVE), 0);
    EXPECT_EQ(VELMIndexFindexAdd("/volume1/docs/#trash/b", "/volume1/docs/#trash/a", VELM_INDEX_OP_MOVE), -1);
    EXPECT_EQ(queue(), "D:a\nA:a\nN:#trashcan:a\n");
}

TEST_F(IndexQueue, OneReindexRequestAtATime) {
    ASSERT_EQ(VELMIndexFindexAdd("/volume1/docs", nullptr, VELM_INDEX_OP_REINDEX), 0);
    ASSERT_EQ(VELMIndexFindexAdd("/volume1/docs/sub", nullptr, VELM_INDEX_OP_REINDEX), 0);
    EXPECT_EQ(queue(), "R:\n");
    // The daemon took the queue over to its companion file and reads it.
    ASSERT_EQ(rename(kQueue, (std::string(kQueue) + ".tmp").c_str()), 0);
    ASSERT_EQ(VELMIndexFindexAdd("/volume1/docs", nullptr, VELM_INDEX_OP_REINDEX), 0);
    ASSERT_EQ(VELMIndexFindexAdd("/volume1/docs/z", nullptr, VELM_INDEX_OP_ADD), 0);
    EXPECT_EQ(queue(), "a:z\n");
}

// The queue's lock is flocked by whoever can open the queue: another user
// holding it for ever makes a change fail within the limit, queued nowhere,
// rather than keep the caller waiting.
TEST_F(IndexQueue, AHeldQueueLockFailsWithinItsLimit) {
    ASSERT_EQ(VELMIndexFindexAdd("/volume1/docs/a.txt", nullptr, VELM_INDEX_OP_ADD), 0);
    const std::string before = queue();
    velm::test::speed_up_sleeps();
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        alarm(60);
        close(ready[0]);
        close(release[1]);
        const uid_t user = velm::test::kLocalUser;
        if (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0)
            _exit(2);
        const int fd = open(kQueue, O_RDONLY);
        if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(ready[1], "x", 1) != 1) _exit(1);
        char c;
        (void)!read(release[0], &c, 1);  // held until the test closes its end
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1) << "the other user could not hold the queue's lock";
    const long long from = std::stoll(exists("/.sandbox/platform/clock") ? read_file("/.sandbox/platform/clock") : "0");
    const pid_t caller = fork();
    if (caller == 0) {
        alarm(20);  // real seconds: the sleeps are skipped, so only a blocked call gets here
        const bool failed = VELMIndexFindexAdd("/volume1/docs/b.txt", nullptr, VELM_INDEX_OP_ADD) == -1 &&
                            VLIBCErrGet() == VELMERR_LOCK;
        _exit(failed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(caller, &status, 0), caller);
    close(release[1]);
    close(ready[0]);
    int held = 0;
    waitpid(holder, &held, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the call did not report the held lock";
    const long long to = std::stoll(read_file("/.sandbox/platform/clock"));
    EXPECT_EQ(to - from, 10000000LL);
    EXPECT_EQ(queue(), before);
}

TEST_F(IndexQueue, AQueueThatIsALinkIsNeverFollowed) {
    ASSERT_EQ(symlink("/etc/passwd", kQueue), 0);
    const std::string before = read_file("/etc/passwd");
    EXPECT_EQ(VELMIndexFindexAdd("/volume1/docs/a", nullptr, VELM_INDEX_OP_ADD), -1);
    EXPECT_EQ(read_file("/etc/passwd"), before);
}

// "@attrdir" is open to every user, and so is the share's folder in it. What
// another user puts at the share's folder or the queue's names is never
// written through, and a FIFO there never holds root up (a timeout fails
// the test instead of hanging it).
TEST_F(IndexQueue, WhatOtherUsersPlantOnTheWayIsRefused) {
    using velm::test::as_user;
    using velm::test::kLocalUser;
    using velm::test::remove_path;
    constexpr char kFolder[] = "/volume1/@attrdir/docs";
    struct Case {
        const char *what;
        std::function<bool()> plant;  // run as the other user
    } cases[] = {
        {"the share's folder a link to a root folder", [&] { return symlink("/etc/sudoers.d", kFolder) == 0; }},
        {"the share's folder a folder of the user's", [&] { return mkdir(kFolder, 0777) == 0; }},
        {"the queue a link", [&] { return symlink("/etc/sudoers.d/user", kQueue) == 0; }},
        {"the queue a FIFO", [&] { return mkfifo(kQueue, 0666) == 0; }},
        {"the queue a second name of a root file", [&] { return link("/volume1/@appstore/secret.conf", kQueue) == 0; }},
    };
    make_dir("/etc/sudoers.d", 0750);
    chmod("/volume1/@attrdir", 0777);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        remove_path(kFolder);
        if (std::string(c.what).find("the queue") == 0) make_dir(kFolder, 0777);
        // A hard link needs a file the user may read and write (Linux's
        // protected_hardlinks); root's file open to all stands for it.
        write_file("/volume1/@appstore/secret.conf", "key=1\n", 0666);
        ASSERT_TRUE(as_user(kLocalUser, c.plant));
        alarm(30);
        EXPECT_EQ(VELMIndexFindexAdd("/volume1/docs/a", nullptr, VELM_INDEX_OP_ADD), -1);
        EXPECT_EQ(VELMIndexFindexAdd("/volume1/docs", nullptr, VELM_INDEX_OP_REINDEX), -1);
        alarm(0);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_OPEN);
        EXPECT_TRUE(velm::test::dir_entries("/etc/sudoers.d").empty());
        EXPECT_EQ(read_file("/volume1/@appstore/secret.conf"), "key=1\n");
    }
}

// The daemon's companion file a FIFO: the re-index check reads past it.
TEST_F(IndexQueue, AFifoAtTheCompanionNameDoesNotHoldTheReindexUp) {
    ASSERT_EQ(mkfifo((std::string(kQueue) + ".tmp").c_str(), 0666), 0);
    alarm(30);
    EXPECT_EQ(VELMIndexFindexAdd("/volume1/docs", nullptr, VELM_INDEX_OP_REINDEX), 0);
    alarm(0);
    EXPECT_EQ(queue(), "R:\n");
}

// Switching the index on makes the volume's "@attrdir" sticky, so that no
// other user can rename or replace the share's folder in it; a share's
// folder that another user pointed elsewhere first is refused, and nothing
// is made behind it.
TEST_F(IndexQueue, SwitchingOnPinsTheShareFolder) {
    using velm::test::as_user;
    using velm::test::kLocalUser;
    write_file("/usr/velm/etc.defaults/fileindex.sql", "CREATE TABLE files (path TEXT);\n");
    velm::test::install_fake("/usr/velm/bin/velmacltool");
    velm::test::remove_path("/volume1/@attrdir");
    make_dir("/volume1/@attrdir", 0777);
    make_dir("/etc/sudoers.d", 0750);
    ASSERT_TRUE(as_user(kLocalUser, [] { return symlink("/etc/sudoers.d", "/volume1/@attrdir/docs") == 0; }));
    EXPECT_EQ(VELMShareFindexSet(VELM_SHARE_FINDEX_ON, "docs"), -1);
    EXPECT_TRUE(velm::test::dir_entries("/etc/sudoers.d").empty());

    ASSERT_EQ(unlink("/volume1/@attrdir/docs"), 0);
    VELMShareFindexSet(VELM_SHARE_FINDEX_ON, "docs");  // no daemon listens: only the notice fails
    struct stat st {};
    ASSERT_EQ(stat("/volume1/@attrdir", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01777u);
    EXPECT_EQ(queue(), "R:\n");
    // Root's folder in the sticky "@attrdir" stays where it is.
    EXPECT_FALSE(as_user(kLocalUser, [] { return rename("/volume1/@attrdir/docs", "/volume1/@attrdir/x") == 0; }));
}

// Switching it off removes the index's files by their entries in the
// share's folder: a link there goes, never what it leads to, and a folder
// another user put there is left to them.
TEST_F(IndexQueue, SwitchingOffRemovesOnlyTheEntries) {
    chmod("/volume1/@attrdir/docs", 0777);
    write_file("/etc/keep", "keep\n");
    write_file("/volume1/@attrdir/docs/VELM@.fileindexdb", "db");
    ASSERT_TRUE(velm::test::as_user(velm::test::kLocalUser, [] {
        return symlink("/etc/keep", kQueue) == 0 &&
               mkdir("/volume1/@attrdir/docs/VELM@.fileindexdb-journal", 0755) == 0 &&
               mkdir("/volume1/@attrdir/docs/VELM@.fileindexdb-journal/mine", 0755) == 0;
    }));
    EXPECT_EQ(VELMShareFindexSet(VELM_SHARE_FINDEX_OFF, "docs"), 0);
    EXPECT_EQ(read_file("/etc/keep"), "keep\n");
    EXPECT_EQ(velm::test::dir_entries("/volume1/@attrdir/docs"), (std::set<std::string>{"VELM@.fileindexdb-journal"}));
    EXPECT_TRUE(exists("/volume1/@attrdir/docs/VELM@.fileindexdb-journal/mine"));
}

TEST(IndexSpace, TenMebibytesAreEnoughOneBlockLessIsNot) {
    make_dir("/volume1");
    ASSERT_EQ(mount("tmpfs", "/volume1", "tmpfs", 0, "size=10m"), 0);
    EXPECT_EQ(VELMIndexFindexIsSpaceEnough("/volume1/docs"), 1);
    write_file("/volume1/block", std::string(4096, 'x'));
    EXPECT_EQ(VELMIndexFindexIsSpaceEnough("/volume1/docs"), 0);
    EXPECT_EQ(VELMIndexFindexIsSpaceEnough("/tmp/docs"), -1);
    EXPECT_EQ(VELMIndexFindexIsSpaceEnough(nullptr), -1);
}

// The file-indexing daemon's socket: answers each request with `reply`.
struct Listener {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    std::string request;
    std::thread thread;
    explicit Listener(int32_t reply) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, VELM_INDEX_SOCKET);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        EXPECT_EQ(listen(fd, 1), 0);
        thread = std::thread([this, reply] {
            const int client = accept(fd, nullptr, nullptr);
            char buf[VELM_INDEX_REQUEST_SIZE];
            size_t got = 0;
            while (got < sizeof buf) {
                const ssize_t n = read(client, buf + got, sizeof buf - got);
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
            request.assign(buf, got);
            (void)!write(client, &reply, sizeof reply);
            close(client);
        });
    }
    ~Listener() {
        thread.join();
        close(fd);
    }
};

TEST(IndexNotify, RequestAndReply) {
    write_file("/etc.defaults/velminfo.conf", "supportfileindex=\"yes\"\n");
    EXPECT_EQ(VELMIndexFindexNotify("docs", VELM_INDEX_NOTIFY_ON), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPEN);
    std::string request;
    {
        Listener daemon(0);
        EXPECT_EQ(VELMIndexFindexNotify("My Docs", VELM_INDEX_NOTIFY_OFF), 0);
        daemon.thread.join();
        daemon.thread = std::thread([] {});
        request = daemon.request;
    }
    ASSERT_EQ(request.size(), 500u);
    int32_t op = -1;
    std::memcpy(&op, request.data(), 4);
    EXPECT_EQ(op, VELM_INDEX_NOTIFY_OFF);
    EXPECT_EQ(request.substr(4, 8), std::string("My Docs\0", 8));
    EXPECT_EQ(request.find_first_not_of('\0', 11), std::string::npos);
    unlink(VELM_INDEX_SOCKET);
    Listener refusing(-5);
    EXPECT_EQ(VELMIndexFindexNotify("docs", VELM_INDEX_NOTIFY_ON), -1);
}

// Any user may bind the daemon's name in "/tmp" while the daemon is down,
// then fake the answer or never give one (the share change would wait for
// ever). Only root's own daemon is asked.
TEST(IndexNotify, ASocketAnotherUserListensOnIsRefused) {
    write_file("/etc.defaults/velminfo.conf", "supportfileindex=\"yes\"\n");
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    const pid_t user = fork();
    ASSERT_GE(user, 0);
    if (user == 0) {
        close(gate[1]);
        if (setresgid(velm::test::kLocalUser, velm::test::kLocalUser, velm::test::kLocalUser) != 0 ||
            setresuid(velm::test::kLocalUser, velm::test::kLocalUser, velm::test::kLocalUser) != 0)
            _exit(1);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, VELM_INDEX_SOCKET);
        if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) _exit(2);
        char done;
        (void)!read(gate[0], &done, 1);  // listens, and never answers, until the test ends
        _exit(0);
    }
    close(gate[0]);
    while (!exists(VELM_INDEX_SOCKET)) usleep(1000);
    alarm(30);  // a wait for the answer fails the test instead of the run
    EXPECT_EQ(VELMIndexFindexNotify("docs", VELM_INDEX_NOTIFY_ON), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_ACCESS);
    alarm(0);
    EXPECT_TRUE(velm::test::syslog_contains(std::string(VELM_INDEX_SOCKET) + " is not root's"));
    close(gate[1]);
    int status = -1;
    ASSERT_EQ(waitpid(user, &status, 0), user);
    EXPECT_EQ(status, 0);
}

// A link another user puts at the daemon's name leads the request to
// whatever socket it names (root's own listener here): it is refused, and
// nothing reaches that socket.
TEST(IndexNotify, ALinkAtTheSocketNameIsNotFollowed) {
    write_file("/etc.defaults/velminfo.conf", "supportfileindex=\"yes\"\n");
    make_dir("/run/other");
    const int other = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, "/run/other/daemon.sck");
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(other, 1), 0);
    ASSERT_TRUE(velm::test::as_user(velm::test::kLocalUser,
                                    [] { return symlink("/run/other/daemon.sck", VELM_INDEX_SOCKET) == 0; }));
    EXPECT_EQ(VELMIndexFindexNotify("docs", VELM_INDEX_NOTIFY_ON), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_ACCESS);
    EXPECT_EQ(accept(other, nullptr, nullptr), -1);
    EXPECT_EQ(errno, EAGAIN) << "no connection reached the other socket";
    close(other);
}

TEST(IndexSupport, NothingWithoutTheFactorySetting) {
    write_file("/etc.defaults/velminfo.conf", "supportfileindex=\"no\"\nsupportcalverin=\"YES\"\n");
    EXPECT_EQ(VELMFileIndexIsSupport(), 0);
    EXPECT_EQ(VELMMediaIndexIsSupport(), 1);
    EXPECT_EQ(VELMIndexFindexAdd("/volume1/docs/a", nullptr, VELM_INDEX_OP_ADD), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_FINDEX_UNSUPPORTED);
    EXPECT_EQ(VELMIndexFindexNotify("docs", 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_FINDEX_UNSUPPORTED);
}

TEST(IndexExcluded, ServiceSharesAndRemovableShareNames) {
    make_dir("/usr/velm/etc");
    make_dir("/volume1/Photo");
    make_dir("/var/services");
    ASSERT_EQ(symlink("/volume1/Photo", "/var/services/photo"), 0);
    ASSERT_EQ(symlink("/volume1/gone", "/var/services/surveillance"), 0);
    store({{.name = "Photo", .path = "/volume1/Photo"}});
    struct Case {
        const char *name;
        int excluded;
    } cases[] = {{"USBSHARE1-1", 1}, {"SataShare2", 1}, {"photo", 1}, {"surveillance", 0}, {"docs", 0}, {nullptr, 1}};
    for (const Case &c : cases) EXPECT_EQ(VELMShareIsExcludedShare(c.name), c.excluded) << (c.name ? c.name : "null");
    EXPECT_EQ(VELMIndexPathShareAllowed("/volume1/PHOTO/x"), 0);
    EXPECT_EQ(VELMIndexPathShareAllowed("/volume1/docs/x"), 1);
    EXPECT_EQ(VELMIndexPathShareAllowed("/tmp/x"), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    VLIBCSzList *list = VLIBCSzListAlloc(512);
    EXPECT_EQ(VELMShareExcludedListGet(&list), 1);
    ASSERT_EQ(list->nItem, 1);
    EXPECT_STREQ(VLIBCSzListGet(list, 0), "Photo");
    VLIBCSzListFree(list);
}

TEST(IndexSyscall, ModesOfTheKernelCheck) {
    EXPECT_EQ(VELMIndexSyscallCheck("/volume1/docs", 3, 2), 0);  // a kernel without the call
    velm::test::inject_fault("syscall413", "/volume1/docs", 0, velm::platform::kFaultSucceed);
    EXPECT_EQ(VELMIndexSyscallCheck("/volume1/docs", 3, 2), 1);
    EXPECT_EQ(VLIBCErrGet(), 0);
    EXPECT_EQ(VELMIndexSyscallCheck("/volume1/docs", 3, 1), 1);
    EXPECT_EQ(VELMIndexSyscallCheck("/volume1/docs", 0, 3), 1);
    for (int mode : {0, 4}) {
        EXPECT_EQ(VELMIndexSyscallCheck("/volume1/docs", 3, mode), 0);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    }
    EXPECT_EQ(VELMIndexSyscallCheck(nullptr, 0, 3), 0);
    velm::test::inject_fault("syscall413", "/volume1/usbshare1", 0, velm::platform::kFaultSucceed);
    EXPECT_EQ(VELMIndexSyscallCheck("/volume1/usbshare1", 0, 3), 0);  // an excluded share
}

}  // namespace
