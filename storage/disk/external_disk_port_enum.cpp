/*
 * Lists the disks of one port type by globbing /sys/block and keeping the names that
 * VELMExternalDiskPortCheck puts in that type. The caller must pass an existing list, to which the
 * names are added. An empty result is a success, while a failed push stops the scan.
 */
#include <glob.h>

#include <cstdio>

#include "common/diag.h"
#include "storage/disk/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("external_disk_port_enum");

using namespace velm::storage::disk;

int VELMExternalDiskPortEnum(int type, VLIBCSzList **ppList) {
    if (type == DISK_PORT_NONE || !ppList || !*ppList) {
        VELM_LOG(LOG_ERR, "device name list can not be NULL");
        return -1;
    }
    char pattern[64];
    // The sd types share one pattern because the name alone does not show the port; the check in
    // the loop separates them.
    switch (type) {
        case DISK_PORT_INTERNAL:
        case DISK_PORT_ESATA:
        case DISK_PORT_EUNIT:
        case DISK_PORT_USB:
        case DISK_PORT_CACHE: std::snprintf(pattern, sizeof pattern, "/sys/block/%s*", "sd"); break;
        case DISK_PORT_BOOT: std::snprintf(pattern, sizeof pattern, "/sys/block/%s", "velmboot"); break;
        case DISK_PORT_ISD: std::snprintf(pattern, sizeof pattern, "/sys/block/%s*", "isd"); break;
        default: VELM_LOG(LOG_ERR, "disk port type doesn't exist"); return -1;
    }
    glob_t found{};
    const int rc = glob(pattern, 0, nullptr, &found);
    int ret = 0;
    // No matching device leaves the list as it was and returns 0.
    if (rc == GLOB_NOMATCH) {
        ret = 0;
    } else if (rc == GLOB_ABORTED) {
        VELM_LOG(LOG_ERR, "read error :%s", pattern);
        ret = -1;
    } else if (rc == GLOB_NOSPACE) {
        VELM_LOG(LOG_ERR, "out of memory to alloc glob function when looking for:%s", pattern);
        ret = -1;
    } else if (rc != 0) {
        ret = -1;
    } else {
        for (size_t i = 0; i < found.gl_pathc; ++i) {
            const std::string name = base_name(found.gl_pathv[i]);
            if (VELMExternalDiskPortCheck(name.c_str()) == type && VLIBCSzListPush(ppList, name.c_str()) < 0) {
                ret = -1;
                break;
            }
        }
        // Sorted only after a complete scan; on failure the names already pushed stay in the list.
        if (ret == 0) VLIBCSzListSort(*ppList, 1);
    }
    // Reached from every glob result, which is why the branches set ret instead of returning.
    globfree(&found);
    return ret;
}
