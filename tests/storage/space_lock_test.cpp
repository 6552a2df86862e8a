#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "local_user.h"
#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/storage/space_lock.h"

using namespace velm::test;

namespace {

// A child process that takes the lock and holds it until it is killed.
class Holder {
public:
    explicit Holder(uint32_t bit) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            char ok = VELMSpaceLock(bit, -1) >= 0 ? 'y' : 'n';
            if (write(fds[1], &ok, 1) != 1) _exit(1);
            for (;;) pause();
        }
        close(fds[1]);
        char ok = 'n';
        if (read(fds[0], &ok, 1) == 1) holding_ = ok == 'y';
        close(fds[0]);
    }
    ~Holder() { kill_now(); }
    bool holding() const { return holding_; }
    void kill_now() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

}  // namespace

TEST(SpaceLock, TableRowsByBit) {
    int rows = 0;
    for (const SPACE_LOCK_FILE *row = gSpaceLockFileTable; row->szLockFile; ++row, ++rows) {
        EXPECT_STREQ(VELMSpaceLockFileGet(row->lockBit), row->szLockFile);
        EXPECT_EQ(std::string(row->szLockFile).rfind("/tmp/space/lock/", 0), 0u) << row->szLockFile;
    }
    EXPECT_EQ(rows, 11);
    EXPECT_STREQ(VELMSpaceLockFileGet(action_lvm_vg), "/tmp/space/lock/action_lvm_vg.lock");
    EXPECT_STREQ(VELMSpaceLockFileGet(action_service), "/tmp/space/lock/action_service.lock");
    for (uint32_t bit : {0u, 0x3u, 0x800u}) EXPECT_EQ(VELMSpaceLockFileGet(bit), nullptr) << bit;
}

