#include "common/diag.h"
#include "velm/storage/ebox.h"

VELM_SOURCE_NAME("ebox_gpio_info_set");

int VELMEBoxGpioInfoSet(int, EBOX_HANDLE *pHandle, unsigned int value, int bLock) {
    if (!pHandle) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    if (bLock && pHandle->Wait && !pHandle->Wait(pHandle)) {
        VELM_LOG(LOG_ERR, "Wait fail");
        return 0;
    }
    int ret = 1;
    if (!pHandle->WriteGpio || pHandle->WriteGpio(pHandle, value) != 1) {
        VELM_LOG(LOG_ERR, "Write GPIO fail");
        ret = 0;
    }
    if (bLock && pHandle->Signal && !pHandle->Signal(pHandle)) VELM_LOG(LOG_ERR, "Signal fail");
    return ret;
}
