#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "local_user.h"
#include "sandbox.h"
#include "velm/accounts.h"
#include "velm/core.h"
#include "velm/migration.h"
#include "velm/services.h"
#include "velm/storage.h"

using velm::test::make_dir;
using velm::test::write_file;

namespace {

constexpr unsigned kInfoEx = VLIBC_LOCK_VELMINFO | 0x6;
constexpr unsigned kInfoSh = VLIBC_LOCK_VELMINFO | 0x5;

// Runs `body` in a forked child that first drops the parent's lock files;
// true when it returned 0.
template <typename F>
bool in_child(F body) {
    pid_t pid = fork();
    if (pid == 0) {
        VLIBCFileLockCloseAll();
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Microseconds of waiting that the sandbox has skipped so far.
long long skipped_microseconds() {
    const std::string path = "/.sandbox/platform/clock";
    return velm::test::exists(path) ? std::stoll(velm::test::read_file(path)) : 0;
}

bool other_process_can_take(unsigned bits) {
    return in_child([bits] { return VLIBCFileLock(bits, 0) == 0 ? 0 : 1; });
}

// A child that holds the locks until the returned descriptor is closed.
struct Holder {
    pid_t pid = -1;
    int release_fd = -1;
    explicit Holder(unsigned bits) {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) std::abort();
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(release[1]);  // so that the parent's close ends the read below
            VLIBCFileLockCloseAll();
            char c = VLIBCFileLock(bits, 0) == 0 ? 'y' : 'n';
            if (write(ready[1], &c, 1) != 1) _exit(2);
            (void)read(release[0], &c, 1);
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        char c = 0;
        EXPECT_EQ(read(ready[0], &c, 1), 1);
        EXPECT_EQ(c, 'y');
        close(ready[0]);
        release_fd = release[1];
    }
    ~Holder() {
        close(release_fd);
        waitpid(pid, nullptr, 0);
    }
};

}  // namespace

TEST(NamedLock, CheckDirMakesTheDirectoryAndEveryLockFile) {
    ASSERT_EQ(VLIBCFileLockCheckDir(), 0);
    struct stat st {};
    ASSERT_EQ(lstat("/tmp/lock", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    const char *names[] = {"velminfo", "pw",       "gr",         "rc",          "host",         "smb",
                           "exports",  "nw",       "apple",      "snmp",        "win",          "tapebkp",
                           "connect",  "usbidmap", "duseruid",   "dusergid",    "fstab",        "hotswap",
                           "space",    "ttys1",    "srvmgr",     "velmmount",   "lunbkptask",   "lunbkp_env",
                           "pkg",      "ftp_currlog", "sshd_refernce", "sftp_currlog"};
    for (const char *name : names) {
        std::string path = std::string("/tmp/lock/lock_") + name;
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
    }
}

TEST(NamedLock, ReentrantUntilTheLastRelease) {
    ASSERT_EQ(VLIBCFileLock(kInfoEx, 0), 0);
    ASSERT_EQ(VLIBCFileLock(kInfoEx, 0), 0);
    EXPECT_FALSE(other_process_can_take(kInfoSh));
    EXPECT_EQ(VLIBCFileUnlock(VLIBC_LOCK_VELMINFO), 0);
    EXPECT_FALSE(other_process_can_take(kInfoSh));
    EXPECT_EQ(VLIBCFileUnlock(VLIBC_LOCK_VELMINFO), 0);
    EXPECT_TRUE(other_process_can_take(kInfoEx));
}

TEST(NamedLock, SharedHoldIsNeverUpgraded) {
    ASSERT_EQ(VLIBCFileLock(kInfoSh, 0), 0);
    VLIBCErrSetCode(0);
    EXPECT_EQ(VLIBCFileLock(kInfoEx | VLIBC_LOCK_PW, 5), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_LOCK);
    EXPECT_TRUE(other_process_can_take(VLIBC_LOCK_PW | 0x6));  // nothing kept from the failed call
    EXPECT_TRUE(other_process_can_take(kInfoSh));
    EXPECT_EQ(VLIBCFileUnlock(VLIBC_LOCK_VELMINFO), 0);  // one release frees it: no count was added
    EXPECT_TRUE(other_process_can_take(kInfoEx));
}

// Timeout n is the first try and n x 20 more, 50 ms apart: the sleeps the
// sandbox skipped add up to exactly n seconds.
TEST(NamedLock, HeldElsewhereFailsWithTheTimeout) {
    velm::test::speed_up_sleeps();
    Holder holder(kInfoEx);
    for (int timeout : {0, 1, 2}) {
        SCOPED_TRACE(timeout);
        VLIBCErrSetCode(0);
        const long long before = skipped_microseconds();
        EXPECT_EQ(VLIBCFileLock(kInfoSh, timeout), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_LOCK);
        EXPECT_EQ(skipped_microseconds() - before, timeout * 1000000LL);
    }
}

// At boot several services take their first locks together on a fresh
// /tmp: all of them make the lock folder at once, and every lock must still
// be taken.
TEST(NamedLock, FirstUseOfTheFolderByManyProcessesAtOnce) {
    constexpr unsigned kBits[] = {VLIBC_LOCK_VELMINFO, VLIBC_LOCK_PW,  VLIBC_LOCK_GR,      VLIBC_LOCK_RC,
                                  VLIBC_LOCK_HOST,     VLIBC_LOCK_SMB, VLIBC_LOCK_EXPORTS, VLIBC_LOCK_NW};
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        velm::test::remove_path("/tmp/lock");
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        std::vector<pid_t> children;
        for (unsigned bit : kBits) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(go[1]);
                char c;
                (void)read(go[0], &c, 1);  // all start when the parent closes its end
                _exit(VLIBCFileLock(bit | 0x6, 5) == 0 ? 0 : 1);
            }
            children.push_back(pid);
        }
        close(go[0]);
        close(go[1]);
        int failed = 0;
        for (pid_t pid : children) {
            int status = 0;
            waitpid(pid, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
        }
        EXPECT_EQ(failed, 0);
        struct stat st {};
        ASSERT_EQ(lstat("/tmp/lock", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u);
    }
}

TEST(NamedLock, SharedHoldsCoexistAcrossProcesses) {
    Holder holder(kInfoSh);
    EXPECT_EQ(VLIBCFileLock(kInfoSh, 0), 0);
    EXPECT_FALSE(other_process_can_take(kInfoEx));
}

TEST(NamedLock, AllOrNone) {
    Holder holder(VLIBC_LOCK_SMB | 0x6);
    EXPECT_EQ(VLIBCFileLock(VLIBC_LOCK_VELMINFO | VLIBC_LOCK_PW | VLIBC_LOCK_SMB | 0x6, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_LOCK);
    // The locks before SMB in table order were taken and given back.
    EXPECT_TRUE(other_process_can_take(VLIBC_LOCK_VELMINFO | VLIBC_LOCK_PW | 0x6));
}

TEST(NamedLock, ForkedChildClosesWithoutReleasing) {
    ASSERT_EQ(VLIBCFileLock(kInfoEx, 0), 0);
    EXPECT_TRUE(in_child([] { return 0; }));  // the child closed its copies
    EXPECT_FALSE(other_process_can_take(kInfoSh));
    EXPECT_EQ(VLIBCFileUnlock(VLIBC_LOCK_VELMINFO), 0);
    EXPECT_TRUE(other_process_can_take(kInfoEx));
}

TEST(NamedLock, LockFileIsNotInheritedByPrograms) {
    ASSERT_EQ(VLIBCFileLock(kInfoEx, 0), 0);
    int found = 0;
    for (int fd = 3; fd < 1024; ++fd) {
        char link[64], target[256];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        if (std::string(target).find("lock_velminfo") == std::string::npos) continue;
        ++found;
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
    EXPECT_EQ(found, 1);
}

// Any user may put something at "/tmp/lock" before root makes it: root
// never takes a lock there nor follows it, and never refuses for good
// either. A folder is moved aside (left to its owner), anything else goes,
// and root's own folder is made anew. A link in root's own folder is
// refused.
TEST(NamedLock, ReplacesAnUnsafeLockDirectoryAndRefusesAnUnsafeFile) {
    const struct {
        const char *name;
        void (*plant)();
        bool moved_aside;
    } cases[] = {
        {"link to another folder", [] { ASSERT_EQ(symlink("/tmp/elsewhere", "/tmp/lock"), 0); }, false},
        {"root's folder others may write", [] {
             make_dir("/tmp/lock", 0777);
             chmod("/tmp/lock", 0777);
         }, true},
        {"another user's folder", [] {
             make_dir("/tmp/lock", 0755);
             write_file("/tmp/lock/lock_velminfo", "", 0666, 1234, 1234);
             ASSERT_EQ(chown("/tmp/lock", 1234, 1234), 0);
         }, true},
        {"another user's file", [] { write_file("/tmp/lock", "", 0644, 1234, 1234); }, false},
        {"FIFO", [] { ASSERT_EQ(mkfifo("/tmp/lock", 0666), 0); }, false},
        {"another user's sticky folder with their data", [] {
             make_dir("/tmp/lock", 01777);
             write_file("/tmp/lock/theirs", "theirs\n", 0644, 1234, 1234);
             ASSERT_EQ(chown("/tmp/lock", 1234, 1234), 0);
         }, true},
        {"another user's empty folder", [] {
             make_dir("/tmp/lock", 0700);
             ASSERT_EQ(chown("/tmp/lock", 1234, 1234), 0);
         }, true},
        {"dangling link", [] { ASSERT_EQ(symlink("/nowhere/at/all", "/tmp/lock"), 0); }, false},
        {"hard link to a root file", [] {
             write_file("/tmp/rootfile", "root\n", 0600);
             ASSERT_EQ(link("/tmp/rootfile", "/tmp/lock"), 0);
         }, false},
        {"socket", [] {
             const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             std::strcpy(addr.sun_path, "/tmp/lock");
             ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
             close(sock);
         }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        velm::test::remove_path("/tmp/lock");
        velm::test::remove_path("/tmp/elsewhere");
        make_dir("/tmp/elsewhere");
        c.plant();
        EXPECT_EQ(VLIBCFileLock(kInfoEx, 0), 0);
        EXPECT_EQ(VLIBCFileUnlock(VLIBC_LOCK_VELMINFO), 0);
        struct stat st {};
        ASSERT_EQ(lstat("/tmp/lock", &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        ASSERT_EQ(stat("/tmp/lock/lock_velminfo", &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_TRUE(velm::test::dir_entries("/tmp/elsewhere").empty()) << "nothing made through the link";
        int asides = 0;
        for (const std::string &name : velm::test::dir_entries("/tmp")) {
            if (!name.starts_with("lock.aside.")) continue;
            ++asides;
            if (std::string(c.name).ends_with("with their data")) {
                EXPECT_EQ(velm::test::read_file("/tmp/" + name + "/theirs"), "theirs\n") << "their data kept";
            }
            velm::test::remove_path("/tmp/" + name);
        }
        EXPECT_EQ(asides, c.moved_aside ? 1 : 0);
        if (velm::test::exists("/tmp/rootfile")) {
            EXPECT_EQ(velm::test::read_file("/tmp/rootfile"), "root\n");
            velm::test::remove_path("/tmp/rootfile");
        }
    }

    write_file("/tmp/target", "");
    velm::test::remove_path("/tmp/lock/lock_velminfo");
    ASSERT_EQ(symlink("/tmp/target", "/tmp/lock/lock_velminfo"), 0);
    EXPECT_EQ(VLIBCFileLock(kInfoEx, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPEN);
}

// flock needs only an open file: a lock file another user could open would
// let that user hold the lock and keep root's settings writers out. Lock
// files are root's alone, made so and tightened when found looser.
TEST(NamedLock, AnotherUserCannotHoldALock) {
    for (const bool made_loose : {false, true}) {
        SCOPED_TRACE(made_loose ? "a lock file made 0644 before" : "lock files made now");
        velm::test::remove_path("/tmp/lock");
        if (made_loose) write_file("/tmp/lock/lock_velminfo", "", 0644);
        ASSERT_EQ(VLIBCFileLockCheckDir(), 0);
        struct stat st {};
        ASSERT_EQ(stat("/tmp/lock/lock_velminfo", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_FALSE(velm::test::as_user(velm::test::kLocalUser, [] {
            const int fd = open("/tmp/lock/lock_velminfo", O_RDONLY | O_CLOEXEC);
            return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        }));
        EXPECT_EQ(VLIBCFileLock(kInfoEx, 0), 0);
        EXPECT_EQ(VLIBCFileUnlock(VLIBC_LOCK_VELMINFO), 0);
    }
}

TEST(NamedLock, ModeMustBeSharedOrExclusive) {
    for (unsigned mode : {0x0u, 0x4u, 0x3u}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(VLIBCFileLock(VLIBC_LOCK_VELMINFO | mode, 0), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    }
}

TEST(NamedLock, RetriesUntilTheHolderLetsGo) {
    velm::test::speed_up_sleeps();
    for (int timeout : {-1, 30}) {
        SCOPED_TRACE(timeout);
        auto holder = std::make_unique<Holder>(kInfoEx);
        int started[2];
        ASSERT_EQ(pipe(started), 0);
        pid_t pid = fork();
        if (pid == 0) {
            VLIBCFileLockCloseAll();
            close(holder->release_fd);  // only the parent's close may release the holder
            close(started[0]);
            if (VLIBCFileLock(kInfoSh, 0) == 0) _exit(3);  // must be held at first
            close(started[1]);
            _exit(VLIBCFileLock(kInfoSh, timeout) == 0 ? 0 : 1);
        }
        close(started[1]);
        char c;
        EXPECT_EQ(read(started[0], &c, 1), 0);
        close(started[0]);
        holder.reset();
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// A lock's time limit holds whatever flock mode the caller passes: a
// blocking mode is tried without blocking and retried like any other.
TEST(NamedLock, BlockingModeStillKeepsTheLimit) {
    velm::test::speed_up_sleeps();
    Holder holder(kInfoEx);
    for (unsigned mode : {0x1u, 0x2u, 0x5u, 0x6u}) {
        for (int timeout : {0, 2}) {
            SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(timeout));
            const long long before = skipped_microseconds();
            EXPECT_TRUE(in_child([&] {
                alarm(10);  // a flock that blocks is ended here, and the child fails
                return VLIBCFileLock(VLIBC_LOCK_VELMINFO | mode, timeout) == -1 && VLIBCErrGet() == VELMERR_LOCK ? 0 : 1;
            }));
            EXPECT_EQ(skipped_microseconds() - before, timeout * 1000000LL);
        }
    }
}

// Two processes taking two locks in opposite orders, each with a limit and
// a blocking mode: neither waits for ever. At least one gives up within its
// limit; the other may then get the lock the first one let go of.
TEST(NamedLock, OppositeOrdersEndWithinTheLimit) {
    velm::test::speed_up_sleeps();
    const unsigned kFirst[] = {VLIBC_LOCK_VELMINFO, VLIBC_LOCK_SRVMGR};
    int held[2][2], go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t pids[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(pipe(held[i]), 0);
        pids[i] = fork();
        if (pids[i] == 0) {
            VLIBCFileLockCloseAll();
            alarm(10);
            close(go[1]);
            if (VLIBCFileLock(kFirst[i] | 0x2, 0) != 0) _exit(2);
            close(held[i][1]);  // this one holds its first lock
            char c;
            (void)read(go[0], &c, 1);  // both hold theirs before either asks for the other's
            _exit(VLIBCFileLock(kFirst[1 - i] | 0x2, 3) == 0 ? 0 : 1);
        }
        close(held[i][1]);
        char c;
        EXPECT_EQ(read(held[i][0], &c, 1), 0);
        close(held[i][0]);
    }
    close(go[0]);
    close(go[1]);
    int gave_up = 0;
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_LE(WEXITSTATUS(status), 1);
        gave_up += WEXITSTATUS(status) == 1;
    }
    EXPECT_GE(gave_up, 1);
}

namespace {

// One public caller of a lock with a time limit.
struct LimitedCaller {
    const char *name;
    unsigned lock;  // the lock it takes, held exclusively by another process
    int limit;      // seconds
    std::function<bool()> call;  // true when the call reported a failure
};

// Every file a caller of the table could write; each must read the same after
// a call that could not get its lock.
const char *const kWatched[] = {"/etc/velminfo.conf",
                                "/etc/resolv.conf",
                                "/usr/velm/etc/velmservice.d/svc.cfg",
                                "/usr/velm/etc/smb.conf",
                                "/etc/TZ",
                                "/usr/velm/etc/space/space_table",
                                "/usr/velm/etc/lunbkp/lunbkptask.conf"};

std::vector<std::string> watched_contents() {
    std::vector<std::string> contents;
    for (const char *path : kWatched)
        contents.push_back(velm::test::exists(path) ? velm::test::read_file(path) : std::string("(absent)"));
    return contents;
}

void write_caller_fixtures() {
    write_file("/etc/velminfo.conf", "dns_mode=\"static\"\npppoe_enable=\"yes\"\nswap_disks=\"\"\n");
    write_file("/etc/resolv.conf", "nameserver 192.0.2.1\n");
    write_file("/etc/resolv.conf.static", "nameserver 192.0.2.53\n");
    write_file("/usr/velm/etc/velmservice.d/svc.cfg",
               "{\"auto_start\":\"pause\",\"init_job_map\":{\"upstart\":[\"job\"]},"
               "\"required_resource\":{\"custom\":[\"r\"]}}");
    write_file("/usr/velm/etc/smb.conf", "[global]\n\tworkgroup = WORKGROUP\n");
    write_file("/usr/velm/etc/lunbkp/lunbkptask.conf", "[task]\nlunname=\"lun\"\n");
}

bool fails(int result) { return result != 0; }

}  // namespace

// The public callers of a lock with a time limit, run while another process
// holds that lock: each ends within its limit (the sleeps it waited add up to
// exactly the limit; an alarm ends one that blocks), reports the failure and
// changes nothing. (The swap-disk list, the share update, the domain join
// and leave and the service start's record take their locks through the
// same call; their fixtures live with their own tests.)
TEST(NamedLock, EveryLimitedCallerFailsWithinItsLimitAndChangesNothing) {
    VLIBCSzList *reasons = VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE);
    ASSERT_NE(VLIBCSzListPush(&reasons, "r"), -1);
    const LimitedCaller callers[] = {
        {"VLIBCConfInfoSetKeyValue", VLIBC_LOCK_VELMINFO, 5, [] { return fails(VLIBCConfInfoSetKeyValue("k", "v")); }},
        {"VLIBServicecfgStringValueSet", VLIBC_LOCK_SRVMGR, 5,
         [] { return fails(VLIBServicecfgStringValueSet("svc", "auto_start", "no")); }},
        {"VLIBServicecfgServiceRunkeySet", VLIBC_LOCK_SRVMGR, 5,
         [] { return fails(VLIBServicecfgServiceRunkeySet("svc", VLIB_SERVICECFG_RUNKEY_YES)); }},
        {"VLIBServicecfgConfigInfoSet", VLIBC_LOCK_SRVMGR, 5,
         [&] { return fails(VLIBServicecfgConfigInfoSet("svc", VLIB_SERVICECFG_CUSTOM, reasons)); }},
        {"VLIBServicePauseByReason", VLIBC_LOCK_SRVMGR, 5, [] { return fails(VLIBServicePauseByReason("svc", "x")); }},
        {"VLIBServiceResumeByReason", VLIBC_LOCK_SRVMGR, 5,
         [] { return fails(VLIBServiceResumeByReason("svc", "r")); }},
        {"VELMLnxGetHostname", VLIBC_LOCK_HOST, 5, [] {
             char name[256];
             return VELMLnxGetHostname(name) == -1;
         }},
        {"BlVELMLnxIsDHCP", VLIBC_LOCK_HOST, 5, [] { return BlVELMLnxIsDHCP("eth0") == 0; }},
        {"VELMNetGetIfIPConfig", VLIBC_LOCK_HOST, 5, [] {
             VELM_NET_INFO info{};
             return VELMNetGetIfIPConfig("eth0", &info) == -1;
         }},
        {"VELMNetGetCard1", VLIBC_LOCK_HOST, 5, [] {
             VELM_NET_INFO info{};
             return VELMNetGetCard1(0, nullptr, &info) == -1;
         }},
        {"VELMNetDnsUpdate", VLIBC_LOCK_HOST, 5, [] { return fails(VELMNetDnsUpdate()); }},
        {"VELMServicePPPoEStatusGet read", VLIBC_LOCK_VELMINFO, 5, [] { return VELMServicePPPoEStatusGet(0) == -1; }},
        {"VELMServicePPPoEStatusGet fix", VLIBC_LOCK_VELMINFO, 5, [] { return VELMServicePPPoEStatusGet(1) == -1; }},
        {"VELMZoneGet", VLIBC_LOCK_VELMINFO, 5, [] {
             char zone[64];
             int needed = 0;
             return fails(VELMZoneGet(zone, sizeof zone, &needed));
         }},
        {"VELMZoneSet", VLIBC_LOCK_VELMINFO, 5, [] { return fails(VELMZoneSet("Europe/Paris", 0)); }},
        {"VELMWinTrustDomainEnableSet", VLIBC_LOCK_VELMINFO, 5, [] { return fails(VELMWinTrustDomainEnableSet(1)); }},
        {"ShareGetValidUGSzList", VLIBC_LOCK_PW, 5, [] {
             VLIBCSzList *names = VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE);
             VLIBCSzListPush(&names, "admin");
             VLIBCSzList *valid = ShareGetValidUGSzList(names);
             VLIBCSzListFree(names);
             const bool failed = valid == nullptr;
             VLIBCSzListFree(valid);
             return failed;
         }},
        {"VELMIscsiLunbkpTaskconfigGet", VLIBC_LOCK_LUNBKPTASK, 300, [] {
             VELM_LUNBKP_TASK task{};
             return fails(VELMIscsiLunbkpTaskconfigGet("task", &task));
         }},
        {"UpdateShareDB", VLIBC_LOCK_SMB, 5, [] { return fails(UpdateShareDB()); }},
        {"VELMSpaceMapFileDump", VLIBC_LOCK_SPACE, 50, [] { return fails(VELMSpaceMapFileDump()); }},
    };
    velm::test::speed_up_sleeps();
    for (const LimitedCaller &c : callers) {
        SCOPED_TRACE(c.name);
        write_caller_fixtures();
        const std::vector<std::string> before = watched_contents();
        Holder holder(c.lock | 0x6);
        const long long waited_from = skipped_microseconds();
        int status = 0;
        const pid_t pid = fork();
        if (pid == 0) {
            VLIBCFileLockCloseAll();
            alarm(20);  // real seconds: the sleeps are skipped, so only a blocked call gets here
            _exit(c.call() ? 0 : 1);
        }
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the call did not report the failure";
        EXPECT_EQ(skipped_microseconds() - waited_from, c.limit * 1000000LL);
        EXPECT_EQ(watched_contents(), before);
    }
    VLIBCSzListFree(reasons);
}
