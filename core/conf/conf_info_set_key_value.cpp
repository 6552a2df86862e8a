/*
 * Changes one setting in "/etc/velminfo.conf" while holding the exclusive lock on that file.
 */
#include "common/diag.h"
#include "velm/core/conf.h"
#include "velm/core/file.h"
#include "velm/core/lock.h"

VELM_SOURCE_NAME("conf_info_set_key_value");

extern "C" int VLIBCConfInfoSetKeyValue(const char *szKey, const char *szValue) {
    if (!szKey || !szValue) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    if (VLIBCFileLock(VLIBC_LOCK_VELMINFO | VLIBC_LOCK_MODE_EXCLUSIVE | VLIBC_LOCK_MODE_NONBLOCK, 5) != 0)
        return -1;
    int written = VLIBCFileSetKeyValue("/etc/velminfo.conf", szKey, szValue, VLIBC_KEYVALUE_QUOTED_FORMAT);
    // Unlocked before either result is judged, so a failed write does not keep the lock.
    int released = VLIBCFileUnlock(VLIBC_LOCK_VELMINFO);
    return written == 1 && released == 0 ? 0 : -1;
}
