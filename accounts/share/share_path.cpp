// The path of a share, its volume root and location kind, and the kind
// tests by name.
#include <cstring>
#include <string_view>

#include "common/diag.h"
#include "internal.h"
#include "velm/storage/volume.h"

VELM_SOURCE_NAME("share_path");

// The returned pointer belongs to the record and must not be used after the record is freed.
extern "C" const char *VELMSharePathGet(const VELM_SHARE *pShare) {
    if (!pShare || !pShare->szPath) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return nullptr;
    }
    return pShare->szPath;
}

extern "C" int VELMSharePathGetByName(const char *szName, char *szBuf, int cbBuf) {
    if (!szName || !szBuf || cbBuf <= 0) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    VELM_SHARE *raw = nullptr;
    if (VELMShareGet(szName, &raw) != 0) return -1;
    // Frees the record on each return below, which is why the path is copied into the caller's
    // buffer.
    velm::ShareOwner share(raw);
    if (!share->szPath || !*share->szPath) {
        VELM_LOG(LOG_ERR, "Cannot get the path of %s.", szName);
        return VLIBC_FAIL(VELMERR_NOT_FOUND);
    }
    return velm::share::copy_out(share->szPath, szBuf, cbBuf) ? 0 : -1;
}

// Works from the path alone; no share has to be stored under it.
extern "C" int VELMShareVolPathGet(const char *szSharePath, char *szVolPath, int sizeVolPath) {
    VLIBC_ARG_NONNULL(szSharePath, -1);
    VLIBC_ARG_NONNULL(szVolPath, -1);
    VLIBC_ARG_CHECK(0 < sizeVolPath, -1);
    VOLUME_PATH_INFO info;
    if (VELMVolumeSharePathParse(szSharePath, &info) != 0) return VLIBC_FAIL(VELMERR_VOLUME_PATH);
    return velm::share::copy_out(info.szVolPath, szVolPath, sizeVolPath) ? 0 : -1;
}

extern "C" int VELMShareLocTypeGet(const char *szPath) { return velm::share::location_kind(szPath); }

namespace {

// The stored share's path matched against the kinds of the share listing.
int stored_share_matches(const char *name, int kind) {
    if (!name) return 0;
    VELM_SHARE *raw = nullptr;
    if (VELMShareGet(name, &raw) != 0) return 0;
    velm::ShareOwner share(raw);
    // The matcher returns 0 for a match, so the result is turned round here.
    return VELMShareDBEnumTypeMatched(share.get(), kind) == 0 ? 1 : 0;
}

}  // namespace

extern "C" int VELMShareIsUsb(const char *szName) { return stored_share_matches(szName, VELM_SHARE_ENUM_USB); }

extern "C" int VELMShareIsSata(const char *szName) { return stored_share_matches(szName, VELM_SHARE_ENUM_SATA); }

// Judges the record it is given without reading the database; null gives 0.
extern "C" int VELMShareIsGluster(const VELM_SHARE *pShare) {
    return pShare && VELMShareDBEnumTypeMatched(pShare, VELM_SHARE_ENUM_GLUSTER) == 0 ? 1 : 0;
}
