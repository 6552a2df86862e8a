// The array look-up that opens a change of an array's members.
#include <syslog.h>

#include "storage/raid/internal.h"

namespace velm::storage {

RaidInfoOwner raid_info_for_change(const char *array, const char *source, int line) {
    RAID_INFO *raw = nullptr;
    const int rc = VELMRaidInfoGet(array, &raw);
    RaidInfoOwner info(raw);
    if (rc != 1) {
        syslog(LOG_ERR, "%s:%d Failed to get RAID '%s' info. Can not add disk into it. ", source, line, array);
        return nullptr;
    }
    return info;
}

}  // namespace velm::storage
