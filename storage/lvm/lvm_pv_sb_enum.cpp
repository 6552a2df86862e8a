/*
 * Lists the physical volumes by running pvs once and turning each output line into a zeroed
 * record, which VELMLvmPvParseLine fills and VELMLvmPvSbListPush links in. The caller gets the
 * list only on full success and owns it.
 */
#include <cstdlib>

#include "common/diag.h"
#include "storage/lvm/internal.h"

VELM_SOURCE_NAME("lvm_pv_sb_enum");

using namespace velm::storage;
using namespace velm::storage::lvm;

// Every physical volume, the one printed last first; the number of lines.
extern "C" int VELMLvmPvSbEnum(LVM_PV_SB_LIST **ppList) {
    if (ppList == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    // The column order must match the field positions that VELMLvmPvParseLine reads.
    const std::vector<std::string> argv = {"/sbin/pvs", "--noheading", "-o", "pv_name,vg_name,vg_uuid,pv_count",
                                           "--separator", "|"};
    std::vector<std::string> lines;
    if (!read_lines(argv, lines)) {
        VELM_LOG(LOG_ERR, "Failed to do '%s'", velm::command_line(argv).c_str());
        return -1;
    }
    LVM_PV_SB_LIST *list = nullptr;
    for (const auto &line : lines) {
        auto *pv = static_cast<LVM_PV_SB *>(calloc(1, sizeof(LVM_PV_SB)));
        if (pv == nullptr) {
            VELM_LOG(LOG_ERR, "Failed to calloc, errno=%m");
            VELMLvmPvSbListFree(list);
            return -1;
        }
        VELMLvmPvParseLine(line.c_str(), pv);
        // A record belongs to the list only once the push succeeds; until then it has to be freed
        // separately.
        if (VELMLvmPvSbListPush(&list, pv) < 0) {
            free(pv);
            VELMLvmPvSbListFree(list);
            return -1;
        }
    }
    *ppList = list;
    // Each line either added one node or ended the call, so this is also the list's length.
    return static_cast<int>(lines.size());
}
