#include <dirent.h>

#include <string>
#include <vector>

#include "common/diag.h"
#include "storage/lvm/internal.h"

VELM_SOURCE_NAME("lvm_remove_dev");

using namespace velm::storage::lvm;

namespace {
constexpr char kMapperDir[] = "/dev/mapper";
}

// Removes the group's device-mapper entries ("vg<N>-...") and its device
// directory; failures are only logged.
extern "C" void VELMLvmRemoveDev(const char *szVgPath) {
    if (szVgPath == nullptr || std::string_view(szVgPath).substr(0, 7) != "/dev/vg") return;
    int number = 0;
    std::string volume;
    if (!parse_vg_path(szVgPath, number, volume)) {
        // Nothing is removed for a path that does not name a group: the
        // path would otherwise go to "rm -rf" as it stands.
        VELM_LOG(LOG_ERR, "Failed to parse '%s'", szVgPath);
        return;
    }
    const std::string prefix = "vg" + std::to_string(number) + "-";
    if (DIR *dir = opendir(kMapperDir)) {
        std::vector<std::string> names;
        while (dirent *entry = readdir(dir)) {
            if (std::string_view(entry->d_name).starts_with(prefix)) names.emplace_back(entry->d_name);
        }
        closedir(dir);
        for (const auto &name : names) {
            run_quiet({"/sbin/dmsetup", "remove", name});
            run_quiet({"/bin/rm", "-f", std::string(kMapperDir) + "/" + name});
        }
    } else {
        VELM_LOG(LOG_ERR, "Failed to opendir %s, errno=%m", kMapperDir);
    }
    const std::string path = "/dev/vg" + std::to_string(number);
    if (!run_quiet({"/bin/rm", "-rf", path})) VELM_LOG(LOG_ERR, "Failed to rm -rf '%s'", path.c_str());
}
