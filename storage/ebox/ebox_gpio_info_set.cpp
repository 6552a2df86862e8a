/*
 * Writes one output word through the handle's WriteGpio slot, holding the host lock only around
 * that call when asked.
 */
#include "common/diag.h"
#include "storage/ebox/internal.h"

VELM_SOURCE_NAME("ebox_gpio_info_set");

using velm::storage::ebox::lock;
using velm::storage::ebox::unlock;

// One output-word write, under the host lock when `bLock`.
int VELMEBoxGpioInfoSet(int, EBOX_HANDLE *pHandle, unsigned int value, int bLock) {
    if (!pHandle) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    if (bLock && !lock(pHandle, false)) return 0;
    int ret = 1;
    // An empty slot and an answer other than 1 both count as failure, yet control still reaches
    // the unlock below.
    if (!pHandle->WriteGpio || pHandle->WriteGpio(pHandle, value) != 1) {
        VELM_LOG(LOG_ERR, "Write GPIO fail");
        ret = 0;
    }
    if (bLock) unlock(pHandle, false);
    return ret;
}
