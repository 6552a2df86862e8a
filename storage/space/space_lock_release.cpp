/*
 * Gives back a space lock by raising the semaphore whose id VELMSpaceLock returned.
 */
#include <sys/sem.h>

#include "common/diag.h"
#include "velm/storage/space_lock.h"

VELM_SOURCE_NAME("space_unlock");

extern "C" int VELMSpaceUnlock(int semId) {
    if (semId < 0) return VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
    // The undo flag cancels the adjustment recorded by the take; without it the end of the process
    // would raise the semaphore a second time.
    sembuf give{0, 1, SEM_UNDO};
    if (semop(semId, &give, 1) != 0) {
        VELM_LOG(LOG_ERR, "semop fail semid %d errno = %m\n", semId);
        return -1;
    }
    return 0;
}
