// Running one piece of a test in several processes at once, as concurrent
// callers of the appliance would (no timing: each runs to its end).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace velm::test {

// Forks `count` processes, each running `body` with its index and exiting
// with what it returns; waits for all. Their exit statuses (-1 for one that
// did not exit normally) in index order.
inline std::vector<int> in_processes(int count, const std::function<int(int)> &body) {
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) _exit(body(i));
        children.push_back(pid);
    }
    std::vector<int> statuses;
    for (pid_t pid : children) {
        int status = 0;
        const bool exited = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status);
        statuses.push_back(exited ? WEXITSTATUS(status) : -1);
    }
    return statuses;
}

}  // namespace velm::test
