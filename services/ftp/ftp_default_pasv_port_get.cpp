#include <cerrno>
#include <cstdlib>

#include "common/diag.h"
#include "velm/core/file.h"
#include "velm/services/ftp.h"

VELM_SOURCE_NAME("ftp_default_pasv_port_get");

namespace {

constexpr long kDefaultMaxServices = 128;
constexpr int kHighestPort = 65535;

// `maxservices` of the factory settings; the default when it is absent or
// not a plain non-negative number.
long max_services() {
    char buf[32];
    if (VLIBCFileGetKeyValue("/etc.defaults/velminfo.conf", "maxservices", buf, sizeof buf, 0) <= 0)
        return kDefaultMaxServices;
    char *end = nullptr;
    errno = 0;
    long value = std::strtol(buf, &end, 10);
    if (end == buf || *end != '\0' || errno != 0 || value < 0) return kDefaultMaxServices;
    return value;
}

}  // namespace

extern "C" int VELMFTPDefaultPasvPortGet(int *pFirstPort, int *pLastPort) {
    if (!pFirstPort || !pLastPort) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    long last = VELM_FTP_PASV_PORT_FIRST - 1 + 2 * (max_services() / 32);
    *pFirstPort = VELM_FTP_PASV_PORT_FIRST;
    // A large setting must not run the range past the last port number.
    *pLastPort = static_cast<int>(last > kHighestPort ? kHighestPort : last);
    return 0;
}
