/*
 * Turns a parsed disk path into the container and slot numbers of the disk. For most port kinds
 * these are the enclosure and index already parsed; a disk in an expansion unit is instead looked
 * up in the disk lists of the attached units. The outputs are written only on success.
 */
#include <cstring>
#include <string>

#include "common/diag.h"
#include "storage/disk/internal.h"
#include "velm/storage/disk.h"
#include "velm/storage/ebox.h"

VELM_SOURCE_NAME("disk_get_cnridx_shift");

using namespace velm::storage::disk;

int VELMDiskGetCnridxShift(const DISK_PATH_INFO *pInfo, const char *szDiskPath, unsigned int *pContainer,
                           unsigned int *pSlot) {
    if (!pInfo || !szDiskPath || !pContainer || !pSlot) {
        VELM_LOG(LOG_ERR, "bad paramters");
        return -1;
    }
    if (pInfo->portBits != DISK_CONTAINER_EUNIT) {
        *pContainer = static_cast<unsigned>(pInfo->enclosure);
        *pSlot = static_cast<unsigned>(pInfo->index);
        return 0;
    }
    char disk[32];
    if (VELMDiskPartitionNumGet(szDiskPath, disk, sizeof disk) < 0) {
        VELM_LOG(LOG_ERR, "Failed to get device name");
        return -1;
    }
    EBOX_HOST_INFO *hosts = nullptr;
    // hosts starts as null and is released on this path too, whether or not the enumeration ran.
    if (!VELMEBoxIsSupported() || VELMEBoxHostEnum(&hosts) < 0) {
        VELM_LOG(LOG_ERR, "Failed to enum ebox");
        VELMEBoxHostListFree(hosts);
        return -1;
    }
    const std::string path = dev_path(disk);
    int ret = -1;
    for (EBOX_HOST_INFO *h = hosts; h; h = h->pNext) {
        // A unit that is off, or offers no way to ask, is passed over.
        if (!h->handle.IsPowerOn || !h->handle.IsPowerOn(&h->handle, nullptr)) continue;
        // The position counts from 0 and slots from 1, so the first disk in a unit's list is slot
        // 1.
        const int pos = h->pDiskList ? VLIBCSzListFind(h->pDiskList, path.c_str()) : -1;
        if (pos < 0) continue;
        *pContainer = static_cast<unsigned>(h->unitOrder);
        *pSlot = static_cast<unsigned>(pos + 1);
        ret = 0;
        break;
    }
    if (ret != 0) VELM_LOG(LOG_ERR, "Cant't find the location of %s", path.c_str());
    VELMEBoxHostListFree(hosts);
    return ret;
}
