// The md driver's requests on an open array: array information, size, the
// maker's status and sync status. ENODEV means the array is not running.
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "common/diag.h"
#include "platform/platform.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_ioctl");

namespace {

// 0, or -1 with 0x0600 (not running, silent) or 0x8000 (logged).
int md_request(int fd, unsigned long request, void *arg, const char *what, int line) {
    // The callers' __LINE__ comes in as an argument, so the log and the error record point at the
    // request that failed and not at this helper.
    if (velm::platform::device_request(fd, request, arg) == 0) return 0;
    // Kept apart from other failures because callers act on it: VELMRaidIsDetected turns
    // VELMERR_NO_DEVICE into a plain 0 and any other error into -1.
    if (errno == ENODEV) {
        VLIBCErrSet(VELMERR_NO_DEVICE, kVelmSourceName, line);
        return -1;
    }
    syslog(LOG_DEBUG, "%s:%d Failed to ioctl for %s, errno=%m", kVelmSourceName, line, what);
    VLIBCErrSet(VELMERR_UNKNOWN, kVelmSourceName, line);
    return -1;
}

}  // namespace

extern "C" int VELMRaidIoctlInfo(int fd, RAID_ARRAY_INFO *pArray) {
    VLIBC_ARG_NONNULL(pArray, -1);
    return md_request(fd, GET_ARRAY_INFO, pArray, "raid status", __LINE__);
}

extern "C" int VELMRaidIoctlSize(int fd, uint64_t *pSize) {
    VLIBC_ARG_NONNULL(pSize, -1);
    return md_request(fd, BLKGETSIZE64, pSize, "raid status", __LINE__);
}

extern "C" int VELMRaidIoctlStatus(int fd, int *pStatus) {
    VLIBC_ARG_NONNULL(pStatus, -1);
    // The driver's answer goes into a local first, so *pStatus is written just for the three known
    // values and keeps its old content on any failure.
    int raw = 0;
    if (md_request(fd, VELM_MD_GET_RAID_STATUS, &raw, "raid status", __LINE__) < 0) return -1;
    switch (raw) {
    case 0: *pStatus = RAID_STATUS_NORMAL; return 0;
    case 1: *pStatus = RAID_STATUS_DEGRADED; return 0;
    case 2: *pStatus = RAID_STATUS_CRASHED; return 0;
    default:
        VELM_LOG(LOG_DEBUG, "unknown raid status, status=%d", raw);
        return VLIBC_FAIL(VELMERR_UNKNOWN);
    }
}

extern "C" int VELMRaidRebuildStatusGet(int fd, RAID_SYNC_STATUS *pSync) {
    VLIBC_ARG_NONNULL(pSync, -1);
    // Cleared before the request, so the caller gets an all-zero struct both when the request
    // fails and when no sync is under way.
    memset(pSync, 0, sizeof *pSync);
    unsigned long long counts[3] = {0, 0, 0};
    if (md_request(fd, VELM_MD_GET_SYNC_STATUS, counts, "sync status", __LINE__) < 0) return -1;
    // The first count tells whether there is a sync at all; the other two are read only then. {1,
    // 0, 5000} becomes RAID_SYNC_PENDING with a total of 5000, {1, 1200, 5000} becomes
    // RAID_SYNC_RUNNING.
    if (counts[0] == 0) return 0;
    pSync->done = counts[1];
    pSync->total = counts[2];
    pSync->state = pSync->done != 0 ? RAID_SYNC_RUNNING : RAID_SYNC_PENDING;
    return 0;
}
