/*
 * Deletes one logical volume by running lvremove on the group path joined with the volume name.
 * The -f keeps the tool from asking for confirmation, and a failed run becomes -1.
 */
#include "common/diag.h"
#include "storage/lvm/internal.h"

VELM_SOURCE_NAME("lvm_lv_remove");

using namespace velm::storage::lvm;

extern "C" int VELMLvmLvRemove(const char *szVgPath, const char *szLvName) {
    if (szVgPath == nullptr || szLvName == nullptr || !is_lvm_arg(szVgPath) || !is_lvm_name(szLvName)) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    if (!run_quiet({"/sbin/lvremove", "-f", std::string(szVgPath) + "/" + szLvName})) {
        VELM_LOG(LOG_ERR, "Failed to lvremove %s/%s", szVgPath, szLvName);
        return -1;
    }
    return 0;
}
