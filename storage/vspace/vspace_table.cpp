// The layer table: one entry per layer type in stack order, each with its
// fourteen slots; the high-availability and snapshot-origin slots live
// here, the SSD-cache slots in fcache_layer.cpp.
#include <cstdio>
#include <cstring>

#include "common/diag.h"
#include "storage/vspace/internal.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/storage/ha.h"
#include "velm/storage/snapshot_origin.h"

// Stacks optional block-device layers on a storage space and reaches each one through a row of
// function pointers in one constant table. A create or load slot takes the device beneath it and
// writes the name of its own device to the caller's buffer, which the next layer up can then use.
// Rows run from the bottom of the stack to the top, so searches for an underlying device walk the
// table backwards. The exported functions find a row by its type, test a slot for null where a row
// may leave it empty, and turn a missing row or result into a null or error return.
VELM_SOURCE_NAME("vspace_table");

using namespace velm::storage::vspace;

namespace {

// ---- HA ----

int ha_create(const VSPACE_CREATE_ARGS *args, char *out, int cbOut) {
    if (args == nullptr || args->pSpace == nullptr || args->szUnderDevice == nullptr || out == nullptr) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    VELM_LOG(LOG_DEBUG, "HA_Create.");
    if (VELMHADlSpaceCreate(args->pSpace, args->szUnderDevice) < 0) {
        VELM_LOG(LOG_ERR, "failed to create drbd %s", args->szUnderDevice);
        return -1;
    }
    // The drbd name can be asked for once the space exists; it goes out as this layer's device,
    // replacing szUnderDevice for whatever sits above.
    if (VELMHADlDrbdNameGet(args->pSpace, out, cbOut) < 0) {
        VELM_LOG(LOG_ERR, "failed to get drbd dev name for %s", args->pSpace->szDevice);
        return -1;
    }
    return 0;
}

// Loading creates nothing: it looks up the name of the drbd device that already belongs to the
// space. szUnderDevice must still be set, although it is not used after the check.
int ha_load(const VSPACE_CREATE_ARGS *args, char *out, int cbOut) {
    if (args == nullptr || args->pSpace == nullptr || args->szUnderDevice == nullptr || out == nullptr) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    VELM_LOG(LOG_DEBUG, "HA_Load.");
    if (VELMHADlDrbdNameGet(args->pSpace, out, cbOut) < 0) {
        VELM_LOG(LOG_ERR, "failed to get drbd dev name for %s", args->pSpace->szDevice);
        return -1;
    }
    return 0;
}

int ha_delete(const VSPACE_DELETE_ARGS *args) {
    if (args == nullptr || args->pSpace == nullptr) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    VELM_LOG(LOG_DEBUG, "HA_Delete.");
    if (VELMHADlSpaceDelete(args->pSpace) != 0) {
        VELM_LOG(LOG_ERR, "failed to remove drbd %s", args->pSpace->szDevice);
        return -1;
    }
    return 0;
}

// Unloading checks its arguments and leaves the drbd device alone; removing it belongs to
// ha_delete.
int ha_unload(const VSPACE_DELETE_ARGS *args) {
    if (args == nullptr || args->pSpace == nullptr) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    VELM_LOG(LOG_DEBUG, "HA_UnLoad.");
    return 0;
}

int ha_resize(const VSPACE_RESIZE_ARGS *args) {
    if (args == nullptr || args->pSpace == nullptr || args->szDevice == nullptr) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    if (VELMHADlSpaceExpandResize(args->pSpace, args->szDevice) < 0) {
        VELM_LOG(LOG_ERR, "failed to update size on %s", args->szDevice);
        return -1;
    }
    return 0;
}

// Reports failure without writing the flag, unlike origin_statistics, which sets the flag to 1 and
// succeeds.
int ha_statistics(const VSPACE_STAT_ARGS *, int *) { return -1; }
int no_stage(int) { return 0; }
int ha_may_act(const VSPACE_MAY_ACT_ARGS *args) {
    return args != nullptr && (args->spaceType == SPACE_TYPE_VOLUME || args->spaceType == SPACE_TYPE_ISCSI);
}
int ha_supported(void) { return VELMHAIsRunning(); }
// Zero means nothing was found: VELMVirtualSpaceImplementConfSearch accepts positive results
// alone, so layers using this slot yield a null configuration.
int no_search(const VSPACE_SEARCH_ARGS *, void **) { return 0; }
void *no_config(void) { return nullptr; }
// Pairs with no_config, which hands out no memory, so there is nothing to release.
void no_free(void *) {}

// ---- SNAPSHOT_ORG ----

int origin_create(const VSPACE_CREATE_ARGS *args, char *out, int cbOut) {
    if (args == nullptr || args->pSpace == nullptr || args->szUnderDevice == nullptr || out == nullptr) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    SPACE_INFO *space = args->pSpace;
    if (VELMSnapshotOriginTargetCreate(args->szUnderDevice, space->szPath, out, cbOut) < 0) {
        VELM_LOG(LOG_ERR, "Failed to create snapshot-origin of %s is failed", space->szPath);
        return -1;
    }
    // The space record keeps the origin device name for as long as the target exists. This
    // function also fills the load slot, so the name is set again on each load, and origin_delete
    // clears it.
    snprintf(space->szOriginDevice, sizeof space->szOriginDevice, "%s", out);
    return 0;
}

int origin_delete(const VSPACE_DELETE_ARGS *args) {
    if (args == nullptr || args->pSpace == nullptr || args->szLayerDevice == nullptr) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    if (VELMSnapshotOriginTargetRemove(args->pSpace->szPath, args->szLayerDevice) < 0) {
        VELM_LOG(LOG_ERR, "failed to remove snapshot-origin %s", args->szLayerDevice);
        return -1;
    }
    // Cleared after the removal has succeeded; when removal fails, the record still names the
    // device that is in place.
    args->pSpace->szOriginDevice[0] = '\0';
    return 0;
}

int origin_resize(const VSPACE_RESIZE_ARGS *args) {
    if (args == nullptr || args->pSpace == nullptr || args->szDevice == nullptr) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    if (VELMSnapshotOriginResize(args->pSpace, args->szDevice) < 0) {
        VELM_LOG(LOG_ERR, "failed to update size on %s", args->szDevice);
        return -1;
    }
    return 0;
}

int origin_statistics(const VSPACE_STAT_ARGS *, int *flag) {
    if (flag != nullptr) *flag = 1;
    return 0;
}

// Stages 1 and 2 need the snapshot-origin module, so it is initialised there; other stage numbers
// succeed without doing anything.
int origin_stage(int stage) {
    if (stage != 1 && stage != 2) return 0;
    if (VELMSnapshotOriginModuleInit() < 0) {
        VELM_LOG(LOG_ERR, "Failed to init snapshot origin, " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}

int origin_may_act(const VSPACE_MAY_ACT_ARGS *args) { return args != nullptr && args->spaceType == SPACE_TYPE_VOLUME; }

// Both files must say yes: the defaults file for the model's support and the one in /etc for the
// switch. Comparing with 1 makes an error from either lookup count as unsupported.
int origin_supported(void) {
    return VLIBCFileCheckKeyValue("/etc.defaults/velminfo.conf", "supportsnapshot", "yes", 0) == 1 &&
           VLIBCFileCheckKeyValue("/etc/velminfo.conf", "enable_snapshot_origin", "yes", 0) == 1;
}

}  // namespace

// Row order is part of the behaviour, because VELMVirtualSpaceImplementUnderDevGet treats earlier
// rows as lying beneath later ones. Each szName doubles as the hash key for that layer's device,
// and each type is tested as a bit, so types must not share bits. SNAPSHOT_ORG uses create and
// delete for load and unload too, since its target is set up anew each time. FCACHE leaves the
// resize slot null, which rules out online resizing. The row with type 0 ends the table and must
// stay last.
extern "C" const VIRTUAL_SPACE_LAYER_IMPL gVirtualSpaceLayerImplTable[] = {
    {VSPACE_LAYER_HA,
     "HA",
     {ha_create, ha_delete, ha_load, ha_unload, nullptr, ha_resize, ha_statistics, no_stage, ha_may_act, ha_supported,
      no_search, no_config, no_free, nullptr}},
    {VSPACE_LAYER_SNAPSHOT_ORG,
     "SNAPSHOT_ORG",
     {origin_create, origin_delete, origin_create, origin_delete, nullptr, origin_resize, origin_statistics,
      origin_stage, origin_may_act, origin_supported, no_search, no_config, no_free, nullptr}},
    {VSPACE_LAYER_FCACHE,
     "FCACHE",
     {fcache_create, fcache_delete, fcache_load, fcache_unload, fcache_change, nullptr, fcache_statistics, fcache_stage,
      fcache_may_act, fcache_supported, fcache_conf_search, fcache_conf_get, fcache_conf_free, fcache_spare}},
    {0, nullptr, {}},
};

namespace velm::storage::vspace {

const VIRTUAL_SPACE_LAYER_IMPL *table_begin() { return gVirtualSpaceLayerImplTable; }
// Returns the terminator itself, which is not a layer. With the three rows above, that is three
// past table_begin().
const VIRTUAL_SPACE_LAYER_IMPL *table_end() {
    const VIRTUAL_SPACE_LAYER_IMPL *end = gVirtualSpaceLayerImplTable;
    while (end->type != 0) ++end;
    return end;
}

// A missing key and an empty value both mean that the layer is not in use, so callers need a
// single null test.
const char *layer_device(const VLIBCSzHash *hash, const VIRTUAL_SPACE_LAYER_IMPL &impl) {
    const char *value = hash != nullptr ? VLIBCSzHashGetValue(hash, impl.szName) : nullptr;
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace velm::storage::vspace

// Compares for equality, so a mask of several types matches no row. Type 0 is not found either,
// since the loop stops before the terminator.
extern "C" const VIRTUAL_SPACE_LAYER_IMPL *VELMVirtualSpaceImplementFind(int type) {
    for (const auto *impl = table_begin(); impl != table_end(); ++impl)
        if (impl->type == type) return impl;
    VELM_LOG(LOG_ERR, "Not found implementation of %d", type);
    return nullptr;
}

extern "C" void *VELMVirtualSpaceImplementConfigGet(int type) {
    const auto *impl = VELMVirtualSpaceImplementFind(type);
    return impl != nullptr && impl->ops.confGet != nullptr ? impl->ops.confGet() : nullptr;
}

extern "C" void VELMVirtualSpaceImplementConfigFree(int type, void *pConfig) {
    // Returning before the lookup keeps a null configuration of an unknown type from logging an
    // error.
    if (pConfig == nullptr) return;
    const auto *impl = VELMVirtualSpaceImplementFind(type);
    if (impl != nullptr && impl->ops.confFree != nullptr) impl->ops.confFree(pConfig);
}

extern "C" void *VELMVirtualSpaceImplementConfSearch(int type, const VSPACE_SEARCH_ARGS *pArgs) {
    const auto *impl = VELMVirtualSpaceImplementFind(type);
    void *found = nullptr;
    if (impl == nullptr || impl->ops.confSearch == nullptr || pArgs == nullptr) return nullptr;
    // Starting found at null means a slot that reports success without storing a pointer still
    // gives null.
    return impl->ops.confSearch(pArgs, &found) > 0 ? found : nullptr;
}

// Takes a mask of layer types and refuses as soon as one selected row has no resize function. A
// mask of 0 selects nothing and gives 1; bits without a row are ignored.
extern "C" int VELMVirtualSpaceImplementCanOnlineResize(int types) {
    for (const auto *impl = table_begin(); impl != table_end(); ++impl)
        if ((types & impl->type) != 0 && impl->ops.onlineResize == nullptr) return 0;
    return 1;
}

// Decides one entry of a walk over layers; the flags carry over between calls, so the caller must
// clear them before the first one. For entries A, T, B with target T, the returns are 1, 0, 1 in
// stage 1, then 0, 0, 1 in stage 2, and 0, 1, 0 in stage 3.
extern "C" int VELMVirtualSpaceImplementStageCheck(int stage, int entryType, int targetType, int *pFound, int *pAct) {
    if (pFound == nullptr || pAct == nullptr) return 0;
    const bool target = entryType == targetType;
    switch (stage) {
    case 1:
        if (!target) return 1;
        *pFound = *pAct = 1;
        return 0;
    case 2:
        if (*pFound) return 1;
        if (target) *pFound = 1;
        return 0;
    case 3:
        if (target) {
            *pFound = 1;
            return 1;
        }
        // Entries after the target set pAct; those before it return 0 as well, but leave pAct
        // untouched.
        if (*pFound) *pAct = 1;
        return 0;
    case 4:
        VELM_LOG(LOG_ERR, "Unknown stage");
        return 0;
    default:
        return 0;
    }
}

extern "C" int VELMVirtualSpaceImplementUnderDevGet(int type, const VLIBCSzHash *pHash, char *szBuf, int cbBuf) {
    if (pHash == nullptr || szBuf == nullptr || cbBuf <= 0) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    bool passed = false;
    // Goes from the top row down and skips rows until the given type has been passed. For FCACHE
    // it tries SNAPSHOT_ORG, then HA; for HA no row is left and the SPACE entry decides.
    for (const auto *impl = table_end(); impl != table_begin();) {
        --impl;
        if (!passed) {
            passed = impl->type == type;
            continue;
        }
        if (const char *device = layer_device(pHash, *impl)) {
            snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", device);
            return 0;
        }
    }
    // SPACE holds the bare device below every layer, so it answers when no lower layer has a
    // device of its own.
    const char *space = VLIBCSzHashGetValue(pHash, "SPACE");
    if (space == nullptr || space[0] == '\0') {
        VELM_LOG(LOG_ERR, "Failed to load [%s] for layer [%X]", VELMVirtualSpaceImplementNameGet(type) ?: "", type);
        return VLIBC_FAIL(VELMERR_NOT_FOUND);
    }
    snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", space);
    return 0;
}
