/*
 * Checks a null-terminated list of database file names and stops at the first one that stat cannot
 * reach or that is too short. The result is 1 for a good list, including an empty one, and 0
 * otherwise.
 */
#include <sys/stat.h>

#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("user_db_health_check");

namespace {
// A database file shorter than its header and root pages is damaged.
constexpr off_t kMinimumSize = 8192;
}

int VELMUserDbHealthCheck(const char *const *rgszDbFileName) {
    VLIBC_ARG_NONNULL(rgszDbFileName, 0);
    for (int i = 0; rgszDbFileName[i] != nullptr; ++i) {
        struct stat st {};
        if (stat(rgszDbFileName[i], &st) != 0) {
            VELM_LOG(LOG_ERR, "stat(%s) failed (errno=%m)", rgszDbFileName[i]);
            VLIBC_ERR_SET(VELMERR_STAT);
            return 0;
        }
        // A file of exactly 8192 bytes passes; one of 8191 fails the whole list.
        if (st.st_size < kMinimumSize) {
            VELM_LOG(LOG_ERR, "Wrong size of %s (%lld)", rgszDbFileName[i], static_cast<long long>(st.st_size));
            return 0;
        }
    }
    return 1;
}
