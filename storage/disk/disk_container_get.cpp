/*
 * Finds which kind of port a device hangs on and converts that into a container bit.
 */
#include "common/diag.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("disk_container_get");

int VELMDiskContainerGet(const char *szDevPath, int *pBits) {
    if (!szDevPath || !pBits) {
        VELM_LOG(LOG_ERR, "bad paramters");
        return -1;
    }
    return VELMDiskPortTypeToBit(VELMExternalDiskPortCheck(szDevPath), pBits);
}
