// Waiting for our own children, shared by every library that forks.
#pragma once

#include <signal.h>
#include <sys/types.h>

namespace velm::proc {

// Makes children waitable for the lifetime of the object: clears
// SA_NOCLDWAIT from the SIGCHLD disposition and turns an ignored SIGCHLD
// back to the default (either would reap children before we can wait), then
// puts the old disposition back.
class ChildWaitScope {
public:
    ChildWaitScope();
    ~ChildWaitScope();
    ChildWaitScope(const ChildWaitScope &) = delete;
    ChildWaitScope &operator=(const ChildWaitScope &) = delete;

private:
    struct sigaction saved_ {};
    bool restore_ = false;
};

// Waits for the pid, retrying when interrupted. The exit status of a child
// that exited normally; -1 when it was ended by a signal or the wait failed
// (ECHILD gives `echild_result`).
int wait_exit_status(pid_t pid, int echild_result = -1);

}  // namespace velm::proc
