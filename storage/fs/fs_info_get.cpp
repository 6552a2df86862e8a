/*
 * Single-path form of FSInfoGetAll: 1 with a record, 0 with a null *ppInfo when nothing was
 * filled, or a negative value on failure.
 */
#include <cstdlib>

#include "common/diag.h"
#include "velm/storage/fs.h"

VELM_SOURCE_NAME("fs_info_get");

int FSInfoGet(const char *szPath, FS_INFO **ppInfo) {
    if (!szPath || !ppInfo) {
        VELM_LOG(LOG_ERR, "bad parameter");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    *ppInfo = nullptr;
    VLIBCSzList *paths = VLIBCSzListAlloc(512);
    if (!paths) return -1;
    FS_INFO **info = nullptr;
    int ret = -1;
    if (VLIBCSzListPush(&paths, szPath) >= 0) {
        ret = FSInfoGetAll(paths, &info);
        if (ret >= 0) {
            *ppInfo = info[0];
            // Only the pointer array is freed; the record now belongs to the caller.
            std::free(info);
        }
    }
    VLIBCSzListFree(paths);
    return ret;
}
