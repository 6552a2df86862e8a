#include <cstdio>

#include "common/diag.h"
#include "platform/platform.h"
#include "velm/core/proc.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

namespace {
constexpr char kUserTool[] = "/usr/velm/sbin/velmuser";
constexpr char kReserved[] = "KorvalenYWK";
}  // namespace

// Newer central-management clients reserve this account name: a local
// account that holds it is renamed out of the way.
extern "C" int UpdateRenameReservedAccount(void) {
    if (VLIBCExecWait(kUserTool, "--get", kReserved, nullptr) != 0) return 0;
    char new_name[128];
    std::snprintf(new_name, sizeof new_name, "%s.%ld", kReserved, static_cast<long>(velm::platform::now()));
    if (VLIBCExecWait(kUserTool, "--rename", kReserved, new_name, nullptr) != 0) {
        VELM_LOG(LOG_ERR, "failed to rename KorvalenYWK account." VELM_ERR_FMT, VELM_ERR_ARGS);
    }
    return 0;
}
