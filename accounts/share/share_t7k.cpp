// Hooks of share replication: the replicated shares' watchers follow a
// moved share or a changed automatic mount.
#include <cstring>
#include <string>

#include "common/diag.h"
#include "internal.h"
#include "velm/core/conf.h"
#include "velm/core/file.h"
#include "velm/core/proc.h"

VELM_SOURCE_NAME("share_t7k");

namespace {

constexpr char kRemove[] = "/usr/velm/bin/t7k_rmWatchedShare";
constexpr char kAdd[] = "/usr/velm/bin/t7k_addWatchedShare";
constexpr char kSync[] = "/usr/velm/bin/t7k_syncShareRealtimeTask";

bool encrypted(const VELM_SHARE &s) { return s.status & VELM_SHARE_STATUS_ENCRYPTED; }

// Where the share's data lies: its path, or an encrypted share's storage folder.
bool storage_path(const VELM_SHARE &s, std::string &out) {
    // On false, out is left as it was, so the caller must use the result and not the text.
    if (!s.szPath || !*s.szPath) return false;
    if (!encrypted(s)) {
        out = s.szPath;
        return true;
    }
    // For an encrypted share at /volume1/docs this gives /volume1/@docs@. The buffer needs three
    // bytes more than the path, for the two at signs and the final zero.
    char buf[4096];
    if (VELMShareEncryptionPathGet(s.szPath, buf, sizeof buf) != 0) {
        VELM_LOG(LOG_ERR, "get encpath [%s] failed.", s.szPath);
        return false;
    }
    out = buf;
    return true;
}

// Runs the program with an argument vector; only a failure to run counts,
// its exit status is logged.
int run(const char *program, const char *a1, const char *a2 = nullptr, const char *a3 = nullptr,
        const char *a4 = nullptr) {
    // Unused arguments stay null, and the last null is cast so that a pointer, not an integer,
    // ends the variable argument list.
    const int status = VLIBCExecWait(program, a1, a2, a3, a4, static_cast<const char *>(nullptr));
    if (status > 0) VELM_LOG(LOG_WARNING, "%s exited with %d", program, status);
    return status < 0 ? status : 0;
}

}  // namespace

// Does nothing and returns 0 unless the feature is switched on, the old name is set and all three
// programs are regular files.
extern "C" int VELMShareT7kWatchedShareUpdate(const VELM_SHARE *pOld, const VELM_SHARE *pNew) {
    if (!pOld || !pNew) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    if (!VLIBCConfDefaultsKeyIsYes("support_t7k") || !pOld->szName || !*pOld->szName ||
        VLIBCFileIsRegular(kRemove) != 1 || VLIBCFileIsRegular(kAdd) != 1 || VLIBCFileIsRegular(kSync) != 1)
        return 0;
    std::string old_path, new_path;
    // Both paths are looked up, whatever the first gives.
    const bool old_known = storage_path(*pOld, old_path);
    const bool new_known = storage_path(*pNew, new_path);
    // An unknown path counts as moved, because it cannot be shown to be the same. A change of
    // encryption counts too, even with szPath unchanged: /volume1/docs and /volume1/@docs@ differ.
    const bool moved = !old_known || !new_known || old_path != new_path;
    if (moved) {
        // The old watch goes first, by its old name, path and encryption. If the program cannot be
        // run the new watch is not added, but a nonzero exit status does not stop the sequence.
        int ret = run(kRemove, pOld->szName, velm::share::text_or_empty(pOld->szPath), encrypted(*pOld) ? "1" : "0", "0");
        if (ret < 0) {
            VELM_LOG(LOG_ERR, "Failed to remove T7K fake shares. shareName:[%s]  ret:[%d]", pOld->szName, ret);
            return -1;
        }
        // The old name is passed along with the new one, which differs from it after a rename.
        ret = run(kAdd, pOld->szName, velm::share::text_or_empty(pNew->szName),
                  velm::share::text_or_empty(pNew->szPath), encrypted(*pNew) ? "1" : "0");
        if (ret < 0) {
            VELM_LOG(LOG_ERR, "Failed to create T7K fake shares. shareName:[%s]  ret:[%d]",
                     velm::share::text_or_empty(pNew->szName), ret);
            return -1;
        }
        // A moved share ends here, so the automatic mount is compared only for a share that stayed
        // in place.
        return 0;
    }
    // Only a change of this one bit starts the sync; when it is equal in both records nothing is
    // run.
    if ((pOld->status & VELM_SHARE_STATUS_AUTODECRYPT) != (pNew->status & VELM_SHARE_STATUS_AUTODECRYPT)) {
        const int ret = run(kSync, velm::share::text_or_empty(pNew->szName));
        if (ret < 0) {
            VELM_LOG(LOG_ERR, "Sync AutoMount-changed share error. shareName:[%s]  ret:[%d]",
                     velm::share::text_or_empty(pNew->szName), ret);
            return -1;
        }
    }
    return 0;
}

extern "C" int VELMShareIsFileIndexEnabled(const char *szPath) {
    VELM_SHARE *raw = nullptr;
    // The path may lie anywhere inside the share. An error or a path in no share reads as not
    // indexed, and the record is owned only after a successful lookup.
    if (!szPath || VELMShareGetByAttrStr(szPath, VELM_SHARE_ATTR_PATH, &raw) != 0) return 0;
    velm::ShareOwner share(raw);
    return share->status & VELM_SHARE_STATUS_FILEINDEX ? 1 : 0;
}
