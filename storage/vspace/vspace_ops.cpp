// The layer operations: one layer created or deleted with the layers above
// it unloaded first and reloaded after, every layer deleted from the top,
// a change carried through all layers, and the checks before each.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "storage/vspace/internal.h"
#include "velm/core/error.h"

// Builds, removes and changes the stack of layers over a space, driving each layer type through
// the function slots of its table entry. An operation loads the space's line into a hash, works on
// the devices, updates the hash and then brings the layer file into step. Table order is stack
// order: walks that take layers down run from the end to the beginning, walks that bring them up
// run forward. Creating or deleting one layer unloads those above it first and reloads them after,
// whereas deleting all works from the top and needs no reload.
VELM_SOURCE_NAME("vspace_ops");

using namespace velm::storage::vspace;

namespace {

// Size of the local device path buffers, which leaves 127 characters and the terminator for a
// path.
constexpr int kDevice = 128;

// The UUID and line of a space, freed on every path.
struct Input {
    char *uuid = nullptr;
    VLIBCSzHash *hash = nullptr;
    ~Input() { VELMVirtualSpaceCommonInputFree(uuid, hash); }
    bool get(SPACE_INFO *space) {
        if (VELMVirtualSpaceCommonInputGet(space, &uuid, &hash) < 0) {
            VELM_LOG(LOG_ERR, "Failed to get space info " VELM_ERR_FMT, VELM_ERR_ARGS);
            return false;
        }
        return true;
    }
    // The line's key: the space's UUID, else the key the line was found
    // under; null when neither is known.
    const char *key() const {
        // The result is borrowed from this Input, either from uuid or from the hash, so it must
        // not be used after the Input is gone.
        if (uuid != nullptr && uuid[0] != '\0') return uuid;
        const char *line = VLIBCSzHashGetValue(hash, "UUID");
        return line != nullptr && line[0] != '\0' ? line : nullptr;
    }
};

// A configuration taken from a layer's slot 11, freed with its slot 12.
struct Config {
    int type;
    // Filled in after construction, and left null when the layer has no confGet or the caller
    // brings a configuration of its own.
    void *chain = nullptr;
    explicit Config(int t) : type(t) {}
    ~Config() { VELMVirtualSpaceImplementConfigFree(type, chain); }
};

// The hash written under the line's key; without a key nothing can be
// written (a null key would remove the whole file).
int write_line(const Input &in) {
    const char *key = in.key();
    if (key == nullptr) {
        VELM_LOG(LOG_ERR, "No key for the layer line of [%s]", VLIBCSzHashGetValue(in.hash, "SPACE") ?: "");
        return VLIBC_FAIL(VELMERR_NOT_FOUND);
    }
    // When the hash names no layer any more, the setter removes the key's line instead of writing
    // it, so deleting the last layer needs no case of its own.
    return VELMVirtualSpaceLayerSet(key, in.hash);
}

const char *space_name(const SPACE_INFO *space) { return space->szDevice; }

}  // namespace

