/*
 * Turns a lock bit into a held semaphore: the bit gives the lock file, the file gives the
 * semaphore set, and lowering its one semaphore takes the lock, waiting while another holds it.
 * The id returned is what VELMSpaceUnlock needs to give it back.
 */
#include <sys/sem.h>

#include <cerrno>
#include <ctime>

#include "common/diag.h"
#include "storage/space/internal.h"
#include "velm/storage/space_lock.h"

VELM_SOURCE_NAME("space_lock");

using velm::storage::space::space_lock_semaphore;

// Takes one space lock. The undo flag gives the lock back when the holder
// ends without releasing it.
extern "C" int VELMSpaceLock(uint32_t lockBit, int timeout) {
    const char *lock_file = VELMSpaceLockFileGet(lockBit);
    if (lock_file == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    int id = space_lock_semaphore(lock_file);
    if (id < 0) return -1;
    sembuf take{0, -1, SEM_UNDO};
    if (timeout == -1) {
        if (semop(id, &take, 1) != 0) {
            VELM_LOG(LOG_ERR, "semop fail semid %X errno = %m\n", id);
            return -1;
        }
        return id;
    }
    // The timeout is in whole seconds; 0 does not wait at all.
    timespec limit{timeout, 0};
    if (semtimedop(id, &take, 1, &limit) != 0) {
        // This is how semtimedop reports that the time ran out, so the caller gets its own error
        // code and nothing is logged.
        if (errno == EAGAIN) {
            VLIBC_ERR_SET(VELMERR_TIMEOUT);
        } else {
            VELM_LOG(LOG_ERR, "semop fail semid %X errno = %m\n", id);
        }
        return -1;
    }
    return id;
}
