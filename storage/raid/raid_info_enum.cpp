#include <unistd.h>

#include <cerrno>

#include "common/diag.h"
#include "storage/internal.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_info_enum");

namespace velm::storage {

int raid_info_enum_known(RAID_LIST **ppList, std::vector<std::string> *unknown) {
    if (ppList == nullptr) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    VLIBCSzList *paths = VLIBCSzListAlloc(512);
    if (paths == nullptr) {
        VELM_LOG(LOG_DEBUG, "Failed to allocate list, errno=0x%X.\n", VLIBCErrGet());
        return -1;
    }
    if (raid_path_enum(&paths, unknown != nullptr) < 0) {
        VELM_LOG(LOG_DEBUG, "failed to enum RAID Path");
        VLIBCSzListFree(paths);
        return -1;
    }
    RAID_LIST *list = nullptr;
    int count = 0;
    for (int i = 0; i < paths->nItem; ++i) {
        const char *path = VLIBCSzListGet(paths, i);
        RAID_INFO *info = nullptr;
        int rc = VELMRaidInfoGet(path, &info);
        if (rc < 0) {
            int code = VLIBCErrGet();
            // A node that cannot be opened for another reason than being
            // gone is an array whose state is unknown, not one that is absent.
            const bool gone = code != VELMERR_OPEN || (access(path, F_OK) != 0 && errno == ENOENT);
            if ((code == 0xBE00 || code == VELMERR_OPEN || code == VELMERR_NO_DEVICE) && gone) {
                VELM_LOG(LOG_DEBUG, "RAID not exist %s", path);
                continue;
            }
            VELM_LOG(LOG_DEBUG, "Failed to get RAID information %s, errno=0X%X", path, code);
            if (unknown != nullptr) {
                unknown->emplace_back(path);
                continue;
            }
            VELM_LOG(LOG_DEBUG, "failed to enum RAID info");
            VELMRaidListFree(list);
            VLIBCSzListFree(paths);
            return -1;
        }
        if (rc == 0) continue;
        if (VELMRaidListPush(&list, info) < 0) {
            VELMRaidInfoFree(info);
            VELMRaidListFree(list);
            VLIBCSzListFree(paths);
            return -1;
        }
        ++count;
    }
    VLIBCSzListFree(paths);
    // Hand the arrays over behind whatever the caller's list already holds.
    if (*ppList == nullptr) {
        *ppList = list;
    } else if (list != nullptr) {
        RAID_LIST *tail = *ppList;
        while (tail->pNext != nullptr) tail = tail->pNext;
        tail->pNext = list;
    }
    return count;
}

}  // namespace velm::storage

// Every running array, pushed onto the caller's list; the number pushed.
// One whose state cannot be read fails the whole listing.
extern "C" int VELMRaidInfoEnum(RAID_LIST **ppList) { return velm::storage::raid_info_enum_known(ppList, nullptr); }
