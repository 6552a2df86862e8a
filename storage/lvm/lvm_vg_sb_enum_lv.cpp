/*
 * Runs vgs for one group and turns each row into a logical-volume record. The query and the
 * parsing are separate functions, so parse_lv_lines works on lines from elsewhere too. The caller
 * owns the resulting list and releases it with VELMLvmLvInfoFree.
 */
#include <cstdio>

#include "common/diag.h"
#include "storage/lvm/internal.h"

VELM_SOURCE_NAME("lvm_vg_sb_enum_lv");

using namespace velm::storage;
using namespace velm::storage::lvm;

namespace velm::storage::lvm {

// Gives 0 with the list, which is null when no row names a volume, or -1 with *list_out untouched.
// One malformed row drops the records built so far.
int parse_lv_lines(const char *vg_path, const std::vector<std::string> &lines, LVM_LV_INFO **list_out) {
    LVM_LV_INFO *list = nullptr;
    for (const auto &line : lines) {
        std::vector<std::string> fields = split_any(line, " \t|");
        // A group without volumes is listed as one row of empty fields.
        if (fields.empty()) continue;
        if (fields.size() < 3) {
            VELM_LOG(LOG_ERR, "Failed to get lv_name lv_uuid from '%s'", line.c_str());
            VELMLvmLvInfoFree(list);
            return -1;
        }
        LVM_LV_INFO *lv = VELMLvmLvInfoAlloc();
        if (lv == nullptr) {
            VELM_LOG(LOG_ERR, "Failed to alloc lv info for '%s'", line.c_str());
            VELMLvmLvInfoFree(list);
            return -1;
        }
        copy_field(lv->szName, sizeof lv->szName, fields[0]);
        // Group "/dev/vg1" and volume "data" give "/dev/vg1/data".
        snprintf(lv->szPath, sizeof lv->szPath, "%s/%s", vg_path, lv->szName);
        copy_field(lv->szUuid, sizeof lv->szUuid, fields[1]);
        lv->size = decimal_prefix(fields[2]);
        // Both pointers are non-null here, so the push cannot fail, and appending keeps the tool's
        // order.
        VELMLvmLvInfoPush(&list, lv);
    }
    *list_out = list;
    return 0;
}

}  // namespace velm::storage::lvm

// The group's logical volumes with name, path, uuid and size, in the tool's
// order.
extern "C" int VELMLvmVgSbEnumLv(const char *szVgPath, LVM_LV_INFO **ppLvList) {
    if (szVgPath == nullptr || ppLvList == nullptr || !is_lvm_arg(szVgPath)) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    // The columns must stay in the order in which parse_lv_lines reads them, and --nosuffix leaves
    // the byte size as bare digits.
    const std::vector<std::string> argv = {"/sbin/vgs", "--noheading", szVgPath, "-o", "lv_name,lv_uuid,lv_size",
                                           "--units", "b", "--nosuffix", "--separator", "|"};
    std::vector<std::string> lines;
    if (!read_lines(argv, lines)) {
        VELM_LOG(LOG_ERR, "Failed to do '%s'", velm::command_line(argv).c_str());
        return -1;
    }
    return parse_lv_lines(szVgPath, lines, ppLvList);
}
