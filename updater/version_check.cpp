/*
 * Decides whether an installed version may be updated to a given patch, working only on structures
 * the caller has already filled. The checks run in a fixed order and the first failure sets the
 * error code: major numbers, then the minimum installed version, then the build numbers. Passing
 * them all writes one line to the update log and returns 0. With a null argument it returns -1 and
 * leaves the error code untouched.
 */
#include <cstdio>

#include "common/diag.h"
#include "updater/internal.h"
#include "velm/updater/status.h"
#include "velm/updater/version.h"
#include "velm/updater/result.h"

VELM_SOURCE_NAME("updater");

namespace {

// Oldest installed versions (major * 100 + minor) that a direct update
// accepts, with what the user is told to install first.
struct MinimumVersion {
    int at_most;
    const char *message;
};
constexpr MinimumVersion kTooOld[] = {
    {200, "Please upgrade to QRV 2.2 first."},
    {402, "Please upgrade to QRV 4.3 first."},
};

}  // namespace

extern "C" int UPDTCheckVersion(const UPDT_SYS_VERSION *pSys, const UPDT_PATCH_VERSION *pPatch,
                                int isNetworkInstall, int allowEqual, int *pErr) {
    if (!pSys || !pPatch || !pErr) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    // Both sides need a major of at least 2, even for a network install, which skips only the
    // table of minimum versions below.
    if (pSys->major <= 1 || pPatch->major <= 1) {
        VELM_LOG(LOG_ERR, "orgMajorVersion=%d, patch version: %d", pSys->major, pPatch->major);
        *pErr = UPDT_ERR_MAJOR_TOO_OLD;
        return -1;
    }
    if (!isNetworkInstall) {
        // Version 4.2 becomes 402 and is refused by the second limit, while 4.3 becomes 403 and
        // passes. The remainder keeps a large minor from spilling into the major.
        const int installed = pSys->major * 100 + pSys->minor % 100;
        // The limits must stay in ascending order because the first match wins: 200 is under both,
        // and must get the 2.2 message.
        for (const auto &limit : kTooOld) {
            if (installed <= limit.at_most) {
                VELM_LOG(LOG_ERR, "orgVODVersion=%d", installed);
                (void)velm::updater::set_extra_message(limit.message);  // a note beside the failure returned
                *pErr = UPDT_ERR_INSTALLED_TOO_OLD;
                return -1;
            }
        }
    }
    VELM_LOG(LOG_ERR, "orgBuildNumber = %d, newBuildNumber=%d", pSys->buildnumber, pPatch->buildnumber);
    // Only build numbers decide what is newer; major and minor are not compared between the two
    // sides. allowEqual lets the same build be installed again.
    const bool newer = allowEqual ? pPatch->buildnumber >= pSys->buildnumber
                                  : pPatch->buildnumber > pSys->buildnumber;
    if (!newer) {
        *pErr = UPDT_ERR_NOT_NEWER;
        return -1;
    }
    char line[128];
    snprintf(line, sizeof(line), "Upgrade from version %d.%d.%d.%d to version %d.%d.%d.%d", pSys->major,
             pSys->minor, pSys->buildphase, pSys->buildnumber, pPatch->major, pPatch->minor, pPatch->buildphase,
             pPatch->buildnumber);
    UPDTWriteLog(line);
    *pErr = UPDT_OK;
    return 0;
}
