// Listing shares by kind.
#include <strings.h>

#include <cstring>
#include <string_view>

#include "common/diag.h"
#include "internal.h"
#include "velm/storage/volume.h"

VELM_SOURCE_NAME("share_enum");

namespace {

// The root of a USB share volume ("/volumeUSB%d/usbshare%d-%d").
bool is_usb_root(const char *path) {
    if (std::strncmp(path, "/volumeUSB", 10) != 0) return false;
    VOLUME_PATH_INFO info;
    if (VELMVolumeSharePathParse(path, &info) != 0 || info.kind != VOLUME_KIND_USB) return false;
    const std::string_view root(info.szVolPath);
    // The volume's root must be the whole share path, so a share in a folder below it does not
    // count, nor does a root that ends in a plain "/usbshare" with no numbers.
    return root == path && !root.ends_with("/usbshare");
}

// Unlike the USB test, this looks at the prefix alone, so any folder on such a volume counts.
bool is_sata(const char *path) { return std::strncmp(path, "/volumeSATA", 11) == 0; }

bool is_gluster(const char *path) {
    if (std::strncmp(path, "/volumeGluster", 14) != 0) return false;
    VOLUME_PATH_INFO info;
    return VELMVolumeSharePathParse(path, &info) == 0 && info.kind == VOLUME_KIND_GLUSTER;
}

}  // namespace

// Returns 0 when at least one of the wanted kinds fits and -1 when none does, so the result must
// not be read as a boolean. Bad arguments give -1 too, with the error set.
extern "C" int VELMShareDBEnumTypeMatched(const VELM_SHARE *pShare, int flags) {
    if (!pShare || flags < 1 || flags > VELM_SHARE_ENUM_ALL) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    const char *path = velm::share::text_or_empty(pShare->szPath);
    const int enc = pShare->status & (VELM_SHARE_STATUS_ENCRYPTED | VELM_SHARE_STATUS_ENC_SHOW);
    const bool usb = is_usb_root(path), sata = is_sata(path), gluster = is_gluster(path);
    const bool encrypted = enc & VELM_SHARE_STATUS_ENCRYPTED;
    // Local is what remains once the other kinds are ruled out. A share in a folder below a USB
    // root is not a USB share here, so it counts as local unless it is encrypted.
    if ((flags & VELM_SHARE_ENUM_LOCAL) && !usb && !sata && !gluster && !encrypted) return 0;
    if ((flags & VELM_SHARE_ENUM_USB) && usb) return 0;
    if ((flags & VELM_SHARE_ENUM_SATA) && sata) return 0;
    if ((flags & VELM_SHARE_ENUM_GLUSTER) && gluster) return 0;
    if ((flags & VELM_SHARE_ENUM_ENC_SHOW) && enc == (VELM_SHARE_STATUS_ENCRYPTED | VELM_SHARE_STATUS_ENC_SHOW))
        return 0;
    // Equality means the show bit is clear. An encrypted share with both bits set matches ENC_SHOW
    // and not this; one with only the show bit matches neither.
    if ((flags & VELM_SHARE_ENUM_ENC_HIDE) && enc == VELM_SHARE_STATUS_ENCRYPTED) return 0;
    return -1;
}

// Adds the names to a list the caller has already allocated and returns how many were added. On -1
// the names pushed before the failure are still in the list.
extern "C" int VELMShareEnum(VLIBCSzList **ppList, int flags) {
    if (!ppList || !*ppList || flags < 1 || flags > VELM_SHARE_ENUM_ALL) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    velm::share::ReadSession session;
    if (!session.db()) return -1;
    VLIBC_BDB *bdb = session.db()->pBdb;
    VLIBCBdbCursorSetType(bdb, VLIBC_BDB_CURSOR_FIRST);
    void *key = nullptr, *data = nullptr;
    size_t cb_key = 0, cb_data = 0;
    int count = 0;
    for (;;) {
        if (VLIBCBdbCursorGet(bdb, 1, &key, &cb_key, &data, &cb_data) != 0) {
            // The end of the records ends the list; a failed read fails it,
            // since a partial list would look like shares were gone.
            if (VLIBCErrGet() != VELMERR_DB_END) count = -1;
            break;
        }
        VLIBCBdbCursorSetType(bdb, VLIBC_BDB_CURSOR_NEXT);
        // Only the name, the path and the status are read: the rest of the
        // record is not parsed.
        VELM_SHARE share;
        // The texts of this share point into data, so they hold only until the next cursor read,
        // and the share itself must not be freed.
        if (velm::share::view_listed(static_cast<const char *>(data), cb_data, share) != 0) {
            // One damaged record hides no other share.
            VELM_LOG(LOG_WARNING, "Skip damaged share record [%.*s]",
                     static_cast<int>(strnlen(static_cast<const char *>(key), cb_key)), static_cast<const char *>(key));
            continue;
        }
        if (VELMShareDBEnumTypeMatched(&share, flags) != 0) continue;
        if (VLIBCSzListPush(ppList, share.szName) < 0) {
            count = -1;
            break;
        }
        ++count;
    }
    VLIBCBdbDataFree(key);
    VLIBCBdbDataFree(data);
    session.end();
    return count;
}
