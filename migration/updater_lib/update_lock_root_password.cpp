#include <unistd.h>

#include <cstdio>

#include "common/diag.h"
#include "platform/platform.h"
#include "velm/core/proc.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

namespace {
constexpr char kShadow[] = "/etc/shadow";
}

// Root may no longer log in with a password. A dated copy of the shadow
// file guards the edit and stays behind when the edit failed.
extern "C" int UpdateLockRootPassword(void) {
    char backup[128];
    std::snprintf(backup, sizeof backup, "%s.%u", kShadow, static_cast<unsigned>(velm::platform::now()));
    if (VLIBCProcExecl("/bin/cp", VLIBC_PROC_FORK_EXEC_WAIT, kShadow, backup, nullptr) != 0) {
        VELM_LOG(LOG_ERR, "Failed to backup %s " VELM_ERR_FMT, kShadow, VELM_ERR_ARGS);
        return 0;
    }
    if (VLIBCProcExecl("/bin/sed", VLIBC_PROC_FORK_EXEC_WAIT, "-i", "s/^root:[^:]*/root:\\*/", kShadow, nullptr) == 0) {
        unlink(backup);
        return 0;
    }
    VELM_LOG(LOG_ERR, "Failed to replace root's password " VELM_ERR_FMT, VELM_ERR_ARGS);
    if (VLIBCProcExecl("/bin/cp", VLIBC_PROC_FORK_EXEC_WAIT, backup, kShadow, nullptr) != 0) {
        VELM_LOG(LOG_ERR, "Failed to restore %s " VELM_ERR_FMT, kShadow, VELM_ERR_ARGS);
    }
    return 0;
}
