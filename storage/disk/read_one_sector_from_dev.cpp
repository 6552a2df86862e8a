/*
 * Reads one 512-byte sector of a device into the caller's buffer, which must hold all 512 bytes.
 * The device may be given as "sda" or "/dev/sda". It is opened for this one read and closed by the
 * UniqueFd on return.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/diag.h"
#include "common/owners.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("read_one_sector_from_dev");

int VELMReadOneSectorFromDev(const char *szDev, uint64_t sector, unsigned char *pBuf) {
    if (!szDev || !pBuf) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    char path[128];
    if (std::strncmp(szDev, "/dev/", 5) == 0)
        std::snprintf(path, sizeof path, "%s", szDev);
    else
        std::snprintf(path, sizeof path, "/dev/%s", szDev);
    const velm::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): failed to open device [%s] (errno = %d)", "VELMReadOneSectorFromDev", __LINE__, path,
               errno);
        return VLIBC_FAIL(VELMERR_OPEN);
    }
    int ret = 0;
    // Sectors are 512 bytes here whatever the disk's own block size, so sector 2 starts at byte
    // 1024.
    const off_t offset = static_cast<off_t>(sector * 512);
    // A newly opened descriptor already stands at 0, so sector 0 needs no seek.
    if (sector != 0 && lseek(fd.get(), offset, SEEK_SET) != offset) {
        syslog(LOG_ERR, "%s(%d): failed to seek device [%s] (errno = %d)", "VELMReadOneSectorFromDev", __LINE__, path,
               errno);
        ret = -1;
    } else if (read(fd.get(), pBuf, 512) != 512) {
        syslog(LOG_ERR, "%s(%d): failed to read device [%s] (errno = %d)", "VELMReadOneSectorFromDev", __LINE__, path,
               errno);
        VLIBC_ERR_SET(VELMERR_IO);
        ret = -1;
    }
    return ret;
}
