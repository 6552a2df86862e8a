/*
 * Lists an array's members by globbing its "dev-*" directories in sysfs and turning each into a
 * record with VELMRaidDiskCreate. It is all or nothing: one unreadable member frees the records
 * built so far and fails the call. *ppList is written only on success, and the caller then owns
 * the list.
 */
#include <glob.h>

#include <cerrno>
#include <cstdio>

#include "common/diag.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_disk_list_get");

extern "C" int VELMRaidDiskListGet(const char *szPath, RAID_DISK **ppList) {
    if (szPath == nullptr || ppList == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    int md = velm::storage::md_number_of(szPath);
    if (md < 0) {
        VELM_LOG(LOG_DEBUG, "invalide path %s, errno=%m", szPath);
        return VLIBC_FAIL(0xBE00);
    }
    char pattern[64];
    snprintf(pattern, sizeof pattern, "/sys/block/md%d/md/dev-*", md);
    glob_t found{};
    int rc = glob(pattern, 0, nullptr, &found);
    RAID_DISK *list = nullptr;
    // No match is a success with an empty list, which callers must tell apart from a negative
    // result.
    if (rc == GLOB_NOMATCH) {
        *ppList = nullptr;
        return 0;
    }
    if (rc != 0) {
        VELM_LOG(LOG_DEBUG, "failed to glob '%s', errno=%m", pattern);
        VLIBC_ERR_SET(VELMERR_UNKNOWN);
        globfree(&found);
        return -1;
    }
    for (size_t i = 0; i < found.gl_pathc; ++i) {
        RAID_DISK *disk = nullptr;
        // A member whose state cannot be read is unknown, not gone: left
        // out, its disk would read as free while it serves the array.
        if (VELMRaidDiskCreate(found.gl_pathv[i], &disk) < 0) {
            VELM_LOG(LOG_ERR, "Failed to create disk info from %s ,errno=0X%X", found.gl_pathv[i], VLIBCErrGet());
            VELMRaidDiskListFree(list);
            globfree(&found);
            // Makes sure a failure leaves a nonzero error code for callers that look at it.
            if (VLIBCErrGet() == 0) VLIBC_ERR_SET(VELMERR_UNKNOWN);
            return -1;
        }
        // glob sorts the names and the push goes to the head, so the list ends up in descending
        // name order.
        VELMRaidDiskListPush(&list, disk);
    }
    globfree(&found);
    *ppList = list;
    return 0;
}
