#include <dirent.h>
#include <sys/stat.h>
#include <syslog.h>

#include <cstring>
#include <string>

#include "common/diag.h"
#include "common/owners.h"
#include "velm/core/file.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

constexpr char kDir[] = "/usr/velm/etc/velmvpnclient/openvpn";
constexpr char kPlugin[] = "/lib/openvpn/openvpn-down-root.so /usr/velm/etc.defaults/velmvpnclient/scripts/ip-down";
constexpr size_t kPathMax = 99;

bool starts_with(const std::string &s, const char *p) { return s.rfind(p, 0) == 0; }
bool ends_with(const std::string &s, const char *p) {
    size_t n = std::strlen(p);
    return s.size() >= n && s.compare(s.size() - n, n, p) == 0;
}

}  // namespace

// The OpenVPN client profiles get the plug-in that cleans up the routes. A
// profile that could not be written fails the step after the others were
// done; the next run writes it (writing the plug-in again changes nothing).
extern "C" int UpdateOpenVPNClientConf(void) {
    velm::UniqueDir dir(opendir(kDir));
    if (!dir) {
        VELM_LOG(LOG_ERR, "Fail to open folder (%s) (%m)", kDir);
        return 0;
    }
    int result = 0;
    while (dirent *entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        const std::string path = std::string(kDir) + "/" + name;
        // A cut path would name another file.
        if (path.size() > kPathMax) {
            VELM_LOG(LOG_ERR, "path too long, skipped: %s", path.c_str());
            continue;
        }
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (starts_with(name, "ovpn_") && ends_with(name, ".conf")) {
            if (VLIBCFileSetKeyValue(path.c_str(), "plugin", kPlugin, nullptr) < 0) {
                VELM_LOG(LOG_ERR, "Failed to Set key %s to file %s.", "plugin", path.c_str());
                result = -1;
            }
        } else if (starts_with(name, "client_o")) {
            if (VLIBCFileSetLine(path.c_str(), "plugin", (std::string("plugin ") + kPlugin).c_str(), 0) < 0) {
                VELM_LOG(LOG_ERR, "Failed to Set line to file %s.", path.c_str());
                result = -1;
            }
        }
    }
    return result;
}
