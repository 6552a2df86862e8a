/*
 * Reads a disk's model from sysfs after checking that the device node can be opened. The
 * descriptor is closed at once, since the text comes from /sys/block. A failure to open either
 * file leaves the caller's buffer as it was.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/diag.h"
#include "storage/disk/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("disk_lnx_disk_get_model");

using namespace velm::storage::disk;

int VELMDiskLnxDiskGetModel(const char *szDevPath, char *szBuf, int cbBuf) {
    if (!szDevPath || !szBuf || cbBuf <= 0) {
        VELM_LOG(LOG_ERR, "Bad parameters.");
        return -1;
    }
    const int fd = open(szDevPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        VELM_LOG(LOG_ERR, "Failed to open %s. %d (%s)", szDevPath, error, std::strerror(error));
        return -1;
    }
    close(fd);
    char path[256];
    std::snprintf(path, sizeof path, "/sys/block/%s/device/model", base_name(szDevPath).c_str());
    FILE *f = std::fopen(path, "re");
    if (!f) {
        VELM_LOG(LOG_ERR, "Failed to open %s", path);
        return -1;
    }
    std::memset(szBuf, 0, cbBuf);
    const bool got = std::fgets(szBuf, cbBuf, f) != nullptr;
    std::fclose(f);
    if (!got) {
        VELM_LOG(LOG_ERR, "Failed get disk model");
        return -1;
    }
    // Drops the newline sysfs adds; blanks before it stay. A model longer than the buffer is cut
    // to cbBuf - 1 characters.
    szBuf[std::strcspn(szBuf, "\n")] = '\0';
    return 0;
}
