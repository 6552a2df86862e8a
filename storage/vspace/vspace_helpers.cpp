// Layer helpers for callers outside this library: unloading the whole
// stack, guarded unloads, loading one layer, online resizing and writing a
// changed line back.
#include <cstdio>
#include <string>

#include "common/diag.h"
#include "storage/vspace/internal.h"
#include "velm/core/error.h"

// Drives a space's layers through the operation slots of the layer table, keeping a hash of layer
// name to device in step with what is up. The load paths pass a device name from the layer's hook
// into the hash and the caller's buffer, while the unload path drops the hash key once the hook
// has succeeded. Full unload walks the table backwards and online resize walks it forwards, so
// table order is the stacking order these functions rely on. Nothing here writes the layer file
// until the commit step, which a caller runs after changing the hash.
VELM_SOURCE_NAME("vspace_helpers");

using namespace velm::storage::vspace;

namespace {
// Room for a device name with its terminating NUL, so a hook can return at most 127 characters.
constexpr int kDevice = 128;
}

// Takes layers off from the end of the table to its start, skipping those with no device in the
// hash. The first failure stops the walk, since the layers below may still be in use by the one
// that stayed. Bad parameters return before pTypes is written.
extern "C" int VELMVirtualSpaceImplementUnloadAll(SPACE_INFO *pSpace, VLIBCSzHash **ppHash, char *szOut, int cbOut,
                                                  int *pTypes) {
    if (pSpace == nullptr || ppHash == nullptr || *ppHash == nullptr || szOut == nullptr || cbOut <= 0)
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    int types = 0;
    // With no layer to unload, the caller still gets a usable answer: the space's own device.
    snprintf(szOut, static_cast<size_t>(cbOut), "%s", pSpace->szDevice);
    for (const auto *impl = table_end(); impl != table_begin();) {
        // The end pointer is one past the last entry, so it is stepped back before the entry is
        // read.
        --impl;
        const char *found = layer_device(*ppHash, *impl);
        if (found == nullptr) continue;
        // The name is copied because the unload receives the hash and may drop the entry that
        // found points into, while the error log still needs it.
        const std::string device = found;
        if (VELMVirtualSpaceImplementLayerUnload(impl->type, device.c_str(), pSpace, ppHash, szOut, cbOut) < 0) {
            VELM_LOG(LOG_ERR, "Failed to unload layer [%s] of flashcache on [%s] of space [%s]", impl->szName,
                     device.c_str(), pSpace->szDevice);
            // On failure the mask holds just the layers already taken off, so a caller can tell
            // what to bring back. If layers with bits 4 and 2 came off and the one with bit 1
            // failed, it reads 6.
            if (pTypes != nullptr) *pTypes = types;
            return -1;
        }
        types |= impl->type;
    }
    if (pTypes != nullptr) *pTypes = types;
    return 0;
}

// Asks the layer's mayAct before unloading, and a layer without that hook is refused like one that
// says no. The hash is left as it was on each failing path, so it goes on naming the layer.
extern "C" int VELMVirtualSpaceImplementUnloadChecked(const VIRTUAL_SPACE_LAYER_IMPL *pImpl, const char *szLayer,
                                                      SPACE_INFO *pSpace, VLIBCSzHash **ppHash) {
    if (pImpl == nullptr || szLayer == nullptr || pSpace == nullptr || ppHash == nullptr || *ppHash == nullptr)
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    VSPACE_MAY_ACT_ARGS may{pSpace->type, nullptr, VSPACE_ACTION_UNLOAD, 0};
    if (pImpl->ops.mayAct == nullptr || pImpl->ops.mayAct(&may) == 0) {
        VLIBC_ERR_SET(VELMERR_ACCESS);
        VELM_LOG(LOG_ERR, "Not allow to to unload [%s] on [%s] " VELM_ERR_FMT, pImpl->szName, pSpace->szDevice,
                 VELM_ERR_ARGS);
        return -1;
    }
    VSPACE_DELETE_ARGS args{szLayer, pSpace, nullptr};
    if ((pImpl->ops.unload != nullptr ? pImpl->ops.unload(&args) : VSPACE_SLOT_EMPTY) < 0) {
        VELM_LOG(LOG_ERR, "Failed to unload [%s] of [%s]", pImpl->szName, pSpace->szDevice);
        return -1;
    }
    // Removed only after the unload succeeded; dropping it earlier would lose track of a layer
    // that is still up.
    VLIBCSzHashRemoveKey(*ppHash, pImpl->szName);
    return 0;
}

