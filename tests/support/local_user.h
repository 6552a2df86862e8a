// A local user acting in a test: a forked child that drops to an
// unprivileged uid and gid before it acts, as another account on the
// appliance would (planting a link in /tmp, swapping a file it owns).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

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

// Another user who keeps swapping what stands at a name: a folder of
// theirs (with a file inside), a FIFO, a link to a root file, a dangling
// link, a file of theirs, a socket, and nothing, in turn, as fast as they
// can. Ends with the object.
class SwappingUser {
public:
    explicit SwappingUser(const char *path) {
        pid_ = fork();
        if (pid_ != 0) return;
        if (setgroups(0, nullptr) != 0 || setresgid(kLocalUser, kLocalUser, kLocalUser) != 0 || setresuid(kLocalUser, kLocalUser, kLocalUser) != 0)
            _exit(2);
        const std::string inside = std::string(path) + "/inside";
        for (unsigned i = 0;; ++i) {
            unlink(inside.c_str());
            if (unlink(path) != 0) rmdir(path);
            switch (i % 7) {
                case 0:
                    if (mkdir(path, 0777) == 0) close(open(inside.c_str(), O_WRONLY | O_CREAT, 0644));
                    break;
                case 1: mkfifo(path, 0666); break;
                case 2: symlink("/etc/keep", path); break;
                case 3: symlink("/nowhere/at/all", path); break;
                case 4: close(open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666)); break;
                case 5: {
                    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
                    sockaddr_un addr{};
                    addr.sun_family = AF_UNIX;
                    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path);
                    (void)bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
                    close(s);
                    break;
                }
                default: break;
            }
        }
    }
    ~SwappingUser() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    SwappingUser(const SwappingUser &) = delete;
    SwappingUser &operator=(const SwappingUser &) = delete;

private:
    pid_t pid_ = -1;
};

// Runs `act` in a child under an alarm: a wait on what was planted fails
// the test rather than stalling it. The child's exit status.
inline int status_under_alarm(unsigned seconds, const std::function<int()> &act) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(seconds);
        _exit(act());
    }
    int status = -1;
    if (waitpid(child, &status, 0) != child) return -1;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

}  // namespace velm::test
