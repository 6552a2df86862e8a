// A local user acting in a test: a forked child that drops to an
// unprivileged uid and gid before it acts, as another account on the
// appliance would (planting a link in /tmp, swapping a file it owns).
#pragma once

#include <grp.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace velm::test {

inline constexpr uid_t kLocalUser = 1000;

// Runs `act` as `uid` (group the same number, no other groups) in a child and waits for it;
// true when the child got the uid and `act` returned true.
inline bool as_user(uid_t uid, const std::function<bool()> &act) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) _exit(2);
        _exit(act() ? 0 : 1);
    }
    int status = -1;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A semaphore set under a key anyone can compute, made first by `creator`
// (with `mode`, holding `value`) and then given to `owner`, as another user
// or a peer program of root's could before root asks for it. Any set under
// the key is removed first. The set's id, or -1 when it could not be made.
inline int plant_semaphore(key_t key, uid_t creator, uid_t owner, int mode, int value) {
    const int old = semget(key, 1, 0);
    if (old >= 0) semctl(old, 0, IPC_RMID);
    const bool made = as_user(creator, [&] {
        const int id = semget(key, 1, IPC_CREAT | IPC_EXCL | mode);
        semid_ds ds{};
        if (id < 0 || semctl(id, 0, SETVAL, value) != 0 || semctl(id, 0, IPC_STAT, &ds) != 0) return false;
        ds.sem_perm.uid = owner;
        return semctl(id, 0, IPC_SET, &ds) == 0;
    });
    return made ? semget(key, 1, 0) : -1;
}

}  // namespace velm::test
