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

// While it exists, the end of any child writes a byte to a self-pipe, so
// that a wait for a child can have a time limit: a SIGCHLD handler without
// restart (a waiting poll wakes up) on a non-blocking pipe. The pipe is
// process-wide: one at a time.
class ChildEndPipe {
public:
    ChildEndPipe();
    ~ChildEndPipe();
    ChildEndPipe(const ChildEndPipe &) = delete;
    ChildEndPipe &operator=(const ChildEndPipe &) = delete;

    // False when the pipe could not be made (nothing was changed).
    [[nodiscard]] bool ok() const { return installed_; }
    // The end to poll for reading.
    int read_end() const;
    // Reads the pipe empty.
    void drain() const;
    // In a child: the SIGCHLD disposition from before the pipe.
    void put_back() const;

private:
    struct sigaction saved_ {};
    bool installed_ = false;
};

// Waits for the pid, retrying when interrupted. The exit status of a child
// that exited normally; -1 when it was ended by a signal or the wait failed
// (ECHILD gives `echild_result`).
[[nodiscard]] int wait_exit_status(pid_t pid, int echild_result = -1);

}  // namespace velm::proc
