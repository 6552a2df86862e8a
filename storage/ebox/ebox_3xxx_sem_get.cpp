#include "common/diag.h"
#include "common/root_ipc.h"
#include "velm/storage/ebox.h"

VELM_SOURCE_NAME("ebox_3xxx_sem_get");

// One semaphore per host, shared by every process that drives it. Only root
// drives the enclosures; the key is known to everyone, so a set another user
// made first (and could hold at 0 for as long as they like) is refused.
int VELMEBox3xxxSemGet(EBOX_HANDLE *pHandle, int *pSemId) {
    if (!pHandle || !pSemId) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    const key_t key = static_cast<key_t>(pHandle->hostNum + 0x10953726U);
    const int id = velm::root_semaphore(key, 1);
    if (id < 0) {
        if (errno == EACCES) {
            VELM_LOG(LOG_ERR, "semaphore of host %u is not root's alone, refused", pHandle->hostNum);
            VLIBC_ERR_SET(VELMERR_ACCESS);
        }
        return 0;
    }
    *pSemId = id;
    pHandle->semId = id;
    return 1;
}
