/*
 * Asks the velmbios device whether expansion units are supported. Only a yes is remembered, so
 * after a no or a failed open the next call asks again.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>

#include "platform/platform.h"
#include "platform/velmbios.h"
#include "velm/storage/ebox.h"

namespace {
bool gSupported = false;  // a positive answer holds for the process
}

int VELMEBoxIsSupported(void) {
    if (gSupported) return 1;
    const int fd = VELMBiosDevOpen();
    if (fd < 0) return 0;
    int32_t value = 0;
    const int rc = velm::platform::device_request(fd, velm::platform::velmbios::kEunitSupport, &value);
    close(fd);
    // The request must succeed, and the values 0 and 3 both mean no.
    gSupported = rc == 0 && value != 0 && value != 3;
    return gSupported ? 1 : 0;
}
