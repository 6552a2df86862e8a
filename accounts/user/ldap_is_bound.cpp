/*
 * Reports LDAP as bound only when the setting says yes and nslcd's pid file yields a positive pid.
 */
#include "internal.h"
#include "velm/core/proc.h"

namespace {
constexpr char kNslcdPidFile[] = "/var/run/nslcd.pid";
}

int VELMLdapIsBound(int *pPid) {
    if (!velm::accounts::ldap_setting_is_yes()) return 0;
    const int pid = VLIBCProcPidFileRead(kNslcdPidFile);
    if (pid <= 0) return 0;
    if (pPid != nullptr) *pPid = pid;
    return 1;
}