// Walks from the top of the stack down to the entry for type, unloading each layer the line names,
// and stops before touching type itself. szOut tells the caller where to go on: mode 1 gives the
// device under type, on which a new layer can be put, and mode 2 gives type's own device, ready
// for removal. The hash is not changed, so Load can find the same layers in it later. On failure
// the layers already unloaded stay down.
extern "C" int VELMVirtualSpaceImplementUnload(const char *szUuid, SPACE_INFO *pSpace, int type,
                                               const VLIBCSzHash *pHash, int mode, char *szOut, int cbOut) {
    if (szUuid == nullptr || pSpace == nullptr || pHash == nullptr || szOut == nullptr || cbOut <= 0) {
        VELM_LOG(LOG_ERR, "Bad Parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    snprintf(szOut, static_cast<size_t>(cbOut), "%s", pSpace->szDevice);
    for (const auto *impl = table_end(); impl != table_begin();) {
        --impl;
        // With A, B and C in table order and type B, C is unloaded and the walk ends here.
        if (impl->type == type) {
            if (mode == 1) return VELMVirtualSpaceImplementUnderDevGet(type, pHash, szOut, cbOut);
            // In mode 2 a type that the line does not name leaves the space's own device in szOut.
            if (const char *own = layer_device(pHash, *impl); mode == 2 && own != nullptr)
                snprintf(szOut, static_cast<size_t>(cbOut), "%s", own);
            return 0;
        }
        const char *device = layer_device(pHash, *impl);
        if (device == nullptr) continue;
        VSPACE_DELETE_ARGS args{device, pSpace, nullptr};
        int rc = impl->ops.unload != nullptr ? impl->ops.unload(&args) : VSPACE_SLOT_EMPTY;
        if (rc < 0) {
            VELM_LOG(LOG_ERR, "Failed to unload layer [%s] on [%s/%s]", impl->szName, pSpace->szDevice, szUuid);
            return -1;
        }
    }
    return 0;
}

// The counterpart of Unload: passes over the entries up to and including type, then loads each
// layer the line names on the device the one before gave. With A, B and C in table order, type A
// and start d0, B is loaded on d0 and gives d1, C is loaded on d1 and gives d2, and szTop receives
// d2. With nothing above type, szTop receives szStart. A failure returns at once, with szTop
// unwritten and the layers already loaded left up.
extern "C" int VELMVirtualSpaceImplementLoad(int type, const char *szStart, const char *szUuid, SPACE_INFO *pSpace,
                                             const VLIBCSzHash *pHash, char *szTop, int cbTop) {
    if (szStart == nullptr || szUuid == nullptr || pSpace == nullptr || pHash == nullptr) {
        VELM_LOG(LOG_ERR, "Bad Parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    std::string current = szStart;
    bool after = false;
    for (const auto *impl = table_begin(); impl != table_end(); ++impl) {
        if (!after) {
            after = impl->type == type;
            continue;
        }
        if (layer_device(pHash, *impl) == nullptr) continue;
        // Declared inside the loop, so a layer's chain lives through its own load and is freed
        // before the next layer's turn.
        Config config(impl->type);
        config.chain = impl->ops.confGet != nullptr ? impl->ops.confGet() : nullptr;
        void *found = nullptr;
        if (config.chain != nullptr) {
            VSPACE_SEARCH_ARGS search{pSpace, config.chain};
            if (impl->ops.confSearch == nullptr || impl->ops.confSearch(&search, &found) <= 0) {
                VELM_LOG(LOG_ERR, "Failed to find config of [%s] on space [%s]", impl->szName, space_name(pSpace));
                // A failed search does not stop the load: the layer is loaded with a null
                // configuration.
                found = nullptr;
            }
        }
        char device[kDevice] = {};
        VSPACE_CREATE_ARGS args{current.c_str(), pSpace, found};
        int rc = impl->ops.load != nullptr ? impl->ops.load(&args, device, sizeof device) : VSPACE_SLOT_EMPTY;
        if (rc < 0) {
            VELM_LOG(LOG_ERR, "Failed to load [%s] on [%s]", impl->szName, current.c_str());
            return -1;
        }
        current = device;
    }
    if (szTop != nullptr && cbTop > 0) snprintf(szTop, static_cast<size_t>(cbTop), "%s", current.c_str());
    return 0;
}

// Puts one layer on szUnder and records it in the hash; writing the hash to the layer file is left
// to the caller. The hash is touched only after the create slot has succeeded, so a layer that
// could not be made does not show up in it.
extern "C" int VELMVirtualSpaceImplementCreate(int type, const char *szUnder, SPACE_INFO *pSpace, void *pConfig,
                                               VLIBCSzHash **ppHash, char *szOut, int cbOut) {
    const auto *impl = VELMVirtualSpaceImplementFind(type);
    if (impl == nullptr) return VLIBC_FAIL(VELMERR_NO_LAYER_TYPE);
    if (szUnder == nullptr || pSpace == nullptr || ppHash == nullptr || *ppHash == nullptr || szOut == nullptr)
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    char device[kDevice] = {};
    VSPACE_CREATE_ARGS args{szUnder, pSpace, pConfig};
    int rc = impl->ops.create != nullptr ? impl->ops.create(&args, device, sizeof device) : VSPACE_SLOT_EMPTY;
    if (rc < 0) {
        VELM_LOG(LOG_ERR, "Failed to create layer on device [%s] of space [%s], ret=%d", szUnder, space_name(pSpace), rc);
        return -1;
    }
    // REFERENCE and SPACE are set along with the layer, so the line follows the path and device
    // the record has now.
    if (VLIBCSzHashSetValue(ppHash, "REFERENCE", pSpace->szPath) < 0 ||
        VLIBCSzHashSetValue(ppHash, "SPACE", pSpace->szDevice) < 0 || VLIBCSzHashSetValue(ppHash, impl->szName, device) < 0)
        return -1;
    snprintf(szOut, static_cast<size_t>(cbOut), "%s", device);
    return 0;
}

// Removes one layer and its name from the hash, again without writing the file. szOut receives the
// device from which a reload has to start: the one beneath after success, or the layer's own
// device when the remove slot failed.
extern "C" int VELMVirtualSpaceImplementDelete(int type, const char *szLayer, SPACE_INFO *pSpace, VLIBCSzHash **ppHash,
                                               char *szOut, int cbOut) {
    const auto *impl = VELMVirtualSpaceImplementFind(type);
    if (impl == nullptr) return VLIBC_FAIL(VELMERR_NO_LAYER_TYPE);
    if (szLayer == nullptr || pSpace == nullptr || ppHash == nullptr || *ppHash == nullptr || szOut == nullptr)
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    char under[kDevice] = {};
    // Looked up while the hash still names the layer and before anything is removed, so a failure
    // here leaves both the layer and the hash as they were.
    if (VELMVirtualSpaceImplementUnderDevGet(type, *ppHash, under, sizeof under) < 0) return -1;
    VSPACE_DELETE_ARGS args{szLayer, pSpace, under};
    int rc = impl->ops.remove != nullptr ? impl->ops.remove(&args) : VSPACE_SLOT_EMPTY;
    if (rc < 0) {
        VELM_LOG(LOG_ERR, "Failed to delete [%s] of [%s]", impl->szName, space_name(pSpace));
        snprintf(szOut, static_cast<size_t>(cbOut), "%s", szLayer);
        return -1;
    }
    VLIBCSzHashRemoveKey(*ppHash, impl->szName);
    snprintf(szOut, static_cast<size_t>(cbOut), "%s", under);
    return 0;
}

// Takes the layer out of the hash as Delete does, but through the unload slot, which is given no
// device beneath. That device is looked up afterwards for szOut. The layer file is not written.
extern "C" int VELMVirtualSpaceImplementLayerUnload(int type, const char *szLayer, SPACE_INFO *pSpace,
                                                    VLIBCSzHash **ppHash, char *szOut, int cbOut) {
    const auto *impl = VELMVirtualSpaceImplementFind(type);
    if (impl == nullptr) return VLIBC_FAIL(VELMERR_NO_LAYER_TYPE);
    if (szLayer == nullptr || pSpace == nullptr || ppHash == nullptr || *ppHash == nullptr || szOut == nullptr)
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    VSPACE_DELETE_ARGS args{szLayer, pSpace, nullptr};
    int rc = impl->ops.unload != nullptr ? impl->ops.unload(&args) : VSPACE_SLOT_EMPTY;
    if (rc < 0) {
        VELM_LOG(LOG_ERR, "Failed to unload [%s] of [%s]", impl->szName, space_name(pSpace));
        snprintf(szOut, static_cast<size_t>(cbOut), "%s", szLayer);
        return -1;
    }
    VLIBCSzHashRemoveKey(*ppHash, impl->szName);
    return VELMVirtualSpaceImplementUnderDevGet(type, *ppHash, szOut, cbOut);
}

// Answers in two ways: the return value is 1 when the action may go ahead, while pAnswer, if
// given, carries a second value whose sense depends on the action. A single type has to pass its
// own supported and mayAct slots first; type 0 and VSPACE_LAYER_ALL go straight to the layers
// present. Callers compare the result with 1, because a null space returns the VLIBC_FAIL value
// and not 0.
extern "C" int VELMVirtualSpaceCanDo(SPACE_INFO *pSpace, int action, int type, int *pAnswer) {
    if (pSpace == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    auto answer = [&](int value) {
        if (pAnswer != nullptr) *pAnswer = value;
    };
    if (type != 0 && type != VSPACE_LAYER_ALL) {
        const auto *impl = VELMVirtualSpaceImplementFind(type);
        if (impl == nullptr) return VLIBC_ERR_SET(VELMERR_NO_LAYER_TYPE), 0;
        Config config(type);
        config.chain = impl->ops.confGet != nullptr ? impl->ops.confGet() : nullptr;
        void *found = nullptr;
        // Finding no configuration is not a refusal in itself: mayAct receives null and decides.
        if (config.chain != nullptr && impl->ops.confSearch != nullptr) {
            VSPACE_SEARCH_ARGS search{pSpace, config.chain};
            if (impl->ops.confSearch(&search, &found) <= 0) found = nullptr;
        }
        if (impl->ops.supported == nullptr || impl->ops.supported() == 0) return VLIBC_ERR_SET(VELMERR_UNAVAILABLE), 0;
        VSPACE_MAY_ACT_ARGS may{pSpace->type, found, action, action == VSPACE_ACTION_CREATE ? 1 : 0};
        if (impl->ops.mayAct == nullptr || impl->ops.mayAct(&may) == 0) return VLIBC_ERR_SET(VELMERR_ACCESS), 0;
    }
    int present = 0;
    if (VELMVirtualSpaceLayerNumGet(pSpace, &present) < 0) return VLIBC_ERR_SET(VELMERR_OPERATION), 0;
    // type works as a mask here, so with several bits set one matching layer is enough, and with
    // type 0 has is false.
    const bool has = (present & type) != 0, any = present != 0;
    switch (action) {
    // These actions need the type to be absent; a layer already there refuses them with
    // VELMERR_EXISTS.
    case 0: case 2: case 5: case 7: case 8:
        if (has) {
            answer(0);
            return VLIBC_ERR_SET(VELMERR_EXISTS), 0;
        }
        answer(1);
        return 1;
    // Allowed whatever is present; the answer tells whether the space has any layer at all.
    case 1: case 3: case 6: case 9: case 10:
        answer(any ? 1 : 0);
        return 1;
    // The one action that can return 0 without setting an error: here a missing layer is a plain
    // no.
    case 4:
        answer(1);
        return has ? 1 : 0;
    case 11:
        // The answer is 1 only when layers are present and that set cannot be resized online; a
        // space without layers gets 0.
        answer(!any || VELMVirtualSpaceImplementCanOnlineResize(present) ? 0 : 1);
        return 1;
    case 12:
        answer(0);
        return 1;
    default:
        VELM_LOG(LOG_ERR, "bad action (%d) [%s]", action, pSpace->szDevice);
        return VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS), 0;
    }
}

namespace {

// Create and delete share their frame: unload above, change, write,
// reload from where the change left the stack.
int change_one(SPACE_INFO *space, int type, void *caller_config, char *top, int cbTop, bool create) {
    if (space == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    Input in;
    if (!in.get(space)) return -1;
    // Asked before anything is unloaded, so a refusal leaves the stack as it was.
    if (VELMVirtualSpaceCanDo(space, create ? VSPACE_ACTION_CREATE : VSPACE_ACTION_DELETE, type, nullptr) != 1)
        return -1;
    const auto *impl = VELMVirtualSpaceImplementFind(type);
    if (impl == nullptr) return VLIBC_FAIL(VELMERR_NO_LAYER_TYPE);
    // Deleting a layer the space does not carry would reach whatever the
    // layer's library has under the space's name (for HA, the space's
    // replication itself).
    if (!create && layer_device(in.hash, *impl) == nullptr) {
        VELM_LOG(LOG_ERR, "No layer [%s] on space [%s]", impl->szName, space->szDevice);
        return VLIBC_FAIL(VELMERR_NOT_FOUND);
    }
    // Unload and Load reject a null UUID, so a space without a key is passed as an empty string.
    const char *uuid = in.key() != nullptr ? in.key() : "";
    char start[kDevice] = {};
    // Create needs the device the new layer will sit on and Delete the device of the layer itself,
    // hence modes 1 and 2.
    if (VELMVirtualSpaceImplementUnload(uuid, space, type, in.hash, create ? 1 : 2, start, sizeof start) < 0) {
        VELM_LOG(LOG_ERR, "Failed to unload top layer of space type [%X] of space [%s]", type, space->szDevice);
        return VLIBC_FAIL(VELMERR_OPERATION);
    }
    int rc = 0;
    char next[kDevice] = {};
    // Holds a chain only when the caller gave no configuration; a caller's own is never put here,
    // so it is not freed. It lives until the function returns, past both the create and the
    // reload.
    Config config(type);
    if (create) {
        void *use = caller_config;
        if (use == nullptr) {
            config.chain = VELMVirtualSpaceImplementConfigGet(type);
            VSPACE_SEARCH_ARGS search{space, config.chain};
            if (config.chain != nullptr) use = VELMVirtualSpaceImplementConfSearch(type, &search);
        }
        if (VELMVirtualSpaceImplementCreate(type, start, space, use, &in.hash, next, sizeof next) < 0) {
            VLIBC_ERR_SET(VELMERR_OPERATION);
            // After a failed create the reload starts from the device beneath. If only the line
            // could not be written, next keeps the new layer's device and the upper layers are put
            // on top of that.
            snprintf(next, sizeof next, "%s", start);
            rc = -1;
        } else if (write_line(in) < 0) {
            VLIBC_ERR_SET(VELMERR_OPERATION);
            rc = -1;
        }
    } else {
        if (VELMVirtualSpaceImplementDelete(type, start, space, &in.hash, next, sizeof next) < 0) {
            VLIBC_ERR_SET(VELMERR_OPERATION);
            rc = -1;
        } else if (write_line(in) < 0) {
            VLIBC_ERR_SET(VELMERR_OPERATION);
            rc = -1;
        }
    }
    // The layers above come back whatever happened, so the stack ends in
    // table order.
    if (VELMVirtualSpaceImplementLoad(type, next, uuid, space, in.hash, top, cbTop) < 0)
        VELM_LOG(LOG_ERR, "failed to reload layer for [%X] on device [%s] of space [%s]", type, next, space->szDevice);
    // Brings the record's origin and top device fields in line with the file. A failure here, or
    // in the reload above, is logged and does not change the result.
    if (rc == 0 && VELMVirtualSpaceInfoCheck(space) < 0)
        VELM_LOG(LOG_ERR, "Failed to check space info of [%s]", space->szPath);
    return rc;
}

}  // namespace

extern "C" int VELMVirtualSpaceCreate(SPACE_INFO *pSpace, int type, void *pConfig, char *szTop, int cbTop) {
    return change_one(pSpace, type, pConfig, szTop, cbTop, true);
}

extern "C" int VELMVirtualSpaceDelete(SPACE_INFO *pSpace, int type, char *szTop, int cbTop) {
    return change_one(pSpace, type, nullptr, szTop, cbTop, false);
}

// Removes each layer the line names, from the top down, so a layer has nothing above it when its
// turn comes. The first failure stops the walk. On success szDevice receives the space's bare
// device, since no layer is left over it.
extern "C" int VELMVirtualSpaceDeleteAll(SPACE_INFO *pSpace, char *szDevice, int cbDevice) {
    if (pSpace == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    Input in;
    if (!in.get(pSpace)) return -1;
    bool changed = false;
    for (const auto *impl = table_end(); impl != table_begin();) {
        --impl;
        const char *found = layer_device(in.hash, *impl);
        if (found == nullptr) continue;
        // Copied, so the name does not depend on the hash entry that is removed further down.
        const std::string device = found;
        char under[kDevice] = {};
        if (VELMVirtualSpaceImplementUnderDevGet(impl->type, in.hash, under, sizeof under) < 0)
            VELM_LOG(LOG_ERR, "Fail to get under dev path");
        VSPACE_DELETE_ARGS args{device.c_str(), pSpace, under};
        int rc = impl->ops.remove != nullptr ? impl->ops.remove(&args) : VSPACE_SLOT_EMPTY;
        if (rc < 0) {
            VELM_LOG(LOG_ERR, "Failed to delete [%s]", device.c_str());
            // What is gone already must not be listed as present.
            if (changed) write_line(in);
            return VLIBC_FAIL(VELMERR_OPERATION);
        }
        VLIBCSzHashRemoveKey(in.hash, impl->szName);
        changed = true;
    }
    // A null key would make the delete drop the whole layer file, so without a key the call is
    // skipped. The 1 makes the archive follow the file.
    if (const char *key = in.key(); key != nullptr && VELMVirtualSpaceLayerDelete(key, 1) < 0)
        return VLIBC_FAIL(VELMERR_OPERATION);
    if (szDevice != nullptr && cbDevice > 0)
        snprintf(szDevice, static_cast<size_t>(cbDevice), "%s", VLIBCSzHashGetValue(in.hash, "SPACE") ?: pSpace->szDevice);
    return 0;
}

// Calls the change slot of each layer in the types mask, from the bottom up. A failing layer is
// logged and the walk goes on, and the result is 0 either way, so a caller cannot learn from it
// whether all layers followed.
extern "C" int VELMVirtualSpaceImplementChange(SPACE_INFO *pSpace, int flags, const char *szNewReference,
                                               const char *szOldUuid, const char *szNewUuid, int types) {
    for (const auto *impl = table_begin(); impl != table_end(); ++impl) {
        if ((types & impl->type) == 0) continue;
        VSPACE_CHANGE_ARGS args{flags, pSpace, szOldUuid, szNewUuid, szNewReference};
        int rc = impl->ops.change != nullptr ? impl->ops.change(&args) : VSPACE_SLOT_EMPTY;
        // A layer without a change slot has nothing to carry over, so that case is kept out of the
        // error log.
        if (rc < 0 && rc != VSPACE_SLOT_EMPTY)
            VELM_LOG(LOG_ERR, "Failed to change on vspace [%s] of space [%s]", impl->szName, pSpace->szDevice);
    }
    return 0;
}

namespace {

// The layer line after a change: under the new RAID UUID (the old line
// removed only once the new one is written) or rewritten under its own key.
int write_changed_line(const std::string &old_key, const char *new_key, const VLIBCSzHash *hash) {
    // No new key means the UUID stays: the line is rewritten under the old key, and without an old
    // key there is nothing to write, which counts as success.
    if (new_key == nullptr) return old_key.empty() ? 0 : VELMVirtualSpaceLayerSet(old_key.c_str(), hash);
    if (VELMVirtualSpaceLayerSet(new_key, hash) < 0) return -1;
    // With equal keys the delete below would take away the line just written. Going from U1 to U2
    // writes U2 first and then deletes U1.
    if (old_key.empty() || old_key == new_key) return 0;
    return VELMVirtualSpaceLayerDelete(old_key.c_str(), 1);
}

// Puts the line back as it was (a write may have reached the file before
// its archive copy failed) and the layers' own records with it: the same
// change once more, from the new values to the old ones.
void put_change_back(const VIRTUAL_SPACE_CHANGE_REQUEST *request, const std::string &old_key,
                     const std::string *old_reference, int present, VLIBCSzHash **hash) {
    // The record still has its old path here, because the caller updates it only after the line is
    // written. The replay at the end relies on that when it passes szPath as the reference to
    // return to.
    SPACE_INFO *space = request->pSpace;
    const bool reference = (request->flags & VSPACE_CHANGE_REFERENCE) != 0;
    const bool raid = (request->flags & VSPACE_CHANGE_RAID_UUID) != 0;
    if (reference) {
        if (old_reference != nullptr) {
            VLIBCSzHashSetValue(hash, "REFERENCE", old_reference->c_str());
        } else {
            // A line that had no REFERENCE before gets none back, rather than an empty one.
            VLIBCSzHashRemoveKey(*hash, "REFERENCE");
        }
    }
    if (!old_key.empty()) VELMVirtualSpaceLayerSet(old_key.c_str(), *hash);
    // Skipped when old and new UUID are equal, as it would delete the line just restored.
    if (raid && old_key != request->szNewRaidUuid) VELMVirtualSpaceLayerDelete(request->szNewRaidUuid, 1);

    // The change slots get the space as it would look after the change, with the new path. The
    // copy is cut off from the records that follow it, and the caller's record is left alone.
    SPACE_INFO changed = *space;
    changed.pNext = nullptr;
    if (reference) snprintf(changed.szPath, sizeof changed.szPath, "%s", request->szNewReference);
    // Without a key there was no line, hence no layer that changed.
    const int flags = old_key.empty() ? 0 : request->flags & (VSPACE_CHANGE_REFERENCE | VSPACE_CHANGE_RAID_UUID);
    // Old and new trade places: a RAID change from U1 to U2 is replayed with U2 as the old UUID
    // and U1 as the new one.
    if (flags != 0)
        VELMVirtualSpaceImplementChange(&changed, flags, space->szPath, request->szNewRaidUuid, old_key.c_str(),
                                        present);
}

}  // namespace

// Carries a new path, a new RAID UUID or both through the layers present, then into the layer line
// and last into the record. The record has to come last, since putting a change back reads the old
// path from it. Failures of single layers are only logged, so once the changes have started it is
// the line write that decides between success and going back.
extern "C" int VELMVirtualSpaceChangeAll(const VIRTUAL_SPACE_CHANGE_REQUEST *pRequest) {
    if (pRequest == nullptr || pRequest->pSpace == nullptr || pRequest->flags == 0)
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    SPACE_INFO *space = pRequest->pSpace;
    const bool reference = (pRequest->flags & VSPACE_CHANGE_REFERENCE) != 0;
    const bool raid = (pRequest->flags & VSPACE_CHANGE_RAID_UUID) != 0;
    if ((reference && pRequest->szNewReference == nullptr) || (raid && pRequest->szNewRaidUuid == nullptr))
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    if (VELMVirtualSpaceCanDo(space, VSPACE_ACTION_CHANGE, VSPACE_LAYER_ALL, nullptr) != 1) return -1;
    Input in;
    if (!in.get(space)) return -1;
    int present = 0;
    if (VELMVirtualSpaceLayerNumGet(space, &present) < 0) return VLIBC_FAIL(VELMERR_OPERATION);
    const std::string old_uuid = in.key() != nullptr ? in.key() : "";
    const char *previous = VLIBCSzHashGetValue(in.hash, "REFERENCE");
    // Copied before the hash is changed, because previous points into the hash and setting
    // REFERENCE below replaces that value.
    const std::string old_reference = previous != nullptr ? previous : "";
    const bool had_reference = previous != nullptr;
    VELMVirtualSpaceImplementChange(space, pRequest->flags, pRequest->szNewReference, old_uuid.c_str(),
                                    pRequest->szNewRaidUuid, present);
    if (reference) VLIBCSzHashSetValue(&in.hash, "REFERENCE", pRequest->szNewReference);
    // The line is what finds the layers again: the change stands only once
    // the line follows it, else everything goes back as it was.
    if (write_changed_line(old_uuid, raid ? pRequest->szNewRaidUuid : nullptr, in.hash) < 0) {
        VELM_LOG(LOG_ERR, "Failed to write the layer line of space [%s], change put back " VELM_ERR_FMT,
                 space->szDevice, VELM_ERR_ARGS);
        put_change_back(pRequest, old_uuid, had_reference ? &old_reference : nullptr, present, &in.hash);
        return VLIBC_FAIL(VELMERR_OPERATION);
    }
    if (raid) {
        // The new UUID goes to the first RAID in the list. A space without one is logged but still
        // succeeds, as the layers and the line have followed already.
        if (space->pRaidList != nullptr && space->pRaidList->pInfo != nullptr) {
            snprintf(space->pRaidList->pInfo->szUuid, sizeof space->pRaidList->pInfo->szUuid, "%s",
                     pRequest->szNewRaidUuid);
        } else {
            VELM_LOG(LOG_ERR, "Not found RAID. Failed to change RAID UUID [%s] of space [%s]", pRequest->szNewRaidUuid,
                     space->szDevice);
        }
    }
    if (reference) snprintf(space->szPath, sizeof space->szPath, "%s", pRequest->szNewReference);
    return 0;
}

// Gives one entry per layer type and a zeroed one at the end, where the free function stops, so a
// table entry must not have type 0. The count returned leaves the end entry out: for three types,
// four entries are allocated and 3 is returned. pConfig is null for a layer without confGet. The
// caller owns the list and gives it back through VELMVirtualSpaceConfFree.
extern "C" int VELMVirtualSpaceConfEnum(VIRTUAL_SPACE_CONF **ppList) {
    if (ppList == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    const size_t count = static_cast<size_t>(table_end() - table_begin());
    auto *list = static_cast<VIRTUAL_SPACE_CONF *>(calloc(count + 1, sizeof(VIRTUAL_SPACE_CONF)));
    if (list == nullptr) {
        VELM_LOG(LOG_ERR, "failed to calloc, errno=%m");
        return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    }
    for (size_t i = 0; i < count; ++i) {
        const auto &impl = table_begin()[i];
        list[i].type = impl.type;
        list[i].pConfig = impl.ops.confGet != nullptr ? impl.ops.confGet() : nullptr;
    }
    *ppList = list;
    return static_cast<int>(count);
}

extern "C" void VELMVirtualSpaceConfFree(VIRTUAL_SPACE_CONF *pList) {
    if (pList == nullptr) return;
    // Each chain is freed through the layer type it came from. The entries are one block, so the
    // list itself is freed once, after the walk has read the last of them.
    for (VIRTUAL_SPACE_CONF *c = pList; c->type != 0; ++c) VELMVirtualSpaceImplementConfigFree(c->type, c->pConfig);
    free(pList);
}
