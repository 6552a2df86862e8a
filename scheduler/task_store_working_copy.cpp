// The working copy of the task store lies in "/tmp", where any user may put
// a file first: its commands are run as root by the task runner, so a copy
// that root does not own, that others may write, or that is a second name
// of another file (a hard link made to some root file), is never read. A copy
// that is missing (start-up has not made it yet, or "/tmp" was cleared) is
// made again from the store: read as empty, it would hand out the ids of
// stored tasks again. Whatever stands at the name is replaced by a copy of
// root's (a folder moved aside first), never written through.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/diag.h"
#include "common/owners.h"
#include "common/rewrite.h"
#include "common/root_files.h"
#include "scheduler/task_internal.h"

VELM_SOURCE_NAME("backend_velmschedule");

namespace velm::scheduler {

namespace {

constexpr const char *kStore = VELM_SCHED_TASK_STORE_PATH;
constexpr const char *kWorking = VELM_SCHED_TASK_WORKING_PATH;

}  // namespace

bool rebuild_working_copy() {
    UniqueFile in(fopen(kStore, "re"));
    TempFile scratch(VELM_SCHED_TASK_SCRATCH_TEMPLATE);
    if (!in || !scratch || fchmod(scratch.fd(), 0644) != 0) return false;
    char buf[8192];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, in.get())) > 0) {
        if (write(scratch.fd(), buf, n) != static_cast<ssize_t>(n)) return false;
    }
    return !ferror(in.get()) && fsync(scratch.fd()) == 0 && scratch.close() && place_root_file(scratch, kWorking);
}

bool working_copy_name_free() {
    // A folder any user made at the name is moved aside: it must not stop
    // every task change.
    if (move_folder_aside(kWorking)) return true;
    VLIBC_ERR_SET(VELMERR_ACCESS);
    VELM_LOG(LOG_ERR, "A folder stands at the working copy [%s]: nothing is written", kWorking);
    return false;
}

const char *tasks_file() {
    struct stat st {};
    const bool present = lstat(kWorking, &st) == 0;
    if (present && S_ISREG(st.st_mode) && st.st_nlink == 1 && is_root_only(st)) return kWorking;
    const bool stored = is_plain_file(kStore);
    if (present) {
        VELM_LOG(LOG_ERR, "Untrusted working copy [%s] (owner %u, mode %04o, %u names), rebuilt from [%s]", kWorking,
                 static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777),
                 static_cast<unsigned>(st.st_nlink), kStore);
    } else if (!stored) {
        return nullptr;  // no task was ever stored
    }
    if (stored && rebuild_working_copy()) return kWorking;
    if (stored) {
        // Not rebuilt ("/tmp" full, a folder that could not be moved aside):
        // the store itself holds the tasks.
        VELM_LOG(LOG_ERR, "Cannot rebuild [%s] from [%s], the store is read", kWorking, kStore);
        return kStore;
    }
    // No store to rebuild from: nothing is read from the planted file, which goes.
    if (!S_ISDIR(st.st_mode) && unlink(kWorking) != 0 && errno != ENOENT)
        VELM_LOG(LOG_ERR, "Failed to remove [%s], errno=%m", kWorking);
    return nullptr;
}

}  // namespace velm::scheduler
