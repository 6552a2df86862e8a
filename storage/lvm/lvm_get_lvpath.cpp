#include <cstdio>

#include "common/diag.h"
#include "storage/lvm/internal.h"

VELM_SOURCE_NAME("lvm_get_lvpath");

using namespace velm::storage;
using namespace velm::storage::lvm;

// "/dev/<group>/<volume>" of the logical volume on a physical volume (the
// first of the device's lines that names one); -1 when it carries none.
extern "C" int VELMLvmGetLvpath(const char *szPvPath, char *szBuf, int cbBuf) {
    if (szPvPath == nullptr || szBuf == nullptr || cbBuf < 1) return -1;
    const std::vector<std::string> argv = {"/sbin/pvs", "-o", "pv_name,vg_name,lv_name,origin", "--noheading",
                                           "--separator", ":"};
    std::vector<std::string> lines;
    if (!read_lines(argv, lines)) {
        VELM_LOG(LOG_ERR, "Failed to do '%s'", velm::command_line(argv).c_str());
        return -1;
    }
    for (const auto &line : lines) {
        // Only the device's own line: a text match would also take the line
        // of /dev/md20 for /dev/md2.
        size_t colon = line.find(':');
        if (trim_blank(std::string_view(line).substr(0, colon)) != szPvPath) continue;
        if (colon == std::string::npos) {
            VELM_LOG(LOG_ERR, "szBuf=%s", line.c_str());
            return -1;
        }
        std::string rest = line.substr(colon + 1);
        size_t vg_end = rest.find(':');
        if (vg_end == std::string::npos) {
            VELM_LOG(LOG_ERR, "pvg=%s", rest.c_str());
            return -1;
        }
        std::string group = rest.substr(0, vg_end);
        rest.erase(0, vg_end + 1);
        size_t lv_end = rest.find(':');
        if (lv_end == std::string::npos) {
            VELM_LOG(LOG_ERR, "plv=%s", rest.c_str());
            return -1;
        }
        std::string volume = rest.substr(0, lv_end);
        // pvs prints a line per segment: a free segment (no volume) may come
        // before the volume's own, as when a pool's first volume was deleted.
        // A physical volume outside any group carries none.
        if (group.empty() || volume.empty()) continue;
        snprintf(szBuf, static_cast<size_t>(cbBuf), "/dev/%s/%s", group.c_str(), volume.c_str());
        return 0;
    }
    return -1;
}
