#include <syslog.h>

#include "common/diag.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

constexpr char kScript[] = "/usr/velm/etc/rc.d/S01iptables.sh";
constexpr char kServicesOld[] = "\t\tservices=\"$NAT $NATTEST $FW $PORTFW\"";
constexpr char kServicesNew[] = "\t\tservices=\"$NAT $NATTEST $FW $PORTFW $DOS\"";
constexpr char kPortfw[] = "PORTFW=\"portfw\"";
constexpr char kDos[] = "DOS=\"fw_dos\"";

}  // namespace

// The firewall start script learns the denial-of-service rule set: "$DOS"
// joins the services it starts and DOS names the set, right after PORTFW.
// The DOS line is inserted after the PORTFW line (a replacement may not hold
// a line break) and only when the script does not define it yet, so that a
// second run changes nothing.
extern "C" int UpdateIptablesDos(void) {
    if (VLIBCFileIsRegular(kScript) != 1) {
        VELM_LOG(LOG_INFO, "%s not found, nothing to update", kScript);
        return 0;
    }
    if (VLIBCFileReplaceLine(kScript, kServicesOld, kServicesNew, 1) < 0) {
        VELM_LOG(LOG_ERR, "failed to replace S01iptables.sh" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    int has_dos = VLIBCFileReplaceLine(kScript, kDos, kDos, 0);
    if (has_dos < 0 ||
        (has_dos == 0 && VLIBCFileAddLine(kScript, kPortfw, kDos, VLIBC_LINE_PREFIX | VLIBC_LINE_SUFFIX | VLIBC_LINE_AFTER) < 0)) {
        VELM_LOG(LOG_ERR, "failed to replace S01iptables.sh" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}
