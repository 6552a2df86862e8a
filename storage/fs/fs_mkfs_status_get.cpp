#include <cerrno>
#include <cstdio>

#include "common/diag.h"
#include "velm/storage/fs.h"

VELM_SOURCE_NAME("fs_mkfs_status_get");

int VELMFSMkfsStatusGet(const char *szDev, uint64_t *pDone, uint64_t *pTotal) {
    if (!szDev || !pDone || !pTotal) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    char name[256], path[320];
    VELMFSDevNameGet(szDev, name, sizeof name);
    std::snprintf(path, sizeof path, "/tmp/mkfs.progress.%s", name);
    FILE *f = std::fopen(path, "re");
    if (!f) {
        VLIBC_ERR_SET(errno == ENOENT ? VELMERR_NOT_EXIST : VELMERR_OPEN);
        VELM_LOG(LOG_DEBUG, "Failed to open file: %s , errno : %m", path);
        return -1;
    }
    char line[128] = {};
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    unsigned int done = 0, total = 0;
    if (!got || std::sscanf(line, "%u/%u", &done, &total) != 2) {
        VLIBC_ERR_SET(VELMERR_OPERATION);
        VELM_LOG(LOG_ERR, "Failed to sscanf '%s' from file: %s , errno : %m", line, path);
        return -1;
    }
    *pDone = done;
    *pTotal = total;
    return 0;
}
