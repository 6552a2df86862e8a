#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/diag.h"
#include "common/rewrite.h"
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

}  // namespace

extern "C" int velmschedule_conf_set(long id, const VELM_SCHED_TASK *pTask) {
    char section[32];
    snprintf(section, sizeof(section), "%ld", id);
    const bool have_working = velm::scheduler::working_copy_ready();
    if (pTask == nullptr && !have_working) return 0;

    // The scratch copy of one write, removed unless it was moved into place.
    velm::TempFile scratch(VELM_SCHED_TASK_SCRATCH_TEMPLATE);
    if (!scratch || fchmod(scratch.fd(), 0644) != 0 || !scratch.close()) {
        VLIBC_ERR_SET(VELMERR_OPEN);
        VELM_LOG(LOG_ERR, "VLIBCFileTouch [%s] failed. " VELM_ERR_FMT, VELM_SCHED_TASK_SCRATCH_TEMPLATE, VELM_ERR_ARGS);
        return -1;
    }
    // Without a working copy, start from the store so that a write never
    // replaces the store by a file holding only this task.
    const char *source = have_working ? kWorking : (velm::scheduler::is_plain_file(kStore) ? kStore : nullptr);
    if (source != nullptr && !copy(source, scratch.path().c_str())) return -1;

    if (pTask != nullptr) {
        if (!write_section(scratch.path().c_str(), section, pTask)) return -1;
    } else {
        const int removed = VLIBCFileRemoveSection(scratch.path().c_str(), section);
        if (removed < 0) {
            VELM_LOG(LOG_ERR, "VLIBCFileRemoveSection [%s] from [%s] failed." VELM_ERR_FMT, section, scratch.path().c_str(),
                     VELM_ERR_ARGS);
            return -1;
        }
        if (removed == 0) return 0;
    }
    chmod(scratch.path().c_str(), 0644);
    if (!copy(scratch.path().c_str(), kStore)) return -1;
    // The working copy lies in a shared directory: the finished scratch file
    // (ours, made by mkstemp) is renamed over it, so that a link or a file
    // someone else planted there is replaced, never written through.
    if (!scratch.rename_to(kWorking)) {
        VLIBC_ERR_SET(VELMERR_RENAME);
        VELM_LOG(LOG_ERR, "Copy sched conf failed. [%s] -> [%s] " VELM_ERR_FMT, scratch.path().c_str(), kWorking,
                 VELM_ERR_ARGS);
        return -1;
    }
    return 1;
}
