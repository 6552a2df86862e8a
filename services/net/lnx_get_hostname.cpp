/*
 * Copies the host name up to its first dot, so "nas.example" gives "nas", and returns 1, or 0 when
 * nothing remains.
 */
#include <unistd.h>

#include <cstring>

#include "common/diag.h"
#include "services/net/internal.h"

VELM_SOURCE_NAME("lnx_get_hostname");

extern "C" int VELMLnxGetHostname(char *szBuf) {
    if (!szBuf) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    velm::net::HostLock lock;
    if (!lock.held()) return VLIBC_FAIL(VELMERR_LOCK);
    char name[64];
    if (gethostname(name, sizeof name) != 0) return VLIBC_FAIL(VELMERR_OPERATION);
    // A truncated name may come back unterminated.
    name[sizeof name - 1] = '\0';
    name[std::strcspn(name, ".")] = '\0';
    std::memcpy(szBuf, name, std::strlen(name) + 1);
    return name[0] ? 1 : 0;
}
