/*
 * Reports daylight saving from the UTC value of the clock file, which is where write_clock in
 * zone_set.cpp stores the selected zone's daylight flag. If the value can't be read, the output
 * stays 0 and the result is -1.
 */
#include <strings.h>
#include <syslog.h>

#include "common/diag.h"
#include "services/time/internal.h"
#include "velm/core/file.h"
#include "velm/services/time.h"

VELM_SOURCE_NAME("zone_is_day_light_saving");

using namespace velm::timezone;

extern "C" int VELMZoneIsDayLightSaving(int *pblDayLightSaving) {
    if (!pblDayLightSaving) {
        syslog(LOG_ERR, "%s: parameter error", __func__);
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    *pblDayLightSaving = 0;
    char utc[kUtcValueSize] = "";
    if (VLIBCFileGetKeyValue(kClockFile, "UTC", utc, sizeof utc, 0) <= 0) {
        syslog(LOG_ERR, "%s: fail to get UTC", __func__);
        return -1;
    }
    *pblDayLightSaving = strcasecmp(utc, "true") == 0 ? 1 : 0;
    return 0;
}
