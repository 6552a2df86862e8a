/*
 * Stops an array with one mdadm call and returns -1 for a bad path or a nonzero exit status; it
 * does not retry, which VELMRaidRemove does around it.
 */
#include "common/diag.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_stop");

extern "C" int VELMRaidStop(const char *szArray) {
    using namespace velm::storage;
    if (szArray == nullptr || !is_device_path(szArray)) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    if (run_tool({"/sbin/mdadm", "-S", szArray}) != 0) {
        VELM_LOG(LOG_ERR, "Failed to mdadm stop '%s'", szArray);
        return -1;
    }
    return 0;
}