// Prefers loading an existing layer and creates one only when mayAct refuses the load. A load that
// is allowed but fails ends the call and does not fall through to create, so a broken layer is not
// answered by making a new one.
extern "C" int VELMVirtualSpaceImplementLoadOrCreate(const VIRTUAL_SPACE_LAYER_IMPL *pImpl, const char *szUnder,
                                                     SPACE_INFO *pSpace, void *pConfig, VLIBCSzHash **ppHash,
                                                     char *szOut, int cbOut) {
    if (pImpl == nullptr || szUnder == nullptr || pSpace == nullptr || ppHash == nullptr || *ppHash == nullptr ||
        szOut == nullptr || cbOut <= 0)
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    if (pImpl->ops.supported == nullptr || pImpl->ops.supported() == 0) return VLIBC_FAIL(VELMERR_UNAVAILABLE);
    void *found = nullptr;
    if (pConfig != nullptr && pImpl->ops.confSearch != nullptr) {
        VSPACE_SEARCH_ARGS search{pSpace, pConfig};
        // Anything but a positive result clears the pointer, so the hooks see either a
        // configuration that was found or null.
        if (pImpl->ops.confSearch(&search, &found) <= 0) found = nullptr;
    }
    char device[kDevice] = {};
    VSPACE_CREATE_ARGS args{szUnder, pSpace, found};
    VSPACE_MAY_ACT_ARGS load{pSpace->type, found, VSPACE_ACTION_LOAD, 0};
    VSPACE_MAY_ACT_ARGS create{pSpace->type, found, VSPACE_ACTION_CREATE, 1};
    if (pImpl->ops.mayAct != nullptr && pImpl->ops.mayAct(&load)) {
        if ((pImpl->ops.load != nullptr ? pImpl->ops.load(&args, device, sizeof device) : VSPACE_SLOT_EMPTY) < 0) {
            VELM_LOG(LOG_ERR, "Failed to load virtual space of space [%s]", pSpace->szDevice);
            return -1;
        }
    } else if (pImpl->ops.mayAct != nullptr && pImpl->ops.mayAct(&create)) {
        int rc = pImpl->ops.create != nullptr ? pImpl->ops.create(&args, device, sizeof device) : VSPACE_SLOT_EMPTY;
        if (rc < 0) {
            VELM_LOG(LOG_ERR, "Failed to create layer [%s] on device [%s] of space [%s], ret=%d", pImpl->szName, szUnder,
                     pSpace->szDevice, rc);
            return -1;
        }
    } else {
        return VLIBC_FAIL(VELMERR_ACCESS);
    }
    // The caller's copy is cut to cbOut - 1 characters if needed, while the hash receives the name
    // from the full local buffer.
    snprintf(szOut, static_cast<size_t>(cbOut), "%s", device);
    return VLIBCSzHashSetValue(ppHash, pImpl->szName, device) < 0 ? -1 : 0;
}

