/*
 * Refreshes the scheduler commands of backup kinds 0 to 3 by passing each table entry's file,
 * program and format to UpdateBackupSchedSetting.
 */
#include <syslog.h>

#include "common/diag.h"
#include "sched_step_helpers.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

using velm::migration::kBackupKind;

namespace {

bool update(int kind) {
    return UpdateBackupSchedSetting(kBackupKind[kind].conf, kBackupKind[kind].program, kBackupKind[kind].format) == 0;
}

}  // namespace

// The backup tasks run their programs with the current arguments.
extern "C" int UpdateBackupSchedCmd(void) {
    // The kinds are independent: a failure is logged, the next kind still runs, and the step
    // returns 0 either way.
    if (!update(0)) VELM_LOG(LOG_ERR, "UpdateBackupSchedSetting() failed, local backup.");
    if (!update(1)) VELM_LOG(LOG_ERR, "UpdateBackupSchedSetting() failed, network backup.");
    if (!update(2)) VELM_LOG(LOG_ERR, "UpdateBackupSchedSetting() failed, s3 backup");
    if (!update(3)) VELM_LOG(LOG_ERR, "UpdateBackupSchedSetting() failed, lun backup");
    return 0;
}
