/*
 * Prepares the handle that stands for a whole unit, using the information file of the host given.
 * Its slots forward to member handles, and an empty first member is allocated for the caller to
 * fill.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/diag.h"
#include "storage/ebox/internal.h"

VELM_SOURCE_NAME("ebox_unit_handle_get");

using namespace velm::storage::ebox;

int VELMEBoxUnitHandleGet(const char *szSysDir, EBOX_HANDLE *pHandle, unsigned int hostNum) {
    if (!szSysDir || !pHandle) return 0;
    std::memset(pHandle, 0, sizeof *pHandle);
    pHandle->semId = -1;
    std::snprintf(pHandle->szInfoPath, sizeof pHandle->szInfoPath, "%svelm_pm_info", szSysDir);
    const std::string device_id = info_key(pHandle, "deviceid");
    // An unknown or missing device id leaves a zeroed handle with no slots.
    if (!VELMEBoxIs3xxxChip(device_id.c_str()) && !VELMEBoxIs9705Chip(device_id.c_str())) {
        std::memset(pHandle, 0, sizeof *pHandle);
        return 0;
    }
    fill_unit_slots(pHandle);
    pHandle->hostNum = hostNum;
    std::snprintf(pHandle->szGpioPath, sizeof pHandle->szGpioPath, "%svelm_pm_gpio", szSysDir);
    int sem_id = -1;
    if (!VELMEBox3xxxSemGet(pHandle, &sem_id)) VELM_LOG(LOG_ERR, "init public member Semid fail\n");
    // The member must be overwritten with a real host handle before the forwarding slots can reach
    // hardware; VELMEBoxHandleFree releases it.
    pHandle->pNext = static_cast<EBOX_HANDLE *>(std::calloc(1, sizeof(EBOX_HANDLE)));
    return pHandle->pNext ? 1 : 0;
}
