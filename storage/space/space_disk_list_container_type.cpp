/*
 * Sorts a list of disks by where they sit: all internal, all in one ebox unit, or spread over more
 * than one place. The classifier tallies both kinds from the parsed paths, and the cross check is
 * a yes or no reading of its result.
 */
#include "common/diag.h"
#include "storage/space/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("space_disk_list_container_type");

extern "C" int VELMSpaceDiskListContainerType(const VLIBCSzList *pDisks, int *pType, int *pInternalCount,
                                              int *pEboxCount) {
    if (pDisks == nullptr || pType == nullptr) {
        VELM_LOG(LOG_DEBUG, "Bad parameters");
        return -1;
    }
    int internal = 0, ebox = 0, first_unit = -1;
    bool several_units = false;
    for (int i = 0; i < pDisks->nItem; ++i) {
        const char *disk = VLIBCSzListGet(pDisks, i);
        DISK_PATH_INFO info{};
        if (disk == nullptr || VELMDiskPathParse(disk, &info) < 0) {
            VELM_LOG(LOG_DEBUG, "Bad disk path: %s", disk ? disk : "");
            // A path that does not parse is left out of both counts; the answer then rests on the
            // others.
            continue;
        }
        if (info.portBits & DISK_CONTAINER_INTERNAL) ++internal;
        if (info.portBits & DISK_CONTAINER_EUNIT) {
            ++ebox;
            if (first_unit < 0) {
                first_unit = info.enclosure;
            } else if (info.enclosure != first_unit) {
                several_units = true;
            }
        }
    }
    // Also reached with an empty list; the outputs stay unwritten.
    if (internal == 0 && ebox == 0) {
        VELM_LOG(LOG_DEBUG, "Impossible!! internal/ebox disk Count are both 0");
        return -1;
    }
    // Three ebox disks in enclosures 1, 1 and 2 are cross even with no internal disk.
    if ((internal > 0 && ebox > 0) || several_units) {
        *pType = SPACE_CONTAINER_CROSS;
    } else if (internal > 0) {
        *pType = SPACE_CONTAINER_INTERNAL;
    } else {
        *pType = SPACE_CONTAINER_EBOX;
    }
    if (pInternalCount) *pInternalCount = internal;
    if (pEboxCount) *pEboxCount = ebox;
    return 0;
}

extern "C" int VELMSpaceIsCrossEbox(const VLIBCSzList *pDisks) {
    if (pDisks == nullptr) return 0;
    int type = 0;
    if (VELMSpaceDiskListContainerType(pDisks, &type, nullptr, nullptr) < 0) {
        VELM_LOG(LOG_ERR, "Failed to get disk container type");
        // 0 therefore also covers a type that could not be told.
        return 0;
    }
    return type == SPACE_CONTAINER_CROSS ? 1 : 0;
}
