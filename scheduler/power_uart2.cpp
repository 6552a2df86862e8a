/*
 * Puts a serial line into raw-style 9600 baud, 8 data bits, no parity, one stop bit, and reads
 * from the defaults file whether the model supports it.
 */
#include <termios.h>

#include <cstring>

#include "common/diag.h"
#include "platform/serial_line.h"
#include "scheduler/power_internal.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("power_uart2");

int VELMUart2LineSetup(int fd) {
    if (fd < 0) return -1;
    struct termios settings{};
    // After a failed read the setup starts from zeroed settings, not from a partly filled struct.
    if (velm::platform::serial_line_get(fd, &settings) != 0) settings = termios{};
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    // CSIZE masks all the size bits, so it has to be cleared before CS8 is set.
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | CRTSCTS);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    settings.c_lflag = 0;
    return velm::platform::serial_line_apply(fd, settings) == 0 ? 0 : -1;
}

int VELMUart2IsSupported(void) {
    // The model does not change while the process runs.
    static const int kSupported = [] {
        char value[512];
        return VLIBCFileGetKeyValue(velm::scheduler::power::kDefaultsFile, "supportuart2", value, sizeof value, 0) > 0 &&
               strcmp(value, "yes") == 0;
    }();
    return kSupported;
}
