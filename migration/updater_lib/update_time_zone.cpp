/*
 * Reads the configured zone and its daylight saving flag and sets both again, using a second,
 * larger buffer when the name does not fit the first.
 */
#include <string>
#include <vector>

#include "common/diag.h"
#include "velm/core/error.h"
#include "velm/migration.h"
#include "velm/services/time.h"

VELM_SOURCE_NAME("updater_lib");

// Applies the configured zone again, so that the zone files of the new
// firmware are the ones in use.
extern "C" int UpdateTimeZone(void) {
    char first[256];
    // Declared outside the branch that fills it, because zone may point into it until the end of
    // the function.
    std::vector<char> larger;
    const char *zone = first;
    int needed = 0;
    if (VELMZoneGet(first, sizeof first, &needed) != 0) {
        if (VLIBCErrGet() == VELMERR_NOT_FOUND) {
            VELM_LOG(LOG_INFO, "no time zone configured, nothing to apply again");
            return 0;
        }
        // Only a too small buffer is worth a retry. The check on needed also keeps a negative size
        // from turning into a huge size_t in the resize.
        if (VLIBCErrGet() != VELMERR_BUFFER_SMALL || needed <= 0) {
            VELM_LOG(LOG_ERR, "get timezone failed");
            return -1;
        }
        larger.resize(static_cast<size_t>(needed));
        if (VELMZoneGet(larger.data(), needed, &needed) != 0) {
            VELM_LOG(LOG_ERR, "get timezone failed");
            return -1;
        }
        zone = larger.data();
    }
    syslog(LOG_WARNING, "update zoneinfo: %s", zone);
    int daylight = 0;
    if (VELMZoneIsDayLightSaving(&daylight) != 0) daylight = 0;
    if (VELMZoneSet(zone, daylight) < 0) {
        VELM_LOG(LOG_ERR, "set timezone failed");
        return -1;
    }
    return 0;
}
