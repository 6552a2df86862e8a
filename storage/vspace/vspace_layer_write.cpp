// The writers of the layer file: one space's line set or removed, or the
// whole file removed, each under the exclusive lock and archived after.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/diag.h"
#include "common/owners.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/storage/vspace.h"

VELM_SOURCE_NAME("vspace_layer");

namespace {

// The lock handle, released on every path.
struct LayerLock {
    FILE *handle = nullptr;
    ~LayerLock() { VELMVirtualSpaceLayerUnlock(&handle); }
};

// A line is worth keeping only while it names a layer device: SPACE,
// REFERENCE and any other name are never enough, and an empty device is
// no layer.
bool has_layer(const VLIBCSzHash *hash) {
    for (int type : {VSPACE_LAYER_HA, VSPACE_LAYER_SNAPSHOT_ORG, VSPACE_LAYER_FCACHE}) {
        const char *value = VLIBCSzHashGetValue(hash, VELMVirtualSpaceImplementNameGet(type));
        if (value != nullptr && value[0] != '\0') return true;
    }
    return false;
}

int remove_key(const char *key) {
    if (VLIBCFileRemoveKey(VSPACE_LAYER_FILE, key) >= 0) return 0;
    if (VLIBCErrGet() == VELMERR_NOT_FOUND || access(VSPACE_LAYER_FILE, F_OK) != 0) return 0;
    VELM_LOG(LOG_ERR, "failed to remove key (%s) of %s. ret = %d " VELM_ERR_FMT, key, VSPACE_LAYER_FILE, -1,
             VELM_ERR_ARGS);
    return -1;
}

}  // namespace

extern "C" int VELMVirtualSpaceLayerSet(const char *szKey, const VLIBCSzHash *pHash) {
    if (szKey == nullptr || pHash == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    if (VLIBCSzHashCount(pHash) == 0) return 0;
    const bool keep = has_layer(pHash);
    char *text = keep ? VELMVirtualSpaceLayerEntryTostr(pHash) : nullptr;
    if (keep && text == nullptr) return -1;
    int rc = 0;
    {
        LayerLock lock;
        if (VELMVirtualSpaceLayerLock(VSPACE_LAYER_LOCK_EXCLUSIVE, &lock.handle) < 0) {
            free(text);
            return -1;
        }
        if (!keep) {
            rc = remove_key(szKey);
        } else if (VLIBCFileSetKeyValue(VSPACE_LAYER_FILE, szKey, text, "%s=\"%s\"\n") < 0) {
            VELM_LOG(LOG_ERR, "failed to set key value (%s/%s) into %s. " VELM_ERR_FMT, szKey, text,
                     VSPACE_LAYER_FILE, VELM_ERR_ARGS);
            rc = -1;
        }
    }
    free(text);
    if (rc < 0) return -1;
    if (VELMVirtualSpaceLayerArchive() < 0) {
        VELM_LOG(LOG_ERR, "failed to archive layer file for space[%s]. " VELM_ERR_FMT, szKey, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}

extern "C" int VELMVirtualSpaceLayerDelete(const char *szKey, int archive) {
    if (access(VSPACE_LAYER_FILE, F_OK) != 0) return 0;
    {
        LayerLock lock;
        if (VELMVirtualSpaceLayerLock(VSPACE_LAYER_LOCK_EXCLUSIVE, &lock.handle) < 0) return -1;
        if (szKey != nullptr) {
            if (remove_key(szKey) < 0) return -1;
        } else if (unlink(VSPACE_LAYER_FILE) != 0 && errno != ENOENT) {
            VELM_LOG(LOG_ERR, "failed to remove %s, errno=%m", VSPACE_LAYER_FILE);
            return VLIBC_FAIL(VELMERR_WRITE);
        }
    }
    if (!archive) return 0;
    // The archive is a copy of the file: with the file gone it goes too,
    // so that a restore cannot bring back layers that no longer exist.
    if (szKey == nullptr) {
        if (unlink(VSPACE_LAYER_ARCHIVE) != 0 && errno != ENOENT) return VLIBC_FAIL(VELMERR_WRITE);
        return 0;
    }
    return VELMVirtualSpaceLayerArchive();
}
