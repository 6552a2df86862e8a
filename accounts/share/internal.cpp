/*
 * Common ground of the share code: the lock around the share database, the key a record is stored
 * under, and the rules that place a path and word an encryption state. The path rules compare text
 * and do not look at the disk, so callers should pass paths in the same absolute form. Where a
 * helper can fail with an error, it sets the error record itself, and the caller just passes the
 * failure on.
 */
#include <cstring>

#include "common/diag.h"
#include "internal.h"
#include "velm/core/conf.h"
#include "velm/core/lock.h"
#include "velm/core/unicode.h"
#include "velm/storage/volume.h"

VELM_SOURCE_NAME("share_internal");

namespace velm::share {

SmbLock::SmbLock(Mode mode)
    : lock_(VLIBC_LOCK_SMB | VLIBC_LOCK_MODE_NONBLOCK |
                (mode == Shared ? VLIBC_LOCK_MODE_SHARED : VLIBC_LOCK_MODE_EXCLUSIVE),
            5) {
    // A constructor has no result to return, so the failure is recorded here and the caller must
    // ask ok() before relying on the lock.
    if (!lock_.held()) VLIBC_ERR_SET(VELMERR_LOCK);
}

std::optional<std::string> db_key(const char *name) {
    if (!name) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return std::nullopt;
    }
    char upper[VELM_SHARE_KEY_MAX];
    // Upper-casing gives names that differ just in case the same key, and so the same record.
    const int len = VLIBCUnicodeUTF8StrUpper(name, upper, sizeof upper);
    if (len < 0) return std::nullopt;
    // A length that fills the buffer leaves no room for the NUL; the name is refused rather than
    // cut, as a cut key could meet another share's.
    if (len >= static_cast<int>(sizeof upper)) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return std::nullopt;
    }
    return std::string(upper, static_cast<size_t>(len));
}

bool path_in_share(std::string_view share_path, std::string_view path) {
    constexpr std::string_view kStore = "@sharestore";
    const bool share_store = share_path.find(kStore) != std::string_view::npos;
    const bool path_store = path.find(kStore) != std::string_view::npos;
    // An empty share path would be a prefix of every path, so it holds none.
    if (share_store != path_store || share_path.empty()) return false;
    if (!path.starts_with(share_path)) return false;
    // The character after the prefix decides: "/volume1/photo" holds "/volume1/photo/a" but not
    // "/volume1/photos".
    return path.size() == share_path.size() || path[share_path.size()] == '/';
}

int location_kind(const char *path) {
    VOLUME_PATH_INFO info;
    if (!path || VELMVolumeSharePathParse(path, &info) != 0) return VELM_SHARE_LOC_NONE;
    switch (info.kind) {
    case VOLUME_KIND_USB:
    case VOLUME_KIND_SATA:
        // The store folder makes a difference on USB and SATA volumes alone; on an internal volume
        // the same path stays internal.
        return std::strstr(path, "@sharestore") ? VELM_SHARE_LOC_SHARESTORE : VELM_SHARE_LOC_EXTERNAL;
    case VOLUME_KIND_INTERNAL:
    case VOLUME_KIND_X:
        return VELM_SHARE_LOC_INTERNAL;
    case VOLUME_KIND_GLUSTER:
        return VELM_SHARE_LOC_GLUSTER;
    default:
        return VELM_SHARE_LOC_NONE;
    }
}

// The reverse of the table in share_alloc_from_conf.cpp, which reads these four words back into
// the same bits and browseable flag. A change to one must be made in the other.
const char *encryption_word(int status, int browseable) {
    if (!(status & VELM_SHARE_STATUS_ENCRYPTED)) return nullptr;
    if (status & VELM_SHARE_STATUS_ENC_SHOW) return browseable ? "show" : "no";
    return browseable ? "yes" : "hide";
}

bool model_without_disks() { return VLIBCConfMaxdisksGet() == 0; }

bool copy_out(std::string_view text, char *buf, int cb) {
    // cb counts the NUL: a text of 5 characters needs 6. With cb at 0 or below the buffer is not
    // touched at all.
    if (cb <= 0 || text.size() >= static_cast<size_t>(cb)) {
        if (cb > 0) buf[0] = '\0';
        VLIBC_ERR_SET(VELMERR_BUFFER_SMALL);
        return false;
    }
    std::memcpy(buf, text.data(), text.size());
    buf[text.size()] = '\0';
    return true;
}

}  // namespace velm::share
