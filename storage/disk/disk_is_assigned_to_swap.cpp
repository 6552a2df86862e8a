/*
 * Tells whether a disk is in the swap_disks list: 1 if listed, 0 if not, 2 when there is no list,
 * -1 on error. It prefers the copy in /tmp and turns to the setting itself on a first miss or a
 * refused copy.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "storage/disk/internal.h"
#include "velm/core/conf.h"
#include "velm/core/file.h"
#include "velm/core/str.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("disk_is_assigned_to_swap");

using namespace velm::storage::disk;

namespace {
// Shared by all calls in the process. Once a call has run, a plain miss means no list, which fits
// VELMDiskAssignToSwap deleting the copy when the list empties.
bool first_cache_miss = true;
}

int VELMDiskIsAssignedToSwap(const char *szDiskPath) {
    std::string number;
    if (const int internal = swap_disk_number(szDiskPath, number); internal <= 0) return internal;
    VLIBCSzList *items = VLIBCSzListAlloc(1024);
    if (!items) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    char value[256] = {};
    int got = 0;
    if (VLIBCConfInfoGetKeyvalFromTmp("swap_disks", value, sizeof value) == 0) {
        got = 1;
    } else if (first_cache_miss || errno == EPERM) {
        // A copy root did not make is never read: the setting decides, and
        // the copy is made afresh from it.
        got = VLIBCFileGetKeyValue(kInfoConf, "swap_disks", value, sizeof value, 0);
        if (got > 0) VLIBCConfInfoCopyKeyvalToTmp("swap_disks");
    }
    first_cache_miss = false;
    // The line end is cut before the empty test, so a lone newline counts as no list.
    value[std::strcspn(value, "\r\n")] = '\0';

    int ret;
    if (got < 0) {
        VELM_LOG(LOG_ERR, "Error happened when trying to get key %s from %s", "swap_disks", kInfoConf);
        ret = -1;
    } else if (got == 0 || !value[0]) {
        ret = 2;
    } else if (VLIBCStrSep(value, " ", &items) <= 0) {
        VELM_LOG(LOG_ERR, "Key token failed, %s", value);
        ret = -1;
    } else {
        ret = VLIBCSzListFind(items, number.c_str()) >= 0 ? 1 : 0;
    }
    VLIBCSzListFree(items);
    return ret;
}
