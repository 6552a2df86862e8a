#include "common/diag.h"
#include "storage/lvm/internal.h"

VELM_SOURCE_NAME("lvm_vg_sb_enum_pv");

using namespace velm::storage;
using namespace velm::storage::lvm;

// Pushes the device of every physical volume of the group onto the list
// (made when the caller's pointer is NULL).
extern "C" int VELMLvmVgSbEnumPv(const char *szVgPath, VLIBCSzList **ppPvList) {
    if (szVgPath == nullptr || ppPvList == nullptr || !is_lvm_arg(szVgPath)) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    const std::vector<std::string> argv = {"/sbin/vgs", "--noheading", "-o", "pv_name", szVgPath};
    std::vector<std::string> lines;
    if (!read_lines(argv, lines)) {
        VELM_LOG(LOG_ERR, "Failed to do '%s'", velm::command_line(argv).c_str());
        return -1;
    }
    if (*ppPvList == nullptr && (*ppPvList = VLIBCSzListAlloc(256)) == nullptr) return -1;
    for (const auto &line : lines) {
        // The tool indents each line; a line too short to hold a path is none.
        std::string_view device = trim_blank(line);
        if (device.empty()) continue;
        if (VLIBCSzListPush(ppPvList, std::string(device).c_str()) < 0) return -1;
    }
    return 0;
}
