/*
 * Erases a whole MTD partition with one MEMERASE request.
 */
#include <mtd/mtd-user.h>
#include <syslog.h>

#include <cerrno>

#include "updater/flash_internal.h"

extern "C" int VELMMTDErasePartition(const char *szDevice) {
    if (!szDevice) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    const int result = velm::updater::flash::whole_partition_request(__func__, szDevice, MEMERASE);
    // Only -2 is logged, since -1 was logged by the helper; the caller sees -1 for both.
    if (result == -2) syslog(LOG_ERR, "Could not erase MTD device: %s, errno = %d\n", szDevice, errno);
    return result < 0 ? -1 : 0;
}
