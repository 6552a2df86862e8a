#include <unistd.h>

#include <cstring>

#include "common/diag.h"
#include "services/net/internal.h"

VELM_SOURCE_NAME("lnx_get_hostname");

extern "C" int VELMLnxGetHostname(char *szBuf) {
    if (!szBuf) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return -1;
    }
    velm::net::HostLock lock;
    if (!lock.held()) {
        VLIBC_ERR_SET(VELMERR_LOCK);
        return -1;
    }
    char name[64];
    if (gethostname(name, sizeof name) != 0) {
        VLIBC_ERR_SET(VELMERR_OPERATION);
        return -1;
    }
    name[sizeof name - 1] = '\0';
    name[std::strcspn(name, ".")] = '\0';
    std::memcpy(szBuf, name, std::strlen(name) + 1);
    return name[0] ? 1 : 0;
}