TEST(SpaceLock, OnlyOneTableBitIsALock) {
    for (uint32_t bit : {0x3u, 0u, 0x800u, 0x82u}) {
        SCOPED_TRACE(bit);
        VLIBCErrSetCode(0);
        EXPECT_EQ(VELMSpaceLock(bit, 0), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    }
}

TEST(SpaceLock, FirstUseMakesLockFileAndPrivateSemaphore) {
    remove_path("/tmp/space");
    int id = VELMSpaceLock(action_lvm_vg, 0);
    ASSERT_GE(id, 0);
    struct stat st {};
    ASSERT_EQ(lstat("/tmp/space/lock/action_lvm_vg.lock", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    semid_ds ds{};
    ASSERT_EQ(semctl(id, 0, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.sem_perm.mode & 0777, 0600u);
    EXPECT_EQ(ds.sem_nsems, 1u);
    EXPECT_EQ(VELMSpaceUnlock(id), 0);
    EXPECT_EQ(semctl(id, 0, GETVAL), 1);
}

TEST(SpaceLock, HeldLockTimesOutAndIsFreedByItsHoldersEnd) {
    Holder holder(action_lvm_vg);
    ASSERT_TRUE(holder.holding());
    VLIBCErrSetCode(0);
    EXPECT_EQ(VELMSpaceLock(action_lvm_vg, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_TIMEOUT);
    // Another lock is independent.
    int other = VELMSpaceLock(action_batch, 0);
    EXPECT_GE(other, 0);
    EXPECT_EQ(VELMSpaceUnlock(other), 0);

    holder.kill_now();
    int id = VELMSpaceLock(action_lvm_vg, 0);
    EXPECT_GE(id, 0);
    EXPECT_EQ(VELMSpaceUnlock(id), 0);
}

TEST(SpaceLock, NotReentrantWithinAProcess) {
    int id = VELMSpaceLock(action_iscsi_acl_conf, -1);
    ASSERT_GE(id, 0);
    EXPECT_EQ(VELMSpaceLock(action_iscsi_acl_conf, 0), -1);
    EXPECT_EQ(VELMSpaceUnlock(id), 0);
    int again = VELMSpaceLock(action_iscsi_acl_conf, 0);
    EXPECT_EQ(again, id);
    EXPECT_EQ(VELMSpaceUnlock(again), 0);
}

// A user who makes the lock folder (or its parent) first would choose the
// files the keys come from: two locks could share one set, or a lock lead
// to a set of theirs. Only root's own folders are used: a "/tmp/space"
// another user made or may write is moved aside (never a reason to refuse
// every space lock) and root's own made in its place.
TEST(SpaceLock, ALockFolderAnotherUserMadeIsNeverUsed) {
    struct Case {
        const char *what;
        mode_t roots;  // "/tmp/space" made by root with this mode first (0: by the user)
    } cases[] = {{"the user made /tmp/space", 0}, {"root's /tmp/space open to others", 0777}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        remove_path("/tmp/space");
        if (c.roots) {
            make_dir("/tmp/space", 0755);
            chmod("/tmp/space", c.roots);
        }
        ASSERT_TRUE(as_user(kLocalUser, [&] {
            return (c.roots || mkdir("/tmp/space", 0777) == 0) && mkdir("/tmp/space/lock", 0777) == 0;
        }));
        const int id = VELMSpaceLock(action_batch, 0);
        EXPECT_GE(id, 0);
        EXPECT_EQ(VELMSpaceUnlock(id), 0);
        struct stat st {};
        ASSERT_EQ(lstat("/tmp/space", &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & 07777) == 0755);
        int asides = 0;
        for (const std::string &name : dir_entries("/tmp")) {
            if (!name.starts_with("space.aside.")) continue;
            ++asides;
            EXPECT_EQ(dir_entries("/tmp/" + name + "/lock"), std::set<std::string>{}) << "nothing made in theirs";
            remove_path("/tmp/" + name);
        }
        EXPECT_EQ(asides, 1);
    }
    // Root's own lock folder open to others is refused too; closed, it is used.
    remove_path("/tmp/space");
    make_dir("/tmp/space/lock", 0755);
    chmod("/tmp/space/lock", 0777);
    EXPECT_EQ(VELMSpaceLock(action_batch, 0), -1);
    chmod("/tmp/space/lock", 0755);
    EXPECT_GE(VELMSpaceLock(action_batch, 0), 0);
}

TEST(SpaceLock, SymbolicLinkInPlaceOfTheLockFileIsRefused) {
    make_dir("/tmp/space/lock");
    symlink("/etc/velminfo.conf", "/tmp/space/lock/action_batch.lock");
    EXPECT_EQ(VELMSpaceLock(action_batch, 0), -1);
    EXPECT_FALSE(exists("/etc/velminfo.conf"));
    EXPECT_TRUE(syslog_contains("failed to fopen(/tmp/space/lock/action_batch.lock)"));
}

TEST(SpaceLock, AFifoInPlaceOfTheLockFileFailsTheLockAtOnce) {
    make_dir("/tmp/space/lock");
    ASSERT_EQ(mkfifo("/tmp/space/lock/action_batch.lock", 0666), 0);
    EXPECT_EQ(VELMSpaceLock(action_batch, 0), -1);
    EXPECT_TRUE(syslog_contains("failed to fopen(/tmp/space/lock/action_batch.lock)"));
}

// Anyone can compute a lock's key: a set that another user made first (or
// still may change) is refused. Root's other programs make the set open to
// all (0666): root's own set is adopted and closed to others.
TEST(SpaceLock, ASetRootDidNotMakeIsRefusedAndRootsOwnIsClosed) {
    const struct {
        uid_t creator, owner;
        int mode;
        bool accepted;
    } cases[] = {
        {0, 0, 0600, true}, {1000, 1000, 0666, false}, {1000, 0, 0600, false}, {0, 1000, 0600, false},
        {0, 0, 0666, true}, {0, 0, 0620, true},
    };
    const char *lockFile = "/tmp/space/lock/action_batch.lock";
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.creator << " " << c.owner << " " << std::oct << c.mode);
        write_file(lockFile, "");
        const key_t key = ftok(lockFile, 0);
        ASSERT_NE(key, -1);
        ASSERT_GE(plant_semaphore(key, c.creator, c.owner, c.mode, 1), 0);

        VLIBCErrSetCode(0);
        const int id = VELMSpaceLock(action_batch, 0);
        semid_ds after{};
        if (c.accepted) {
            EXPECT_GE(id, 0);
            ASSERT_EQ(semctl(id, 0, IPC_STAT, &after), 0);
            EXPECT_EQ(after.sem_perm.mode & 0777, 0600u);
            EXPECT_EQ(VELMSpaceUnlock(id), 0);
        } else {
            EXPECT_EQ(id, -1);
            EXPECT_EQ(VLIBCErrGet(), VELMERR_ACCESS);
        }
    }
    EXPECT_TRUE(syslog_contains("semaphore of (/tmp/space/lock/action_batch.lock) is not root's alone, refused"));
}

// Both halves use the undo flag: a process that took and gave back the lock
// leaves the count at 1 when it ends, never at 2 (two holders at once).
TEST(SpaceUnlock, AHolderThatReleasedAndEndedLeavesOneFreeSlot) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int id = VELMSpaceLock(action_lvm_vg, 0);
        _exit(id >= 0 && VELMSpaceUnlock(id) == 0 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
    const int id = VELMSpaceLock(action_lvm_vg, 0);
    ASSERT_GE(id, 0);
    EXPECT_EQ(semctl(id, 0, GETVAL), 0);
    EXPECT_EQ(VELMSpaceLock(action_lvm_vg, 0), -1);
    EXPECT_EQ(VELMSpaceUnlock(id), 0);
    EXPECT_EQ(semctl(id, 0, GETVAL), 1);
}

TEST(SpaceUnlock, BadIds) {
    VLIBCErrSetCode(0);
    EXPECT_EQ(VELMSpaceUnlock(-1), VELMERR_BAD_PARAMETERS);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    int id = VELMSpaceLock(action_service, 0);
    ASSERT_GE(id, 0);
    ASSERT_EQ(VELMSpaceUnlock(id), 0);
    semctl(id, 0, IPC_RMID);
    EXPECT_NE(VELMSpaceUnlock(id), 0);
    EXPECT_TRUE(syslog_contains("semop fail semid " + std::to_string(id)));
}
