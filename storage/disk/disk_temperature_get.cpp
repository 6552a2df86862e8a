/*
 * Returns a disk's temperature, or a negative value when it can't be read. A disk that sysfs does
 * not show as running is refused before it is opened. Platform type 2 asks through SAS, the others
 * through the SMART values block.
 */
#include <fcntl.h>
#include <unistd.h>

#include "common/diag.h"
#include "common/owners.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("disk_temperature_get");

int VELMDiskTemperatureGet(const char *szDevPath) {
    if (!szDevPath || !VELMDiskStateIsRunning(szDevPath)) return -1;
    int temperature;
    if (VELMDiskPlatformTypeGet() == 2) {
        const velm::UniqueFd fd(open(szDevPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!fd) {
            VELM_LOG(LOG_ERR, "open %s failed.", szDevPath);
            return -1;
        }
        unsigned char reply[512] = {};
        const int rc = sas_command_interface(fd.get(), SMART_CMD_SAS_TEMPERATURE, reply);
        if (rc == -1) {
            VELM_LOG(LOG_ERR, "sas_command_interface get temp failed.");
            return -1;
        }
        temperature = reply[9];
    } else {
        SMART_VALUES values{};
        if (SmartDataRead(szDevPath, &values, nullptr) != 0) {
            VELM_LOG(LOG_ERR, "read value %s fail", szDevPath);
            return -1;
        }
        temperature = VELMSmartTemperature194Get(&values);
        // Attribute 190 is only a fallback for a negative result from 194.
        if (temperature < 0) temperature = VELMSmartTemperature190Get(&values);
    }
    // 200 is returned as is, 201 becomes 0, and negatives pass through.
    return temperature >= 201 ? 0 : temperature;
}
