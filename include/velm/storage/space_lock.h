/* Space locks: named System V semaphores that serialise space, volume-group
 * and iSCSI changes across processes. */
#ifndef VELM_STORAGE_SPACE_LOCK_H
#define VELM_STORAGE_SPACE_LOCK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Lock bits, one lock per call. */
typedef enum {
    action_batch = 0x1,
    action_lvm_vg = 0x2,
    action_iscsi_progress = 0x4,
    action_iscsi_lun_conf = 0x8,
    action_iscsi_trg_conf = 0x10,
    action_iscsi_mapping_conf = 0x20,
    action_iscsi_acl_conf = 0x40,
    action_service = 0x80,
    action_lunbkpfile_conf = 0x100,
    action_iscsi_family_conf = 0x200,
    action_iscsi_snapshot_progress = 0x400,
} SPACE_LOCK_TYPE;

typedef struct {
    uint32_t lockBit;
    const char *szLockFile;
} SPACE_LOCK_FILE;

/* The lock table, ended by the row {0, NULL}. */
extern const SPACE_LOCK_FILE gSpaceLockFileTable[];

/* Takes a lock (timeout in seconds, -1 without limit, 0 one try); the
 * semaphore id for VELMSpaceUnlock, or -1. */
int VELMSpaceLock(uint32_t lockBit, int timeout);
/* 0, or non-zero (VELMERR_BAD_PARAMETERS for a negative id). */
int VELMSpaceUnlock(int semId);
/* The lock file of the row whose bit is lockBit, or NULL. */
const char *VELMSpaceLockFileGet(uint32_t lockBit);

#ifdef __cplusplus
}
#endif

#endif
