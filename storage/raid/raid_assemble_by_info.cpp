/*
 * Collects the member names of a RAID_INFO into a temporary string list and passes them to
 * VELMRaidAssemble with the array's path and UUID. The request only borrows these strings and the
 * list, so the list is freed after the call and on each failure path.
 */
#include "common/diag.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_assemble_by_info");

// Assembles the array a record describes from the record's members.
extern "C" int VELMRaidAssembleByInfo(const RAID_INFO *pInfo) {
    if (pInfo == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    VLIBCSzList *members = VLIBCSzListAlloc(64);
    if (members == nullptr) {
        VELM_LOG(LOG_ERR, "Failed to allocate, errno=0x%X", VLIBCErrGet());
        return -1;
    }
    for (const RAID_DISK *disk = pInfo->pDisks; disk != nullptr; disk = disk->pNext) {
        if (VLIBCSzListPush(&members, disk->szName) < 0) {
            VELM_LOG(LOG_ERR, "Failed to allocate, errno=0x%X", VLIBCErrGet());
            VLIBCSzListFree(members);
            return -1;
        }
    }
    // Zero-initialised, so request fields not set below reach VELMRaidAssemble as zero or null.
    RAID_ASSEMBLE_REQUEST req{};
    req.szDevice = const_cast<char *>(pInfo->szPath);
    req.szUuid = const_cast<char *>(pInfo->szUuid);
    req.pMembers = members;
    int rc = VELMRaidAssemble(&req);
    VLIBCSzListFree(members);
    if (rc < 0) {
        VELM_LOG(LOG_ERR, "Failed to assemble %s", pInfo->szPath);
        return -1;
    }
    return 0;
}
