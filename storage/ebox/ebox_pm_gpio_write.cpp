/*
 * Writes a value as hexadecimal text to the handle's GPIO file, so 255 goes out as "0xff".
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "velm/storage/ebox.h"

int VELMEBoxPmGpioWrite(EBOX_HANDLE *pHandle, unsigned int value) {
    if (!pHandle) return 0;
    const int fd = open(pHandle->szGpioPath, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[16];
    const int len = std::snprintf(text, sizeof text, "0x%x", value);
    const bool ok = write(fd, text, static_cast<size_t>(len)) == len;
    // close comes first in the test so that it runs even after a failed or short write.
    return close(fd) == 0 && ok ? 1 : 0;
}
