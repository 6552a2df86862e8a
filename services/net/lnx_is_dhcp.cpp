/*
 * Decides from BOOTPROTO in the ifcfg file whether an interface uses DHCP, and writes "static"
 * there when the key cannot be read. Failures also return 0, so 0 alone does not prove a static
 * setup.
 */
#include <cstring>

#include "common/diag.h"
#include "services/net/internal.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("lnx_is_dhcp");

using namespace velm::net;

extern "C" int BlVELMLnxIsDHCP(const char *szIfname) {
    // The name becomes part of a file name this operation may write.
    if (!usable_if_name(szIfname)) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    HostLock lock;
    if (!lock.held()) {
        syslog(LOG_ERR, "%s(%d) VLIBCFileLock failed.", "BlVELMLnxIsDHCP", __LINE__);
        return 0;
    }
    const std::string file = ifcfg_path(szIfname);
    char proto[16] = "";
    if (VLIBCFileGetKeyValue(file.c_str(), "BOOTPROTO", proto, sizeof proto, 0) > 0)
        return std::strcmp(proto, "dhcp") == 0 ? 1 : 0;
    syslog(LOG_ERR, "%s(%d) Get BOOTPROTO failed.(%X)", "BlVELMLnxIsDHCP", __LINE__, VLIBCErrGet());
    // Storing the default lets later calls find a value. The answer is 0 whether or not this write
    // succeeds.
    if (VLIBCFileSetKeyValue(file.c_str(), "BOOTPROTO", "static", VLIBC_KEYVALUE_FORMAT) < 0)
        syslog(LOG_ERR, "%s(%d) VLIBCFileSetKeyValue(%s, BOOTPROTO, static) failed.(%X)", "BlVELMLnxIsDHCP",
               __LINE__, file.c_str(), VLIBCErrGet());
    return 0;
}
