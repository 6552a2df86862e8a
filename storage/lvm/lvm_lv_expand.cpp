#include "common/diag.h"
#include "storage/lvm/internal.h"

VELM_SOURCE_NAME("lvm_lv_expand");

using namespace velm::storage;
using namespace velm::storage::lvm;

// Grows a logical volume by a size in MiB, or by all free space for 0; the
// tool's output goes to its log file.
extern "C" int VELMLvmLvExpand(const char *szVgPath, const char *szLvName, uint64_t ullSizeMB) {
    if (szVgPath == nullptr || szLvName == nullptr || !is_lvm_arg(szVgPath) || !is_lvm_name(szLvName)) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    std::vector<std::string> argv = {"/sbin/lvextend", "--alloc", "inherit",
                                     std::string(szVgPath) + "/" + szLvName};
    if (ullSizeMB == 0) {
        argv.emplace_back("-l100%VG");
    } else {
        argv.emplace_back("--size");
        argv.push_back(std::to_string(ullSizeMB) + "M");
    }
    if (run_tool(argv, velm::Stream::file("/var/log/lv_log_expand")) != 0) {
        VELM_LOG(LOG_ERR, "Failed to do '%s'", velm::command_line(argv).c_str());
        return -1;
    }
    return 0;
}
