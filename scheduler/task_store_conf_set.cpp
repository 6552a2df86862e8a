#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/diag.h"
#include "common/rewrite.h"
#include "common/root_files.h"
#include "scheduler/task_internal.h"
#include "velm/core/file.h"
#include "velm/core/proc.h"

VELM_SOURCE_NAME("backend_velmschedule");

namespace {

constexpr const char *kStore = VELM_SCHED_TASK_STORE_PATH;
constexpr const char *kWorking = VELM_SCHED_TASK_WORKING_PATH;

bool copy(const char *from, const char *to) {
    if (VLIBCExecWait("/bin/cp", "-f", from, to, nullptr) != 0) {
        VELM_LOG(LOG_ERR, "Copy sched conf failed. [%s] -> [%s] " VELM_ERR_FMT, from, to, VELM_ERR_ARGS);
        return false;
    }
    return true;
}

bool write_section(const char *file, const char *section, const VELM_SCHED_TASK *task) {
    velm::SzHashOwner hash(VLIBCSzHashAlloc(1024));
    if (!hash) {
        VELM_LOG(LOG_ERR, "VLIBCSzHashAlloc failed." VELM_ERR_FMT, VELM_ERR_ARGS);
        return false;
    }
    const int converted = VELMSchedTaskConvertToHash(hash.addr(), task);
    if (converted < 0) {
        VELM_LOG(LOG_ERR, "Init hash from task failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return false;
    }
    const int replaced = VLIBCFileSetSection(file, section, nullptr, hash.get(), nullptr);
    if (replaced < 0) {
        VELM_LOG(LOG_ERR, "Save section [%s] to [%s] failed. " VELM_ERR_FMT, section, file, VELM_ERR_ARGS);
        return false;
    }
    if (replaced == 0 && VLIBCFileAddSection(file, section, hash.get(), nullptr) != 1) {
        VELM_LOG(LOG_ERR, "Add section [%s] to [%s] failed. " VELM_ERR_FMT, section, file, VELM_ERR_ARGS);
        return false;
    }
    return true;
}

// Puts the finished scratch file (open as `in`, named `from` in the log) in
// place of the store. The store is kept across restarts: it is replaced
// whole (a copy beside it, synced, renamed over it), so a full file system
// leaves the old store as it was rather than cut off after the last block
// that fitted.
bool install_store(FILE *in, const std::string &from) {
    velm::Rewrite::Options options;
    options.source = kVelmSourceName;
    velm::Rewrite store(kStore, options);
    bool ok = false;
    if (!in) {
        VLIBC_ERR_SET(VELMERR_OPEN);
    } else if (store.open(velm::Rewrite::Missing::RealOwner0644)) {  // sets the record itself
        char block[8192];
        size_t n = 0;
        ok = true;
        while (ok && (n = std::fread(block, 1, sizeof block, in)) > 0) ok = std::fwrite(block, 1, n, store.out()) == n;
        if (!ok || std::ferror(in)) {
            ok = false;
            VLIBC_ERR_SET(VELMERR_WRITE);
        } else {
            ok = store.commit();
        }
    }
    if (!ok) VELM_LOG(LOG_ERR, "Copy sched conf failed. [%s] -> [%s] " VELM_ERR_FMT, from.c_str(), kStore, VELM_ERR_ARGS);
    return ok;
}

// True when the file holds a section under the id.
bool section_stored(const char *file, const char *section) {
    velm::SzHashOwner hash(VLIBCSzHashAlloc(1024));
    return hash && VLIBCFileGetSection(file, section, hash.addr()) > 0;
}

}  // namespace

namespace velm::scheduler {

int store_task(long id, const VELM_SCHED_TASK *task, bool must_be_new) {
    char section[32];
    snprintf(section, sizeof(section), "%ld", id);
    // Refused before anything changes: the working copy could not be put in place.
    if (!working_copy_name_free()) return -1;
    // The stored tasks: the working copy (made again from the store when it
    // was missing or not root's), or the store itself.
    const char *source = tasks_file();
    if (task == nullptr && source == nullptr) return 0;

    // The scratch copy of one write, removed unless it was moved into place.
    velm::TempFile scratch(VELM_SCHED_TASK_SCRATCH_TEMPLATE);
    if (!scratch || fchmod(scratch.fd(), 0644) != 0 || !scratch.close()) {
        VLIBC_ERR_SET(VELMERR_OPEN);
        VELM_LOG(LOG_ERR, "VLIBCFileTouch [%s] failed. " VELM_ERR_FMT, VELM_SCHED_TASK_SCRATCH_TEMPLATE, VELM_ERR_ARGS);
        return -1;
    }
    if (source != nullptr && !copy(source, scratch.path().c_str())) return -1;

    if (task != nullptr) {
        // A new task never takes the place of one stored under its id.
        if (must_be_new && section_stored(scratch.path().c_str(), section)) {
            VLIBC_ERR_SET(VELMERR_EXISTS);
            VELM_LOG(LOG_ERR, "Task [%s] is already stored, not replaced. " VELM_ERR_FMT, section, VELM_ERR_ARGS);
            return -1;
        }
        if (!write_section(scratch.path().c_str(), section, task)) return -1;
    } else {
        const int removed = VLIBCFileRemoveSection(scratch.path().c_str(), section);
        if (removed < 0) {
            VELM_LOG(LOG_ERR, "VLIBCFileRemoveSection [%s] from [%s] failed." VELM_ERR_FMT, section, scratch.path().c_str(),
                     VELM_ERR_ARGS);
            return -1;
        }
        if (removed == 0) return 0;
    }
    const std::string scratch_name = scratch.path();
    velm::UniqueFile content(std::fopen(scratch_name.c_str(), "re"));
    // The working copy lies in a shared directory: the finished scratch file
    // (ours, made by mkstemp) is renamed over it, so that a link or a file
    // someone else planted there is replaced, never written through (a
    // folder is moved aside). It goes first: when it cannot be put in
    // place, the store is still untouched.
    if (!content || !velm::place_root_file(scratch, kWorking)) {
        VLIBC_ERR_SET(VELMERR_RENAME);
        VELM_LOG(LOG_ERR, "Copy sched conf failed. [%s] -> [%s] " VELM_ERR_FMT, scratch_name.c_str(), kWorking,
                 VELM_ERR_ARGS);
        return -1;
    }
    if (!install_store(content.get(), scratch_name)) {
        // The store stays as it was; so does what is read from now on.
        if (!rebuild_working_copy() && unlink(kWorking) != 0)
            VELM_LOG(LOG_ERR, "Failed to remove [%s], errno=%m", kWorking);
        return -1;
    }
    return 1;
}

}  // namespace velm::scheduler

extern "C" int velmschedule_conf_set(long id, const VELM_SCHED_TASK *pTask) {
    return velm::scheduler::store_task(id, pTask, false);
}
