/*
 * Breaks a path such as "/dev/vg3/data" into number 3, volume "data", name "vg3" and group path
 * "/dev/vg3". The record is written only after parsing succeeds.
 */
#include <cstdio>

#include "common/diag.h"
#include "storage/lvm/internal.h"

VELM_SOURCE_NAME("lvm_path_parse");

using namespace velm::storage::lvm;

// Splits a group or volume path into number, names and group path.
extern "C" int VELMLvmPathParse(const char *szPath, LVM_PATH_INFO *pInfo) {
    if (szPath == nullptr || pInfo == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    int number = 0;
    std::string volume;
    if (!parse_vg_path(szPath, number, volume)) {
        VELM_LOG(LOG_ERR, "Unsupported vg path: %s", szPath);
        return -1;
    }
    pInfo->vgNum = number;
    copy_field(pInfo->szLvName, sizeof pInfo->szLvName, volume);
    // Name and path are rebuilt from the number, so "/dev/vg03" also yields "vg3".
    snprintf(pInfo->szVgName, sizeof pInfo->szVgName, "vg%d", number);
    snprintf(pInfo->szVgPath, sizeof pInfo->szVgPath, "/dev/vg%d", number);
    return 0;
}
