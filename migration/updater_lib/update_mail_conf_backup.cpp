#include <sys/stat.h>

#include <string>

#include "common/diag.h"
#include "common/run.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

// Keeps the old mail server's configuration for the mail package. A file
// kept before is the old one: a later run never replaces it.
extern "C" int UpdateMailConfBackup(void) {
    constexpr char kBackup[] = "/usr/velm/etc/packages/Quillpost/OldConf/";
    if (!velm::run_program({"/bin/mkdir", "-p", kBackup}).ok()) VELM_LOG(LOG_ERR, "backup aliases failed.");
    for (const char *name : {"aliases", "main.cf", "master.cf", "dovecot.conf"}) {
        const std::string kept = std::string(kBackup) + name;
        struct stat st;
        if (lstat(kept.c_str(), &st) == 0) {
            VELM_LOG(LOG_INFO, "%s kept before, left as it is", kept.c_str());
            continue;
        }
        const std::string source = std::string("/usr/velm/wendrick/etc/") + name;
        if (!velm::run_program({"/bin/cp", source, kBackup}).ok()) VELM_LOG(LOG_ERR, "backup %s failed.", name);
    }
    return 0;
}
