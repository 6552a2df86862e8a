#include <unistd.h>

#include "common/diag.h"
#include "velm/core/proc.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

// Alternative-port sites inherit the main site's rewrite rules. A site that
// holds "RewriteOptions Inherit" already (an earlier run edited it) is left
// alone, so that a second run adds no second line.
extern "C" int UpdateApacheAltPortConf(void) {
    if (access("/usr/velm/etc/sites-available", F_OK) != 0 && access("/usr/velm/etc/sites-enabled", F_OK) != 0) {
        return 0;
    }
    const char *const argv[] = {"/bin/busybox", "find", "/usr/velm/etc/sites-available", "/usr/velm/etc/sites-enabled",
                                "-type", "f", "-name", "*.alt_port*",
                                "!", "-exec", "grep", "-q", "-F", "RewriteOptions Inherit", "{}", ";",
                                "-exec", "sed", "-i", "s/RewriteEngine on/RewriteEngine on\\nRewriteOptions Inherit/g",
                                "{}", ";", nullptr};
    if (VLIBCProcExecv(argv[0], const_cast<char *const *>(argv), 1) != 0) {
        VELM_LOG(LOG_ERR, "Fail to UpdateApacheAltPortConf");
    }
    return 0;
}
