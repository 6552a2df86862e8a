/*
 * Looks a partition name up in gPartitionDeviceTable, ignoring case, until the entry with a null
 * name; the returned pointer is the table's own, not a copy.
 */
#include <strings.h>
#include <syslog.h>

#include "velm/updater/flash.h"

extern "C" const char *SzUPDTGetDeviceByName(const char *szName) {
    if (!szName) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return nullptr;
    }
    for (const UPDT_PARTITION_DEVICE *entry = gPartitionDeviceTable; entry->name; ++entry)
        if (::strcasecmp(szName, entry->name) == 0) return entry->device;
    syslog(LOG_ERR, "%s(%d): unknown partition name [%s]", __func__, __LINE__, szName);
    return nullptr;
}
