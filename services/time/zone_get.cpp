/*
 * Reads the stored time-zone name under a shared lock and reports the size it needs. A null buffer
 * with size 0 asks for the size alone, so a caller can ask, allocate and call again.
 */
#include <cstring>

#include "common/diag.h"
#include "services/time/internal.h"
#include "velm/core/file.h"
#include "velm/core/lock.h"
#include "velm/services/time.h"

VELM_SOURCE_NAME("zone_get");

using namespace velm::timezone;

namespace {

int read_zone(char *szBuf, int cbBuf, int *pcbNeeded) {
    char zone[kZoneNameMax + 1] = "";
    int found = VLIBCFileGetKeyValue(kSettingsFile, kZoneKey, zone, sizeof zone, 0);
    if (found <= 0) {
        // A stored name too long to be a zone is damage, not a size the
        // caller could allocate for.
        if (found == 0) VLIBC_ERR_SET(VELMERR_NOT_FOUND);
        else if (VLIBCErrGet() == VELMERR_BUFFER_SMALL) VLIBC_ERR_SET(VELMERR_FORMAT);
        return -1;
    }
    *pcbNeeded = found;
    if (!szBuf && cbBuf == 0) return 0;
    // The needed size is already stored at this point, so a caller that gets this error can retry
    // with a larger buffer.
    if (cbBuf < found) return VLIBC_FAIL(VELMERR_BUFFER_SMALL);
    std::memcpy(szBuf, zone, static_cast<size_t>(found));
    return 0;
}

}  // namespace

extern "C" int VELMZoneGet(char *szBuf, int cbBuf, int *pcbNeeded) {
    if (!pcbNeeded || (!szBuf && cbBuf != 0)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    if (VLIBCFileLock(VLIBC_LOCK_VELMINFO | VLIBC_LOCK_MODE_SHARED | VLIBC_LOCK_MODE_NONBLOCK, 5) != 0) {
        return VLIBC_FAIL(VELMERR_LOCK);
    }
    int result = read_zone(szBuf, cbBuf, pcbNeeded);
    // The unlock runs whatever read_zone returned, and its failure replaces even a successful
    // result.
    if (VLIBCFileUnlock(VLIBC_LOCK_VELMINFO) != 0) return VLIBC_FAIL(VELMERR_UNLOCK);
    return result;
}
