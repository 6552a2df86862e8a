#include <sys/ipc.h>
#include <sys/sem.h>

#include <cerrno>

#include "common/diag.h"
#include "velm/storage/ebox.h"

VELM_SOURCE_NAME("ebox_3xxx_sem_get");

// One semaphore per host, shared by every process that drives it. Only root
// drives the enclosures, so no other user may hold (and block) the lock.
int VELMEBox3xxxSemGet(EBOX_HANDLE *pHandle, int *pSemId) {
    if (!pHandle || !pSemId) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    const key_t key = static_cast<key_t>(pHandle->hostNum + 0x10953726U);
    int id = semget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
    if (id >= 0) {
        if (semctl(id, 0, SETVAL, 1) != 0) return 0;
    } else if (errno == EEXIST) {
        id = semget(key, 1, 0600);
    }
    if (id < 0) return 0;
    *pSemId = id;
    pHandle->semId = id;
    return 1;
}
