/*
 * Loads one LUN backup task from the shared task file into the caller's struct. The section named
 * after the task is read into a hash under an exclusive lock, then its values are copied or
 * converted field by field. The result is positive when the task was found, 0 when the file or
 * section has nothing for it, and -1 on failure.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/owners.h"
#include "common/diag.h"
#include "common/named_lock.h"
#include "velm/core/file.h"
#include "velm/core/lock.h"
#include "velm/core/strhash.h"
#include "velm/services/iscsi.h"

VELM_SOURCE_NAME("iscsi_lunbkp_taskconfig_get");

namespace {

constexpr unsigned kLock = VLIBC_LOCK_LUNBKPTASK | VLIBC_LOCK_MODE_EXCLUSIVE | VLIBC_LOCK_MODE_NONBLOCK;
constexpr int kLockTimeout = 300;

// N is deduced from the array, so a long value is cut to N - 1 characters and still terminated. A
// null value leaves the field as it was.
template <size_t N>
void copy_text(char (&field)[N], const char *value) {
    if (value) std::snprintf(field, N, "%s", value);
}

int dest_type(const char *value) {
    if (!value) return VELM_LUNBKP_DEST_UNKNOWN;
    if (std::strcmp(value, "network") == 0) return VELM_LUNBKP_DEST_NETWORK;
    if (std::strcmp(value, "internal") == 0) return VELM_LUNBKP_DEST_INTERNAL;
    if (std::strcmp(value, "external") == 0) return VELM_LUNBKP_DEST_EXTERNAL;
    return VELM_LUNBKP_DEST_UNKNOWN;
}

// Keys missing from the section keep whatever the caller had in the struct, except destType, which
// is always written and becomes unknown. Callers that need defaults must set them beforehand.
void fill(VELM_LUNBKP_TASK *pTask, const VLIBCSzHash *pHash) {
    auto get = [pHash](const char *key) { return VLIBCSzHashGetValue(pHash, key); };
    copy_text(pTask->szLunName, get("lunname"));
    copy_text(pTask->szFullPath, get("full_path"));
    copy_text(pTask->szBackupUser, get("backup_user"));
    copy_text(pTask->szLastBkpTime, get("last_bkp_time"));
    copy_text(pTask->szBkpServer, get("bkp_server"));
    copy_text(pTask->szBkpIp, get("bkp_ip"));
    copy_text(pTask->szServerPasswd, get("server_passwd"));
    if (const char *v = get("last_bkp_result")) pTask->lastBkpResult = static_cast<int>(std::strtol(v, nullptr, 10));
    if (const char *v = get("stage")) pTask->stage = static_cast<int>(std::strtol(v, nullptr, 10));
    pTask->destType = dest_type(get("dest_type"));
    if (const char *v = get("lunsize")) pTask->lunSize = std::strtoll(v, nullptr, 10);
    if (const char *v = get("schedule_id")) pTask->scheduleId = std::strtol(v, nullptr, 10);
}

}  // namespace

extern "C" int VELMIscsiLunbkpTaskconfigGet(const char *szTask, VELM_LUNBKP_TASK *pTask) {
    if (!szTask || !pTask) {
        VELM_LOG(LOG_ERR, "bad parameter");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    // Checked before locking, so a system without tasks never waits for the lock. Other stat
    // errors go on and are left to the section read to report.
    struct stat st;
    if (stat(VELM_LUNBKP_TASK_CONF, &st) != 0 && errno == ENOENT) return 0;

    velm::NamedLock lock(kLock, kLockTimeout);
    if (!lock.held()) {
        VELM_LOG(LOG_ERR, "lock /usr/velm/etc/lunbkp/lunbkptask.conf fail");
        return -1;
    }
    velm::SzHashOwner hash(VLIBCSzHashAlloc(VLIBC_SZHASH_MIN_STR));
    if (!hash) {
        VELM_LOG(LOG_ERR, "out of memory");
        return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    }
    int n = VLIBCFileGetSection(VELM_LUNBKP_TASK_CONF, szTask, hash.addr());
    if (n < 0) {
        VELM_LOG(LOG_ERR, "Failed to get section '%s' of /usr/velm/etc/lunbkp/lunbkptask.conf, errno=0X%X", szTask,
                 VLIBCErrGet());
        return -1;
    }
    // An empty result leaves the struct untouched, so callers must test for a positive return
    // before using it.
    if (n > 0) fill(pTask, hash.get());
    return n;
}
