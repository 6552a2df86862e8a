// A local user acting in a test: a forked child that drops to an
// unprivileged uid and gid before it acts, as another account on the
// appliance would (planting a link in /tmp, swapping a file it owns).
#pragma once

#include <grp.h>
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

}  // namespace velm::test
