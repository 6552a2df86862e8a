/*
 * Fills a host handle from the velm_pm_info file in the host's sysfs directory. The deviceid key
 * picks the chip family, while EMID and Unique tell the family's fill whether the host is primary
 * and which model it is. Unless all three keys have values and the chip is known, the handle is
 * zeroed again and 0 returned.
 */
#include <cstdio>
#include <cstring>

#include "common/diag.h"
#include "storage/ebox/internal.h"

VELM_SOURCE_NAME("ebox_handle_get");

using namespace velm::storage::ebox;

int VELMEBoxHandleGet(const char *szSysDir, EBOX_HANDLE *pHandle, unsigned int hostNum) {
    if (!szSysDir || !pHandle || !VELMEBoxHostHasDeviceList(szSysDir)) return 0;
    std::memset(pHandle, 0, sizeof *pHandle);
    pHandle->semId = -1;
    // The info path must be set before the info_key calls, which read through it. szSysDir needs
    // its trailing slash, as nothing is put between the two parts.
    std::snprintf(pHandle->szInfoPath, sizeof pHandle->szInfoPath, "%svelm_pm_info", szSysDir);
    const std::string device_id = info_key(pHandle, "deviceid");
    const std::string emid = info_key(pHandle, "EMID");
    const std::string unique = info_key(pHandle, "Unique");
    if (device_id.empty() || emid.empty() || unique.empty()) {
        std::memset(pHandle, 0, sizeof *pHandle);
        return 0;
    }
    if (VELMEBoxIs3xxxChip(device_id.c_str())) {
        fill_3xxx(pHandle, emid == "0", unique);
    } else if (VELMEBoxIs9705Chip(device_id.c_str())) {
        fill_9705(pHandle, emid == "0", unique);
    } else {
        std::memset(pHandle, 0, sizeof *pHandle);
        return 0;
    }
    pHandle->hostNum = hostNum;
    std::snprintf(pHandle->szGpioPath, sizeof pHandle->szGpioPath, "%svelm_pm_gpio", szSysDir);
    int sem_id = -1;
    if (!VELMEBox3xxxSemGet(pHandle, &sem_id)) VELM_LOG(LOG_ERR, "init public member Semid fail\n");
    return 1;
}
