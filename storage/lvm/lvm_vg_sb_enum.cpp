/*
 * Builds the list of volume groups in two stages. One vgs run gives a line per group, and
 * fill_group then runs vgs twice more for each usable line to collect the group's devices and
 * logical volumes. A line that is too short is skipped, but a failed query for a group discards
 * the whole listing. On success the caller owns the list and releases it with VELMLvmVgSbListFree.
 */
#include <cstdio>
#include <cstdlib>

#include "common/diag.h"
#include "storage/lvm/internal.h"

VELM_SOURCE_NAME("lvm_vg_sb_enum");

using namespace velm::storage;
using namespace velm::storage::lvm;

namespace {

// Fills the record from one vgs line and asks for its physical and logical
// volumes. 1 filled, 0 line skipped, -1 the whole listing fails.
int fill_group(LVM_VG_SB *vg, const std::string &line) {
    // The separators include blanks, so the tool's indentation leaves no empty first field.
    std::vector<std::string> fields = split_any(line, " \t|");
    if (fields.size() < 5) {
        VELM_LOG(LOG_ERR, "Failed to get lv_name lv_uuid from '%s'", line.c_str());
        return 0;
    }
    copy_field(vg->szName, sizeof vg->szName, fields[0]);
    snprintf(vg->szPath, sizeof vg->szPath, "/dev/%s", vg->szName);
    copy_field(vg->szUuid, sizeof vg->szUuid, fields[1]);
    // The tool reports sizes in bytes, and decimal_prefix stops at the unit letter, so "1048576B"
    // becomes 1048576.
    vg->size = decimal_prefix(fields[2]);
    vg->freeSize = decimal_prefix(fields[3]);
    vg->extentSize = decimal_prefix(fields[4]);
    // The record already carries a list from VELMLvmVgSbAlloc, so the devices are pushed onto that
    // one. A group has at least one physical volume, so an empty list is treated as a failed
    // query.
    if (VELMLvmVgSbEnumPv(vg->szPath, &vg->pPvList) < 0 || vg->pPvList->nItem == 0) {
        std::string cmd = velm::command_line({"/sbin/vgs", "--noheading", "-o", "pv_name", vg->szPath});
        VELM_LOG(LOG_ERR, "Failed to get pv by doing '%s'", cmd.c_str());
        return -1;
    }
    // Unlike the devices, an empty list of logical volumes is fine here.
    if (VELMLvmVgSbEnumLv(vg->szPath, &vg->pLvList) < 0) return -1;
    return 1;
}

}  // namespace

// Every volume group, the one printed last first; the number of groups.
extern "C" int VELMLvmVgSbEnum(LVM_VG_SB_LIST **ppList) {
    if (ppList == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    // Without LVM support the result is 0, no tool runs and *ppList keeps its old value.
    if (!VELMLvmIsSupported()) return 0;
    const std::vector<std::string> argv = {"/sbin/vgs", "--noheading", "-o",
                                           "vg_name,vg_uuid,vg_size,vg_free,vg_extent_size",
                                           "--separator", "|", "--unit", "b"};
    std::vector<std::string> lines;
    if (!read_lines(argv, lines)) {
        VELM_LOG(LOG_ERR, "Failed to do '%s'", velm::command_line(argv).c_str());
        return -1;
    }
    LVM_VG_SB_LIST *list = nullptr;
    int count = 0;
    for (const auto &line : lines) {
        LVM_VG_SB *vg = VELMLvmVgSbAlloc();
        if (vg == nullptr) {
            VELM_LOG(LOG_ERR, "Failed to calloc for '%s', errno=%m", line.c_str());
            VELMLvmVgSbListFree(list);
            return -1;
        }
        int filled = fill_group(vg, line);
        if (filled <= 0) {
            // The record is not in the list yet, so it is freed by itself, whether the line is
            // skipped or the call fails.
            VELMLvmVgSbFree(vg);
            if (filled == 0) continue;
            VELMLvmVgSbListFree(list);
            return -1;
        }
        ++count;
        auto *node = static_cast<LVM_VG_SB_LIST *>(calloc(1, sizeof(LVM_VG_SB_LIST)));
        if (node == nullptr) {
            VELM_LOG(LOG_DEBUG, "Failed to calloc, errno=%m");
            VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
            VELMLvmVgSbFree(vg);
            continue;
        }
        node->pVg = vg;
        // Linking at the head is what reverses the tool's order.
        node->pNext = list;
        list = node;
    }
    // The caller's pointer is written only when there are groups. On 0 or -1 it keeps its old
    // value, so callers should set it to null first or go by the count.
    if (count > 0) {
        *ppList = list;
    } else {
        VELMLvmVgSbListFree(list);
    }
    return count;
}