// Loads the layer of one type without asking supported or mayAct, so that decision rests with the
// caller. The hash must already hold at least one entry; an empty one is rejected as a bad
// parameter.
extern "C" int VELMVirtualSpaceImplementLoadOne(int type, SPACE_INFO *pSpace, const char *szUnder, void *pConfig,
                                                VLIBCSzHash **ppHash, char *szOut, int cbOut) {
    if (pSpace == nullptr || szUnder == nullptr || ppHash == nullptr || *ppHash == nullptr ||
        VLIBCSzHashCount(*ppHash) == 0 || szOut == nullptr || cbOut <= 0) {
        VELM_LOG(LOG_ERR, "Bad Parameters, space(%s), under(%s), hash(%s), hash content(%s)",
                 pSpace ? "Not NULL" : "NULL", szUnder ? "Not NULL" : "NULL",
                 ppHash && *ppHash ? "Not NULL" : "NULL",
                 ppHash && *ppHash && VLIBCSzHashCount(*ppHash) > 0 ? "Not NULL" : "NULL");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    const auto *impl = VELMVirtualSpaceImplementFind(type);
    if (impl == nullptr) return VLIBC_FAIL(VELMERR_NO_LAYER_TYPE);
    char device[kDevice] = {};
    VSPACE_CREATE_ARGS args{szUnder, pSpace, pConfig};
    // The order matters: load fills device, which the last step stores under the layer's name.
    // REFERENCE and SPACE are refreshed too, as the layer line is later written from this hash and
    // looked up by those two values.
    if ((impl->ops.load != nullptr ? impl->ops.load(&args, device, sizeof device) : VSPACE_SLOT_EMPTY) < 0 ||
        VLIBCSzHashSetValue(ppHash, "REFERENCE", pSpace->szPath) < 0 ||
        VLIBCSzHashSetValue(ppHash, "SPACE", pSpace->szDevice) < 0 ||
        VLIBCSzHashSetValue(ppHash, impl->szName, device) < 0) {
        VELM_LOG(LOG_ERR, "Failed to load [%s] on [%s]", impl->szName, szUnder);
        return -1;
    }
    snprintf(szOut, static_cast<size_t>(cbOut), "%s", device);
    return 0;
}

// Resizes the layers chosen by the bits in types, in table order, so a lower layer has its new
// size before the one above is resized. A chosen layer missing from the hash stops the walk, with
// earlier ones already resized. If no bit matches, the result is 0 and szOut is untouched.
extern "C" int VELMVirtualSpaceImplementOnlineResize(SPACE_INFO *pSpace, int types, const VLIBCSzHash *pHash,
                                                     char *szOut, int cbOut) {
    if (pSpace == nullptr || pHash == nullptr || szOut == nullptr || cbOut <= 0)
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    for (const auto *impl = table_begin(); impl != table_end(); ++impl) {
        if ((types & impl->type) == 0) continue;
        const char *device = layer_device(pHash, *impl);
        if (device == nullptr) {
            VELM_LOG(LOG_ERR, "vspace [%s] is not alive in space [%s]", impl->szName, pSpace->szDevice);
            return VLIBC_FAIL(VELMERR_NOT_FOUND);
        }
        char under[kDevice] = {};
        // args keeps a pointer to under, which is still empty here; the lookup in the next
        // condition fills it before the hook runs.
        VSPACE_RESIZE_ARGS args{pSpace, under};
        if (VELMVirtualSpaceImplementUnderDevGet(impl->type, pHash, under, sizeof under) < 0 ||
            (impl->ops.onlineResize != nullptr ? impl->ops.onlineResize(&args) : VSPACE_SLOT_EMPTY) < 0) {
            VELM_LOG(LOG_ERR, "Failed to online resize of flashcache on %s of space [%s]", under, pSpace->szDevice);
            return -1;
        }
        // Overwritten on each pass, so the caller ends up with the device of the last layer
        // resized.
        snprintf(szOut, static_cast<size_t>(cbOut), "%s", device);
    }
    return 0;
}

// Stores the layer line first and refreshes pSpace from the same hash only once that worked. The
// top device is optional: a failed lookup is logged but still returns 0, because the line has been
// written by then.
extern "C" int VELMVirtualSpaceImplementCommit(const char *szUuid, const VLIBCSzHash *pHash, SPACE_INFO *pSpace,
                                               char *szTop, int cbTop) {
    if (szUuid == nullptr || pHash == nullptr || pSpace == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    if (VELMVirtualSpaceLayerSet(szUuid, pHash) < 0) return VLIBC_FAIL(VELMERR_OPERATION);
    if (VELMVirtualSpaceLayerInfoFill(pHash, pSpace) < 0) {
        VELM_LOG(LOG_ERR, "Failed to fill virtual space [%s]", pSpace->szDevice);
        return -1;
    }
    if (szTop != nullptr && cbTop > 0 && VELMVirtualSpaceTopDevGet(pHash, szTop, cbTop) < 0)
        VELM_LOG(LOG_ERR, "Failed to get mount path of space [%s]", pSpace->szDevice);
    return 0;
}
