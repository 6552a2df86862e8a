/*
 * Finds the position of a named partition among the flash records, ignoring case; the first of
 * duplicates wins, and a count of zero gives -1.
 */
#include <strings.h>
#include <syslog.h>

#include "updater/flash_internal.h"

extern "C" int GetIdxByName(const char *szName, const FIS_IMAGE_DESC *pRecords, int count) {
    if (!szName || !pRecords) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    for (int i = 0; i < count; ++i)
        if (::strcasecmp(szName, velm::updater::flash::record_name(pRecords[i]).c_str()) == 0) return i;
    syslog(LOG_ERR, "%s(%d): unknown partition name [%s]", __func__, __LINE__, szName);
    return -1;
}
