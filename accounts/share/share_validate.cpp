// Whether a share record may be stored.
#include <cstring>
#include <string>

#include "common/diag.h"
#include "internal.h"
#include "velm/accounts/index.h"
#include "velm/core/conf.h"
#include "velm/storage/fs.h"
#include "velm/storage/volume.h"

VELM_SOURCE_NAME("share_validate");

extern "C" int VELMShareIsAclShare(const VELM_SHARE *pShare) {
    VLIBC_ARG_NONNULL(pShare, 0);
    VOLUME_PATH_INFO info;
    if (!pShare->szPath || VELMVolumeSharePathParse(pShare->szPath, &info) != 0) return 0;
    // The volume's file system must hold access-control lists.
    if (VELMIndexSyscallCheck(info.szVolPath, 0, 2) != 1) return 0;
    if (VELMShareIsExcludedShare(pShare->szName)) return 0;
    const int kind = velm::share::location_kind(pShare->szPath);
    return kind == VELM_SHARE_LOC_INTERNAL || kind == VELM_SHARE_LOC_SHARESTORE ? 1 : 0;
}

extern "C" int VELMShareValidate(const VELM_SHARE *pShare) {
    if (!pShare || !pShare->szName || !pShare->szPath) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return -1;
    }
    VOLUME_PATH_INFO info;
    if (VELMVolumeSharePathParse(pShare->szPath, &info) != 0 || VELMFSDirIsMntPoint(info.szVolPath) != 1) {
        VLIBC_ERR_SET(VELMERR_VOLUME_PATH);
        return -1;
    }
    const int kind = velm::share::location_kind(pShare->szPath);
    if (kind == VELM_SHARE_LOC_NONE) {
        VLIBC_ERR_SET(VELMERR_VOLUME_PATH);
        return -1;
    }
    if (!VELMShareNameIsValid(pShare->szName)) {
        VLIBC_ERR_SET(VELMERR_SHARE_INVALID);
        return -1;
    }
    if (kind != VELM_SHARE_LOC_EXTERNAL) {
        char base[256];
        if (VELMShareBinPathGet(pShare->szPath, base, sizeof base) != 0) return -1;
        if (std::string(base) + "/" + pShare->szName != pShare->szPath) {
            VLIBC_ERR_SET(VELMERR_VOLUME_PATH);
            return -1;
        }
    }
    const int status = pShare->status;
    if ((status & VELM_SHARE_STATUS_ACL) && !VELMShareIsAclShare(pShare)) {
        VLIBC_ERR_SET(VELMERR_SHARE_ACL_STATE);
        return -1;
    }
    if (((status & VELM_SHARE_STATUS_WIN_SHARE) && !(status & VELM_SHARE_STATUS_ACL)) ||
        ((status & VELM_SHARE_STATUS_SKIP_SMB_PERM) && !(status & VELM_SHARE_STATUS_WIN_SHARE))) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return -1;
    }
    if (status & VELM_SHARE_STATUS_ENCRYPTED) {
        if (kind != VELM_SHARE_LOC_INTERNAL) {
            VLIBC_ERR_SET(VELMERR_SHARE_ENC_STATE);
            return -1;
        }
    } else if ((status & VELM_SHARE_STATUS_AUTODECRYPT) || (status & 0x3) == 0x3) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return -1;
    }
    if (VELMShareIsSpecialName(pShare->szName)) {
        if (status & VELM_SHARE_STATUS_ENCRYPTED) {
            VLIBC_ERR_SET(VELMERR_SHARE_ENC_STATE);
            return -1;
        }
        const bool store_ok = kind == VELM_SHARE_LOC_SHARESTORE && VLIBCConfDefaultsKeyIsYes("support_usb_volume");
        if (kind != VELM_SHARE_LOC_INTERNAL && !store_ok) {
            VLIBC_ERR_SET(VELMERR_VOLUME_PATH);
            return -1;
        }
    }
    return 0;
}
