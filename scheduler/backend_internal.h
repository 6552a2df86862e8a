// Helpers shared by the scheduler backends and the task operations that go
// through them.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "common/rewrite.h"
#include "velm/scheduler/backend.h"

namespace velm::scheduler {

// The filled part of the process-wide registry, in registry order.
std::span<const VELM_SCHED_BACKEND> backends();

// Runs the command line through "/bin/sh -c" and waits; fills the status
// and the comment (signal number or exit status, at most three digits and
// never more than the buffer holds).
void run_command(const char *command, int *status, char *comment, int comment_size);

// Logs "No <op> backend (<backend>) is found for task [<id>] " and sets
// VELMERR_NOT_FOUND in the name of the caller's file.
void no_backend(const char *source, int line, const char *op, long backend, long id);
// Logs "Failed to <op> for backend [<pos>] id:[<id>] " with the record.
void backend_failed(const char *source, int line, const char *op, long pos, long id);

// The entries of one power schedule section (at most 100), or false with
// the record set. Damaged entries (a time outside the day) are left out with
// a log line unless `with_damaged`.
bool read_power_section(int section, std::vector<AUTO_POWER_ENTRY> &entries, bool with_damaged = false);

// Held around every write of the backends (the task store, the power
// schedule and the crontab lines that follow them), re-entrant within a
// process. held() is false, with VELMERR_LOCK set and logged, when another
// process kept it for 30 seconds.
class SchedulerLock {
public:
    SchedulerLock();
    ~SchedulerLock();
    SchedulerLock(const SchedulerLock &) = delete;
    SchedulerLock &operator=(const SchedulerLock &) = delete;
    [[nodiscard]] bool held() const { return held_; }

private:
    bool held_;
};

// A file's bytes before a backend change: a change whose sync fails puts
// them back, so a failed call leaves the store or schedule as it was.
using SavedFile = velm::SavedFile;

// The first backend with this id that has the operation, with its
// registry position; null when none.
template <typename Op>
const VELM_SCHED_BACKEND *backend_for(long id, Op VELM_SCHED_BACKEND::*op, long *pos) {
    long i = 0;
    for (const VELM_SCHED_BACKEND &b : backends()) {
        if (b.id == id && b.*op != nullptr) {
            *pos = i;
            return &b;
        }
        ++i;
    }
    return nullptr;
}

}  // namespace velm::scheduler
