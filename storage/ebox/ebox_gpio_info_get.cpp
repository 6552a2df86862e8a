/*
 * Reads one expansion-unit register through the handle's ReadGpio slot and returns 1 or 0. A
 * caller that already holds the host lock must pass 0 for bLock, since waiting for it twice would
 * block.
 */
#include "common/diag.h"
#include "storage/ebox/internal.h"

VELM_SOURCE_NAME("ebox_gpio_info_get");

using velm::storage::ebox::lock;
using velm::storage::ebox::unlock;

// One register read, under the host lock when `bLock`.
int VELMEBoxGpioInfoGet(int index, EBOX_HANDLE *pHandle, unsigned int *pValue, int bLock) {
    if (!pHandle || !pValue || index == 0) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    if (bLock && !lock(pHandle, false)) return 0;
    int ret = 1;
    if (!pHandle->ReadGpio || pHandle->ReadGpio(pHandle, index, pValue) != 1) {
        VELM_LOG(LOG_ERR, "Read GPIO fail");
        ret = 0;
    }
    if (bLock) unlock(pHandle, false);
    return ret;
}
