/*
 * Opens each listed array in turn, reads its sync status and adds it to two running sums. One
 * array that cannot be opened or asked fails the whole call, and the outputs are written only
 * after the last one, so a failure leaves them untouched.
 */
#include <fcntl.h>

#include <cerrno>

#include "common/diag.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_rebuild_progress_caculate");

// Sums the sync progress of several arrays; a pending sync adds its total.
extern "C" int VELMRaidRebuildProgressCaculate(const VLIBCSzList *pPaths, uint64_t *pDone, uint64_t *pTotal) {
    if (pPaths == nullptr || pDone == nullptr || pTotal == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    uint64_t done = 0, total = 0;
    for (int i = 0; i < pPaths->nItem; ++i) {
        const char *path = VLIBCSzListGet(pPaths, i);
        velm::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) {
            VELM_LOG(LOG_ERR, "Failed to open %s, errno=%m", path);
            return VLIBC_FAIL(VELMERR_OPEN);
        }
        RAID_SYNC_STATUS sync{};
        if (VELMRaidRebuildStatusGet(fd.get(), &sync) < 0) {
            VELM_LOG(LOG_ERR, "Failed to get rebuilding status for %s, errno=0X%X", path, VLIBCErrGet());
            return -1;
        }
        // One array at 300 of 1000 and a pending one of 500 give 300 of 1500. Idle arrays add
        // nothing, so both sums are 0 when no array syncs; check the total before dividing.
        if (sync.state == RAID_SYNC_RUNNING) {
            done += sync.done;
            total += sync.total;
        } else if (sync.state == RAID_SYNC_PENDING) {
            total += sync.total;
        }
    }
    *pDone = done;
    *pTotal = total;
    return 0;
}
