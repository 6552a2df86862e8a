/*
 * Finds the running md arrays by listing /sys/block, turning each name into its /dev path and
 * asking VELMRaidIsDetected about it. Running arrays are appended to a list that the caller must
 * have created; paths pushed before a failure stay in it. keep_unknown chooses what happens to an
 * array that cannot be asked: listed anyway, or the whole call fails, as it does for
 * VELMRaidPathEnum.
 */
#include <glob.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/diag.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_path_enum");

namespace velm::storage {

int raid_path_enum(VLIBCSzList **ppList, bool keep_unknown) {
    if (ppList == nullptr || *ppList == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    static constexpr const char kPattern[] = "/sys/block/md*";
    glob_t found{};
    int rc = glob(kPattern, 0, nullptr, &found);
    // No md entry at all is a success that leaves the list as it was.
    if (rc == GLOB_NOMATCH) return 0;
    if (rc != 0) {
        VELM_LOG(LOG_DEBUG, "failed to glob '%s', errno=%m", kPattern);
        VLIBC_ERR_SET(VELMERR_UNKNOWN);
        globfree(&found);
        return -1;
    }
    int result = 0;
    for (size_t i = 0; i < found.gl_pathc; ++i) {
        int md = -1, end = 0;
        const char *entry = found.gl_pathv[i];
        // %n stores where the number ended, so md12 passes while md0p1, with text after the
        // number, is skipped.
        if (sscanf(entry, "/sys/block/md%d%n", &md, &end) != 1 || entry[end] != '\0' || md < 0) {
            VELM_LOG(LOG_DEBUG, "Failed to parse raid path %s, errno=%m", entry);
            continue;
        }
        char path[32];
        snprintf(path, sizeof path, "/dev/md%d", md);
        // An array whose status cannot be asked is not "not running": a
        // listing without it would let its space vanish from the map. Only
        // an entry without a device node is left out.
        if (access(path, F_OK) != 0 && errno == ENOENT) continue;
        const int running = VELMRaidIsDetected(path);
        if (running < 0) {
            VELM_LOG(LOG_ERR, "Failed to ask whether %s runs, errno=0X%X", path, VLIBCErrGet());
            if (!keep_unknown) {
                result = -1;
                // Leaves the loop instead of returning, so that globfree below still runs.
                break;
            }
        }
        // A negative result gets here only with keep_unknown and goes on to be pushed like a
        // running array.
        if (running == 0) continue;
        if (VLIBCSzListPush(ppList, path) < 0) {
            result = -1;
            break;
        }
    }
    globfree(&found);
    return result;
}

}  // namespace velm::storage

extern "C" int VELMRaidPathEnum(VLIBCSzList **ppList) { return velm::storage::raid_path_enum(ppList, false); }
