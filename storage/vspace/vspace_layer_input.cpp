// A space's layer line as the layer operations take it, and the layer
// devices of a space record.
#include <cstdlib>
#include <cstring>

#include "common/diag.h"
#include "storage/vspace/internal.h"
#include "velm/storage/space_layer.h"

// Turns a space's record into the hash of its layer line, starting a bare line when the layer file
// holds none for it. The hash is either the caller's, cleared for reuse, or one made here and
// handed over on success. On top of that lookup, one function folds the line into a bit mask of
// layer types, and another refreshes the origin and top device fields of the record.
VELM_SOURCE_NAME("vspace_layer_input");

using namespace velm::storage::vspace;

extern "C" int VELMVirtualSpaceLayerInit(const SPACE_INFO *pSpace, VLIBCSzHash **ppHash) {
    if (pSpace == nullptr || ppHash == nullptr || *ppHash == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    VLIBCSzHashClear(*ppHash);
    if (VLIBCSzHashSetValue(ppHash, "REFERENCE", pSpace->szPath) < 0 ||
        VLIBCSzHashSetValue(ppHash, "SPACE", pSpace->szDevice) < 0)
        return -1;
    return 0;
}

extern "C" void VELMVirtualSpaceCommonInputFree(char *szUuid, VLIBCSzHash *pHash) {
    free(szUuid);
    VLIBCSzHashFree(pHash);
}

// Either output may be null when the caller does not want it. A hash made here stays with the
// local owner until the lookup has succeeded, so a failure frees it and puts null back in *ppHash.
extern "C" int VELMVirtualSpaceCommonInputGet(const SPACE_INFO *pSpace, char **pszUuid, VLIBCSzHash **ppHash) {
    if (pSpace == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    velm::SzHashOwner made;
    if (ppHash != nullptr) {
        if (*ppHash != nullptr) {
            VLIBCSzHashClear(*ppHash);
        } else {
            made.reset(VLIBCSzHashAlloc(1024));
            if (!made) {
                VELM_LOG(LOG_ERR, "Failed to alloc list, " VELM_ERR_FMT, VELM_ERR_ARGS);
                return -1;
            }
            *ppHash = made.get();
        }
        VIRTUAL_SPACE_LAYER_SEARCH search{nullptr, pSpace};
        if (VELMVirtualSpaceLayerGet(VSPACE_LAYER_FILE, &search, ppHash, nullptr) < 0) {
            // A space without a line is no error: it gets one with just REFERENCE and SPACE, to
            // which layers can be added.
            if (VLIBCErrGet() != VELMERR_NOT_FOUND || VELMVirtualSpaceLayerInit(pSpace, ppHash) < 0) {
                VELM_LOG(LOG_ERR, "Failed to get vspace mapping list, " VELM_ERR_FMT, VELM_ERR_ARGS);
                if (made) *ppHash = nullptr;
                return -1;
            }
        }
        if (made) made.release();
    }
    if (pszUuid != nullptr) {
        *pszUuid = VELMSpaceUuidGet(pSpace);
        // A missing UUID does not fail the call; the caller finds null in *pszUuid.
        if (*pszUuid == nullptr) VELM_LOG(LOG_DEBUG, "Failed to get uuid of space [%s]", pSpace->szDevice);
    }
    return 0;
}

extern "C" int VELMVirtualSpaceLayerNumGet(const SPACE_INFO *pSpace, int *pTypes) {
    if (pSpace == nullptr || pTypes == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    VLIBCSzHash *hash = nullptr;
    if (VELMVirtualSpaceCommonInputGet(pSpace, nullptr, &hash) < 0) {
        VELM_LOG(LOG_ERR, "Failed to get space info " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    int types = 0;
    for (const auto &k : kLayerTable) {
        const char *value = VLIBCSzHashGetValue(hash, k.name);
        // An empty device counts as no layer. HA and FCACHE with devices give VSPACE_LAYER_HA |
        // VSPACE_LAYER_FCACHE.
        if (value != nullptr && value[0] != '\0') types |= k.type;
    }
    VLIBCSzHashFree(hash);
    *pTypes = types;
    return 0;
}

extern "C" int VELMVirtualSpaceInfoCheck(SPACE_INFO *pSpace) {
    if (pSpace == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    // Cleared before the lookup, so a space without a line ends with both names empty and a return
    // of 0.
    memset(pSpace->szOriginDevice, 0, sizeof pSpace->szOriginDevice);
    memset(pSpace->szTopDevice, 0, sizeof pSpace->szTopDevice);
    velm::SzHashOwner hash(VLIBCSzHashAlloc(1024));
    if (!hash) {
        VELM_LOG(LOG_ERR, "Failed to alloc list, " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    VIRTUAL_SPACE_LAYER_SEARCH search{nullptr, pSpace};
    int rc = VELMVirtualSpaceLayerGet(VSPACE_LAYER_FILE, &search, hash.addr(), nullptr);
    if (rc < 0) return VLIBCErrGet() == VELMERR_NOT_FOUND ? 0 : -1;
    if (VELMVirtualSpaceLayerInfoFill(hash.get(), pSpace) < 0) {
        VELM_LOG(LOG_ERR, "Failed to fill virtual space [%s]", pSpace->szDevice);
        return -1;
    }
    return 0;
}
