/*
 * Reads how far a running resize2fs has got from a progress file in /tmp named after the device.
 * It polls once a second and returns at the first usable value. It gives up only after five checks
 * in a row find no such process, so the call can block for as long as resize2fs runs without a
 * readable file.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/diag.h"
#include "common/root_files.h"
#include "platform/platform.h"
#include "velm/core/proc.h"
#include "velm/storage/fs.h"

VELM_SOURCE_NAME("fs_expand_progress");

int VELMFSExpandProgress(const char *szDev, float *pPercent) {
    if (!szDev || !pPercent) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    char name[256], path[320];
    VELMFSDevNameGet(szDev, name, sizeof name);
    std::snprintf(path, sizeof path, "/tmp/resize2fs.progress.%s", name);
    int misses = 0;
    while (misses < 5) {
        if (!VLIBCProcNameInPs("resize2fs")) {
            ++misses;
        } else {
            // Only root's own progress file counts; one another user made
            // in /tmp is as good as none.
            if (const velm::UniqueFile f = velm::open_root_input_stream(path)) {
                // Seven characters are enough for "100.00" and a line end.
                char line[8] = {};
                const bool got = std::fgets(line, sizeof line, f.get()) != nullptr;
                const float percent = got ? static_cast<float>(std::atof(line)) : -1.0f;
                if (got && percent >= 0) {
                    *pPercent = percent;
                    return 0;
                }
                if (got)
                    VELM_LOG(LOG_ERR, "percent is illegal after fget and atof, progress file %s, percent=%f, errno=%m",
                             path, static_cast<double>(percent));
            }
            misses = 0;  // resize2fs still runs: wait for a readable file
        }
        // No wait follows the fifth miss, so with no process at all the call ends after about four
        // seconds.
        if (misses < 5) velm::platform::sleep_seconds(1);
    }
    *pPercent = 0;
    return -1;
}
