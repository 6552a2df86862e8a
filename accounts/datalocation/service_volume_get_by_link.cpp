/*
 * Follows a service's link to its target and to the volume that holds it. Both output buffers are
 * emptied once the arguments pass, then the target is filled before the volume path, so a late
 * failure can leave the first set and the second empty. The result is 1 for a target in folder
 * state 1, and 0 for an absent link, an unparsable target or another state.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "velm/accounts/datalocation.h"
#include "velm/accounts/share.h"
#include "velm/storage/volume.h"

VELM_SOURCE_NAME("service_volume_get_by_link");

extern "C" int VELMServiceVolumeGetByLink(const char *szLinkPath, char *szLinkTarget, int cbLinkTarget,
                                          char *szVolPath, int cbVolPath) {
    if (!szLinkPath || !*szLinkPath || !szLinkTarget || cbLinkTarget <= 0 || !szVolPath || cbVolPath <= 0) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    std::memset(szLinkTarget, 0, static_cast<size_t>(cbLinkTarget));
    std::memset(szVolPath, 0, static_cast<size_t>(cbVolPath));
    // The whole target is read: a cut one would be another path.
    std::string target(4096, '\0');
    const ssize_t n = readlink(szLinkPath, target.data(), target.size());
    if (n < 0) {
        if (errno == ENOENT) return 0;
        // EINVAL from readlink means that the path exists but is not a symbolic link.
        if (errno == EINVAL) return VLIBC_FAIL(VELMERR_SERVICE_LINK);
        VELM_LOG(LOG_ERR, "szLinkPath = %s ,link value = %s , errno=%m", szLinkPath, "");
        return VLIBC_FAIL(VELMERR_UNKNOWN);
    }
    // readlink cuts silently and adds no terminator, so a completely full buffer counts as cut.
    // The caller's buffer needs one spare byte: 64 bytes hold at most 63 characters.
    if (static_cast<size_t>(n) >= target.size() || n >= cbLinkTarget) return VLIBC_FAIL(VELMERR_BUFFER_SMALL);
    target.resize(static_cast<size_t>(n));
    std::memcpy(szLinkTarget, target.c_str(), target.size() + 1);
    const int state = VELMShareCheckFolderState(target.c_str());
    VOLUME_PATH_INFO info;
    if (VELMVolumeSharePathParse(target.c_str(), &info) != 0) {
        VELM_LOG(LOG_ERR, "Fail to parse volume path of [%s]", target.c_str());
        return 0;
    }
    const size_t len = std::strlen(info.szVolPath);
    if (len >= static_cast<size_t>(cbVolPath)) return VLIBC_FAIL(VELMERR_BUFFER_SMALL);
    std::memcpy(szVolPath, info.szVolPath, len + 1);
    return state == 1 ? 1 : 0;
}
