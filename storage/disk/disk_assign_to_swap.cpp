/*
 * Adds a disk's number to the space-separated swap_disks setting, or takes it out, and keeps the
 * copy in /tmp in step. The public function turns the path into a number, takes the settings lock,
 * and leaves the read, change and write to a helper. The setting is written before the copy, which
 * VELMDiskIsAssignedToSwap reads first.
 */
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/diag.h"
#include "storage/disk/internal.h"
#include "velm/core/conf.h"
#include "velm/core/file.h"
#include "velm/core/lock.h"
#include "velm/core/str.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("disk_assign_to_swap");

using namespace velm::storage::disk;

namespace {

// The list's read, change and write, under the settings lock.
int update_swap_list(const std::string &number, int mode) {
    char value[256] = {};
    // Only a negative result is an error; a missing key leaves value empty and the list starts
    // with no items.
    if (VLIBCFileGetKeyValue(kInfoConf, "swap_disks", value, sizeof value, 0) < 0) {
        VELM_LOG(LOG_ERR, "Error happened when trying to get key %s from %s", "swap_disks", kInfoConf);
        return -1;
    }
    VLIBCSzList *items = VLIBCSzListAlloc(1024);
    if (!items) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    if (value[0] && VLIBCStrSep(value, " ", &items) < 0) {
        VELM_LOG(LOG_ERR, "Key token failed, %s", value);
        VLIBCSzListFree(items);
        return -1;
    }
    // Looking the number up first keeps duplicates out and makes removing an absent one harmless.
    // With "1 3", mode 0 and number 2 give "1 3 2"; mode 1 and number 3 give "1". Another mode
    // leaves the items as they were.
    const int at = VLIBCSzListFind(items, number.c_str());
    if (mode == 0 && at < 0) VLIBCSzListPush(&items, number.c_str());
    if (mode == 1 && at >= 0) VLIBCSzListRemove(items, at);

    std::string joined;
    for (int i = 0; i < items->nItem; ++i) {
        const char *item = VLIBCSzListGet(items, i);
        if (item && *item) joined += std::string(item) + " ";
    }
    VLIBCSzListFree(items);
    if (joined.size() > 255) joined.resize(255);
    while (!joined.empty() && joined.back() == ' ') joined.pop_back();

    // An empty list is stored by removing the key, not as an empty value.
    if (!joined.empty()) {
        if (VLIBCFileSetKeyValue(kInfoConf, "swap_disks", joined.c_str(), "%s=\"%s\"\n") < 0) {
            VELM_LOG(LOG_ERR, "Error happened when trying to set key %s in %s", "swap_disks", kInfoConf);
            return -1;
        }
        VLIBCConfInfoCopyKeyvalToTmp("swap_disks");
    } else {
        if (VLIBCFileRemoveKey(kInfoConf, "swap_disks") < 0) {
            VELM_LOG(LOG_ERR, "Error happened when trying to remove key %s from %s", "swap_disks", kInfoConf);
            return -1;
        }
        unlink("/tmp/swap_disks");  // a stale copy would still list the disk
    }
    return 0;
}

}  // namespace

int VELMDiskAssignToSwap(const char *szDiskPath, int mode) {
    std::string number;
    if (const int internal = swap_disk_number(szDiskPath, number); internal <= 0) return internal;
    // Every other settings writer holds the lock: without it, a change made
    // between this read and this write would be lost.
    if (VLIBCFileLock(VLIBC_LOCK_VELMINFO | VLIBC_LOCK_MODE_EXCLUSIVE | VLIBC_LOCK_MODE_NONBLOCK, 5) != 0) {
        VELM_LOG(LOG_ERR, "Failed to lock %s" VELM_ERR_FMT, kInfoConf, VELM_ERR_ARGS);
        return -1;
    }
    const int result = update_swap_list(number, mode);
    // A failed unlock returns -1 even when the list was already written.
    if (VLIBCFileUnlock(VLIBC_LOCK_VELMINFO) != 0) return -1;
    return result;
}
