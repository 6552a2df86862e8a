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

// Answers 1 only when every test passes: the path parses, the volume check succeeds, the name is
// not excluded and the location is internal or in the share store. A null record, a missing path
// or a failed check all answer 0.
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

// Tests run from the path to the name to the status flags, and the first one that fails decides
// the error code. Nothing in the record is changed.
extern "C" int VELMShareValidate(const VELM_SHARE *pShare) {
    if (!pShare || !pShare->szName || !pShare->szPath) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    VOLUME_PATH_INFO info;
    if (VELMVolumeSharePathParse(pShare->szPath, &info) != 0 || VELMFSDirIsMntPoint(info.szVolPath) != 1) {
        return VLIBC_FAIL(VELMERR_VOLUME_PATH);
    }
    const int kind = velm::share::location_kind(pShare->szPath);
    if (kind == VELM_SHARE_LOC_NONE) return VLIBC_FAIL(VELMERR_VOLUME_PATH);
    if (!VELMShareNameIsValid(pShare->szName)) return VLIBC_FAIL(VELMERR_SHARE_INVALID);
    if (kind != VELM_SHARE_LOC_EXTERNAL) {
        char base[256];
        if (VELMShareBinPathGet(pShare->szPath, base, sizeof base) != 0) return -1;
        // The last path component must be the share name exactly, case included: with base
        // "/volume1" and name "photo", only "/volume1/photo" passes. External locations are
        // exempt.
        if (std::string(base) + "/" + pShare->szName != pShare->szPath) return VLIBC_FAIL(VELMERR_VOLUME_PATH);
    }
    const int status = pShare->status;
    if ((status & VELM_SHARE_STATUS_ACL) && !VELMShareIsAclShare(pShare)) return VLIBC_FAIL(VELMERR_SHARE_ACL_STATE);
    // The flags build on each other: skipping SMB permissions needs the Windows flag, which in
    // turn needs the ACL flag.
    if (((status & VELM_SHARE_STATUS_WIN_SHARE) && !(status & VELM_SHARE_STATUS_ACL)) ||
        ((status & VELM_SHARE_STATUS_SKIP_SMB_PERM) && !(status & VELM_SHARE_STATUS_WIN_SHARE))) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    if (status & VELM_SHARE_STATUS_ENCRYPTED) {
        if (kind != VELM_SHARE_LOC_INTERNAL) return VLIBC_FAIL(VELMERR_SHARE_ENC_STATE);
    } else if ((status & VELM_SHARE_STATUS_AUTODECRYPT) || (status & 0x3) == 0x3) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    if (VELMShareIsSpecialName(pShare->szName)) {
        if (status & VELM_SHARE_STATUS_ENCRYPTED) return VLIBC_FAIL(VELMERR_SHARE_ENC_STATE);
        // Special names may lie outside the internal location only in the share store, and there
        // only when the appliance defaults enable USB volumes.
        const bool store_ok = kind == VELM_SHARE_LOC_SHARESTORE && VLIBCConfDefaultsKeyIsYes("support_usb_volume");
        if (kind != VELM_SHARE_LOC_INTERNAL && !store_ok) return VLIBC_FAIL(VELMERR_VOLUME_PATH);
    }
    return 0;
}
