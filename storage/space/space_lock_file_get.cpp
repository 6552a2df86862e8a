/*
 * Finds the lock file of a space lock by walking a fixed table from the top. VELMSpaceLock derives
 * its semaphore from the path found here, and takes a null result for a bad parameter.
 */
#include "common/diag.h"
#include "velm/storage/space_lock.h"

VELM_SOURCE_NAME("space_lock_file_get");

// The null path in the last row, not its zero bit, ends the search, so new rows belong above it.
extern "C" const SPACE_LOCK_FILE gSpaceLockFileTable[] = {
    {action_batch, "/tmp/space/lock/action_batch.lock"},
    {action_service, "/tmp/space/lock/action_service.lock"},
    {action_lvm_vg, "/tmp/space/lock/action_lvm_vg.lock"},
    {action_iscsi_progress, "/tmp/space/lock/action_iscsi_progress.lock"},
    {action_iscsi_lun_conf, "/tmp/space/lock/action_iscsi_lun_conf.lock"},
    {action_iscsi_trg_conf, "/tmp/space/lock/action_iscsi_trg_conf.lock"},
    {action_iscsi_mapping_conf, "/tmp/space/lock/action_iscsi_mapping_conf.lock"},
    {action_iscsi_acl_conf, "/tmp/space/lock/action_iscsi_acl_conf.lock"},
    {action_lunbkpfile_conf, "/tmp/space/lock/action_lunbkpfile_conf.lock"},
    {action_iscsi_family_conf, "/tmp/space/lock/action_iscsi_family_conf.lock"},
    {action_iscsi_snapshot_progress, "/tmp/space/lock/action_iscsi_snapshot_progress.lock"},
    {0, nullptr},
};

extern "C" const char *VELMSpaceLockFileGet(uint32_t lockBit) {
    for (const SPACE_LOCK_FILE *row = gSpaceLockFileTable; row->szLockFile; ++row) {
        // Compared as a whole value, not bit by bit, so one call yields one file.
        if (row->lockBit == lockBit) return row->szLockFile;
    }
    return nullptr;
}
