/*
 * Gives the bytes an unprivileged user can still write on the file system holding a path; 0 means
 * full, a null path or a failed statfs.
 */
#include <sys/vfs.h>

#include "common/diag.h"
#include "velm/storage/fs.h"

VELM_SOURCE_NAME("get_fs_avail_size");

uint64_t VELMGetFSAvailSize(const char *szPath) {
    if (!szPath) {
        syslog(LOG_ERR, "%s(%d)bad parameter", __func__, __LINE__);
        return 0;
    }
    struct statfs st {};
    if (statfs(szPath, &st) != 0) return 0;
    return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_bsize);
}
