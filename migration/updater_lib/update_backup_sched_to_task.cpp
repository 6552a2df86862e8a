/*
 * Creates scheduler tasks for the sections of the four backup configuration files. For each
 * section, convert_file builds the backup command and hands it to CreateBackupSchedTask, which
 * uses it to find the crontab line to replace. The kind is fixed per file, except for LUN backups,
 * where each task's own settings decide it.
 */
#include <syslog.h>

#include <cstring>

#include "common/diag.h"
#include "sched_step_helpers.h"
#include "velm/core/file.h"
#include "velm/core/strlist.h"
#include "velm/migration.h"
#include "velm/services/iscsi.h"

VELM_SOURCE_NAME("updater_lib");

using namespace velm::migration;

namespace {

// Converts every section of one file; kind -1 picks the LUN kind per task.
int convert_file(const char *file, int kind) {
    VLIBCSzList *list = VLIBCSzListAlloc(1024);
    if (!list) {
        VELM_LOG(LOG_ERR, "Out of memory.");
        return -1;
    }
    // The section names are collected before the loop, because CreateBackupSchedTask writes to the
    // same file while the loop runs.
    VLIBCFileEnumSection(file, &list);
    for (int i = 0; i < list->nItem; ++i) {
        const char *section = VLIBCSzListGet(list, i);
        int task_kind = kind;
        if (kind < 0) {
            VELM_LUNBKP_TASK lun{};
            if (VELMIscsiLunbkpTaskconfigGet(section, &lun) < 0) {
                VELM_LOG(LOG_ERR, "Failed to get task config, task = %s", section);
                continue;
            }
            // Either a server name or an address marks a network target (kind 4); with both empty
            // the target is local (kind 3).
            task_kind = lun.szBkpServer[0] || lun.szBkpIp[0] ? 4 : 3;
        }
        CreateBackupSchedTask(backup_command(kBackupKind[task_kind], section).c_str(), file, section, task_kind);
    }
    VLIBCSzListFree(list);
    return 0;
}

}  // namespace

// Crontab lines of the backup programs become scheduler tasks.
extern "C" int UpdateBackupSchedToTask(void) {
    int ret = 0;
    // Each file is tried even when an earlier one failed; ret remembers the failure.
    if (convert_file(kLocalBkpConf, 0) < 0) ret = -1;
    if (convert_file(kNetBkpConf, 1) < 0) ret = -1;
    if (convert_file(kS3BkpConf, 2) < 0) ret = -1;
    if (convert_file(kLunBkpConf, -1) < 0) ret = -1;
    return ret;
}
