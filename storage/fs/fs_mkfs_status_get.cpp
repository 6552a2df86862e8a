#include <cerrno>
#include <cstdio>

#include "common/diag.h"
#include "common/root_files.h"
#include "velm/storage/fs.h"

VELM_SOURCE_NAME("fs_mkfs_status_get");

int VELMFSMkfsStatusGet(const char *szDev, uint64_t *pDone, uint64_t *pTotal) {
    if (!szDev || !pDone || !pTotal) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    char name[256], path[320];
    VELMFSDevNameGet(szDev, name, sizeof name);
    std::snprintf(path, sizeof path, "/tmp/mkfs.progress.%s", name);
    // Any user may create this name in /tmp first (or a link to a root
    // file): only root's own progress file is read.
    const velm::UniqueFile f = velm::open_root_input_stream(path);
    if (!f) {
        VLIBC_ERR_SET(errno == ENOENT ? VELMERR_NOT_EXIST : VELMERR_OPEN);
        VELM_LOG(LOG_DEBUG, "Failed to open file: %s , errno : %m", path);
        return -1;
    }
    char line[128] = {};
    const bool got = std::fgets(line, sizeof line, f.get()) != nullptr;
    unsigned int done = 0, total = 0;
    if (!got || std::sscanf(line, "%u/%u", &done, &total) != 2) {
        VLIBC_ERR_SET(VELMERR_OPERATION);
        // Never the text itself: it is not known to be a progress line.
        VELM_LOG(LOG_ERR, "Failed to sscanf from file: %s , errno : %m", path);
        return -1;
    }
    *pDone = done;
    *pTotal = total;
    return 0;
}
