/*
 * Deletes the scripts in /usr/local/etc/rc.d whose base name also exists under /var/packages,
 * leaves the others alone, and returns 0 in either case.
 */
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "common/diag.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

// Packages now start from their own folder: their old start scripts go.
extern "C" int UpdateRemovePkgRcScripts(void) {
    glob_t found{};
    const int rc = glob("/usr/local/etc/rc.d/*.sh", 0, nullptr, &found);
    if (rc != 0) {
        globfree(&found);
        VELM_LOG(LOG_INFO, "no package start scripts in /usr/local/etc/rc.d");
        return 0;
    }
    for (size_t i = 0; i < found.gl_pathc; ++i) {
        std::string_view script = found.gl_pathv[i];
        std::string_view name = script.substr(script.rfind('/') + 1);
        // The glob pattern guarantees this ending, so foo.sh becomes foo and the check below looks
        // for /var/packages/foo.
        name.remove_suffix(3);  // ".sh"
        struct stat st;
        if (!name.empty() && stat(("/var/packages/" + std::string(name)).c_str(), &st) == 0) unlink(found.gl_pathv[i]);
    }
    globfree(&found);
    return 0;
}
