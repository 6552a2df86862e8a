/*
 * Locks or unlocks a whole MTD partition with a single request.
 */
#include <mtd/mtd-user.h>
#include <syslog.h>

#include <cerrno>

#include "updater/flash_internal.h"

extern "C" int VELMMTDILock(const char *szDevice, int bLock) {
    if (!szDevice) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    // Only 1 locks: any other value unlocks.
    const int result =
        velm::updater::flash::whole_partition_request(__func__, szDevice, bLock == 1 ? MEMLOCK : MEMUNLOCK);
    // The other failure, -1, has already been logged by the helper.
    if (result == -2) syslog(LOG_ERR, "Could not lock/unlock MTD device: %s, errno = %d\n", szDevice, errno);
    return result < 0 ? -1 : 0;
}

// Failures logged through this path carry the name VELMMTDILock, where __func__ is evaluated.
extern "C" int VELMMTDUnlock(const char *szDevice) { return VELMMTDILock(szDevice, 0); }
