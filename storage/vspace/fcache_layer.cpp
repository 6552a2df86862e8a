// The SSD-cache layer: the FCACHE slots of the layer table, passing
// requests and configurations to the SSD-cache library looked up by name
// at each call.
#include <syslog.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/diag.h"
#include "storage/internal.h"
#include "storage/vspace/internal.h"
#include "velm/core/conf.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/storage/disk.h"
#include "velm/storage/raid.h"
#include "velm/storage/space_block.h"

VELM_SOURCE_NAME("fcache_layer");

namespace velm::storage::vspace {
namespace {

// 1 GiB is 1,048,576 KiB, the unit cache sizes are passed in.
constexpr uint64_t kGiBInKiB = 1024ULL * 1024ULL;

// Statistics of the cache on `device`: 1 found, 0 none, -1 failure.
struct Statistics {
    // Members are destroyed after the destructor's body has run, so the library object still
    // exists while the record is freed through its entry. Callers also use `lib` for further
    // lookups.
    FlashCacheLibrary lib;
    FLASHCACHE_STAT *stat = nullptr;
    // Inside this structure the name hides the C function `free`; the record has to go back
    // through the library's own entry.
    FLASHCACHE_STAT_FREE_FN free = nullptr;
    ~Statistics() {
        if (stat != nullptr && free != nullptr) free(stat);
    }
    int get(const char *device) {
        auto stat_get = VELM_FLASHCACHE_ENTRY(lib, FLASHCACHE_STAT_GET_FN, "VELMFlashCacheStatGet");
        free = VELM_FLASHCACHE_ENTRY(lib, FLASHCACHE_STAT_FREE_FN, "VELMFlashCacheStatFree");
        // Both entries are required before the query, so no record is obtained that could not be
        // freed afterwards.
        if (stat_get == nullptr || free == nullptr) return -1;
        FLASHCACHE_QUERY query{FLASHCACHE_QUERY_CACHE_DEVICE, 0, 0, device, nullptr};
        int rc = stat_get(&query, &stat);
        return rc > 0 && stat != nullptr ? 1 : rc;
    }
};

// The cache space (type 8) whose UUID is the configuration's.
SPACE_INFO *find_ssd_space(SPACE_INFO *list, const char *uuid) {
    // The result points into `list` and is valid only as long as the caller keeps that list.
    for (SPACE_INFO *s = list; s != nullptr; s = s->pNext) {
        char *own = VELMSpaceUuidGet(s);
        bool match = own != nullptr && strcmp(own, uuid) == 0;
        // The identifier is a heap copy, freed before the match is acted on so that neither way
        // out of the loop leaks it. A space without an identifier matches nothing.
        free(own);
        if (match) return s;
    }
    return nullptr;
}

// "<container>-<slot>" of each member's whole disk, comma-joined; false
// when a disk cannot be placed or the list outgrows the record.
bool disk_list(const RAID_INFO *raid, char *out, size_t size) {
    // Two members in enclosure 0 at positions 1 and 2 give "0-1,0-2". `out` is written only once
    // the whole list is known to fit, so a failure leaves the former text in place.
    std::string joined;
    for (const RAID_DISK *d = raid->pDisks; d != nullptr; d = d->pNext) {
        char disk[128] = {};
        // Members are partitions, while the location wanted is that of the disk, so the partition
        // number is cut off first.
        if (VELMDiskPartitionNumRemove(d->szName, disk, sizeof disk) < 0) {
            VELM_LOG(LOG_ERR, "Fail to remove partition number of [%s]. " VELM_ERR_FMT, d->szName, VELM_ERR_ARGS);
            return false;
        }
        DISK_PATH_INFO where{};
        if (VELMDiskPathParse(disk, &where) < 0) {
            VELM_LOG(LOG_ERR, "Failed to get the disk location. " VELM_ERR_FMT, VELM_ERR_ARGS);
            return false;
        }
        char item[32];
        snprintf(item, sizeof item, "%u-%u", static_cast<unsigned>(where.enclosure), static_cast<unsigned>(where.index));
        joined += (joined.empty() ? "" : ",") + std::string(item);
    }
    // Equal sizes are refused too, as the terminator needs a byte: the 7 characters of "0-1,0-2"
    // need a field of 8.
    if (joined.size() >= size) {
        VELM_LOG(LOG_ERR, "Fail to join new disk list. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return VLIBC_ERR_SET(VELMERR_BUFFER_SMALL), false;
    }
    memcpy(out, joined.c_str(), joined.size() + 1);
    return true;
}

// `cache_device` is the SSD side and `under` the device being cached. `sizeKiB` is in KiB, so
// callers holding bytes divide by 1024 first. The mode and the three words are taken from the
// configuration, but its own device and size fields are not used here, which lets a caller choose
// others.
int create_cache(const FLASHCACHE_CONFIG *config, const char *cache_device, const char *under, uint64_t sizeKiB,
                 char *out, int cbOut) {
    FlashCacheLibrary lib;
    auto create = VELM_FLASHCACHE_ENTRY(lib, FLASHCACHE_CREATE_FN, "VELMFlashCacheCreate");
    if (create == nullptr) return -1;
    FLASHCACHE_CREATE_REQUEST request{
        cache_device, under, 0, 0, sizeKiB, config->mode, {config->words[0], config->words[1], config->words[2]}};
    if (create(&request, out, cbOut) < 0) {
        VELM_LOG(LOG_ERR, "Fail to create SSD cache of [%s]", config->szCachedDevice);
        return VLIBC_FAIL(VELMERR_OPERATION);
    }
    return 0;
}

// Uses the caller's library object, so a caller can go on with other entries of the same one. The
// configuration is only read, and the caller keeps it.
int store_config(FlashCacheLibrary &lib, const FLASHCACHE_CONFIG *config) {
    auto set = VELM_FLASHCACHE_ENTRY(lib, FLASHCACHE_CONFIG_SET_FN, "VELMFlashCacheConfigSet");
    if (set == nullptr) return -1;
    if (set(config) < 0) {
        VELM_LOG(LOG_ERR, "Fail to set cache config of [%s]", config->szCachedDevice);
        return VLIBC_FAIL(VELMERR_OPERATION);
    }
    return 0;
}

// The size of a new cache in KiB: the SSD space, the cached device under
// `max_cache_gb`, and what memory allows, whichever is smallest; 0 when
// none can be had.
uint64_t new_cache_kib(const SPACE_INFO *ssd, const char *under) {
    // Starts from the SSD space's size in KiB; the steps below can only lower it.
    uint64_t kib = ssd->size / 1024;
    uint64_t cached = 0;
    // Not knowing the cached device's size is no failure: it is logged, and the SSD size and the
    // memory limit still apply. The configured maximum is then not read either.
    if (VELMSpaceDeviceSizeGet(under, &cached) < 0) {
        VELM_LOG(LOG_ERR, "Failed to get size of [%s] " VELM_ERR_FMT, under, VELM_ERR_ARGS);
    } else if (cached > 0) {
        uint64_t cached_kib = cached / 1024;
        char text[32] = {};
        if (VLIBCFileGetKeyValue("/etc.defaults/velminfo.conf", "max_cache_gb", text, sizeof text, 0) > 0) {
            // With a setting of 100 the limit is 100 * 1,048,576 = 104,857,600 KiB. A cached
            // device of 500 GiB is cut to that, and an SSD space of 200 GiB then gives 104,857,600
            // KiB before the memory limit.
            unsigned long long gb = strtoull(text, nullptr, 10);
            // GiB to KiB without wrapping: a huge setting is no limit.
            if (gb < UINT64_MAX / kGiBInKiB) cached_kib = std::min<uint64_t>(cached_kib, gb * kGiBInKiB);
        }
        kib = std::min(kib, cached_kib);
    }
    uint64_t bytes = 0;
    int32_t flag = 0;
    if (VELMSpaceSsdCacheSizeEvaluate(&bytes, &flag) < 0) {
        VELM_LOG(LOG_ERR, "Fail to evaluate cache size");
        return 0;
    }
    // A successful evaluation can still say that no cache is possible; the caller sees the same 0
    // as after a failure.
    if (flag == 0) return 0;
    // The evaluated size comes in bytes, so it is turned into KiB before the comparison.
    return std::min(kib, bytes / 1024);
}

}  // namespace

// Makes a cache from a configuration that already names its SSD device and size, and then records
// that configuration. Success with an empty `out` means that no cache was asked for, so callers
// must not take 0 alone as proof of a new device.
int fcache_create(const VSPACE_CREATE_ARGS *args, char *out, int cbOut) {
    if (args == nullptr || args->pSpace == nullptr || args->szUnderDevice == nullptr || out == nullptr || cbOut <= 0) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    // Emptied before the configuration is looked at, so the early success below returns an empty
    // name and not leftover text.
    out[0] = '\0';
    auto *config = static_cast<FLASHCACHE_CONFIG *>(args->pConfig);
    if (config == nullptr) {
        VELM_LOG(LOG_DEBUG, "No configuration specified [%s]", "FlashCache_Create");
        return 0;
    }
    // The configuration is stored only after the cache was made, so a failed creation records
    // nothing. Its size is in bytes and is converted here.
    if (create_cache(config, config->szCacheDevice, args->szUnderDevice, config->size / 1024, out, cbOut) < 0)
        return -1;
    FlashCacheLibrary lib;
    return store_config(lib, config);
}

// Brings up the cache of a space from its stored configuration: finds the SSD space by UUID,
// checks its array, writes the refreshed configuration back, and then loads the existing cache or
// makes a new one, depending on the mode. Unlike creation, a null configuration is an error here.
int fcache_load(const VSPACE_CREATE_ARGS *args, char *out, int cbOut) {
    if (args == nullptr || args->pSpace == nullptr || args->szUnderDevice == nullptr || args->pConfig == nullptr ||
        out == nullptr || cbOut <= 0) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    auto *config = static_cast<FLASHCACHE_CONFIG *>(args->pConfig);
    SPACE_INFO *raw = nullptr;
    // Zero spaces is a failure as well, since a configuration that names a cache space needs one
    // to exist.
    if (VELMSpaceInfoEnumByType(SPACE_TYPE_SSD_CACHE, &raw) <= 0) {
        VELMSpaceInfoFree(raw);
        VLIBC_ERR_SET(VELMERR_OPERATION);
        VELM_LOG(LOG_ERR, "No SSD Cache found, " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    // Owns the list that `ssd` points into, so it has to live until the last use of `ssd` at the
    // end.
    SpaceInfoOwner caches(raw);
    SPACE_INFO *ssd = find_ssd_space(raw, config->szSsdSpaceUuid);
    if (ssd == nullptr) {
        VLIBC_ERR_SET(VELMERR_OPERATION);
        VELM_LOG(LOG_ERR, "No SSD Cache space found, UUID: %s" VELM_ERR_FMT, config->szSsdSpaceUuid, VELM_ERR_ARGS);
        return -1;
    }
    RAID_INFO *raid = nullptr;
    int found = VELMRaidInfoGet(ssd->szDevice, &raid);
    // Takes the record before the result is examined, so each return below frees it.
    RaidInfoOwner raid_owner(raid);
    if (found < 0) {
        VELM_LOG(LOG_ERR, "Fail to find RAID info of [%s]. " VELM_ERR_FMT, ssd->szDevice, VELM_ERR_ARGS);
        return -1;
    }
    if (found == 0 || raid == nullptr) {
        VELM_LOG(LOG_ERR, "RAID info of [%s] not found", ssd->szDevice);
        return -1;
    }
    const bool crashed = raid->status == RAID_STATUS_CRASHED;
    const bool bypass = config->mode == FLASHCACHE_MODE_BYPASS;
    // Worked out anew at each load: a crashed array or bypass mode rules loading out, whatever the
    // stored value was.
    config->loadable = !crashed && !bypass;
    // Disks may sit in other slots than when the configuration was stored, so their places are
    // read again from the array's present members.
    if (!disk_list(raid, config->szDiskList, sizeof config->szDiskList)) return -1;
    FlashCacheLibrary lib;
    // Stored before the test below, so that a refused load still leaves the new `loadable` value
    // and disk list on record.
    if (store_config(lib, config) < 0) return -1;
    if (!config->loadable) {
        VELM_LOG(LOG_ERR, "SSD cache crashed (RAID status [%s], cache mode [%s]), skip loading",
                 crashed ? "crashed" : "other", bypass ? "bypass" : "other");
        return VLIBC_FAIL(VELMERR_OPERATION);
    }
    // This mode attaches the cache that already exists on the configured device, keeping its
    // contents. The other modes that get this far make a new cache, sized anew, on the SSD space's
    // current device.
    if (config->mode == FLASHCACHE_MODE_LOAD) {
        auto load = VELM_FLASHCACHE_ENTRY(lib, FLASHCACHE_LOAD_FN, "VELMFlashCacheLoad");
        if (load == nullptr) return -1;
        if (load(config->szCacheDevice, args->szUnderDevice, out, cbOut) < 0) {
            VELM_LOG(LOG_ERR, "Fail to load SSD cache");
            return VLIBC_FAIL(VELMERR_OPERATION);
        }
        return 0;
    }
    const uint64_t kib = new_cache_kib(ssd, args->szUnderDevice);
    if (kib == 0) {
        VELM_LOG(LOG_ERR, "Failed to get max cache size");
        return VLIBC_FAIL(VELMERR_OPERATION);
    }
    // The size worked out above is passed on; the configuration's own size is not used or updated
    // here.
    return create_cache(config, ssd->szDevice, args->szUnderDevice, kib, out, cbOut);
}

// Whether the space's cache is one loaded again at start-up (its writes
// live on the SSD until flushed): 1 yes, 0 no or no configuration, -1 when
// the configurations cannot be read (unknown, treated as yes).
int kept_cache(FlashCacheLibrary &lib, const char *reference) {
    // Both entries are looked up before anything is read, so the chain is not fetched without a
    // way to free it.
    auto get = VELM_FLASHCACHE_ENTRY(lib, FLASHCACHE_CONFIG_GET_FN, "VELMFlashCacheConfigGet");
    auto free_fn = VELM_FLASHCACHE_ENTRY(lib, FLASHCACHE_CONFIG_FREE_FN, "VELMFlashCacheConfigFree");
    if (get == nullptr || free_fn == nullptr) return -1;
    FLASHCACHE_CONFIG *config = nullptr;
    if (get(0, &config) < 0) {
        VELM_LOG(LOG_ERR, "Failed to get cache config");
        return -1;
    }
    // Declared after the caller's library object came into being, so the chain is freed while that
    // object still exists.
    std::unique_ptr<FLASHCACHE_CONFIG, FLASHCACHE_CONFIG_FREE_FN> owner(config, free_fn);
    for (const FLASHCACHE_CONFIG *c = config; c != nullptr; c = c->pNext)
        if (strcmp(c->szReference, reference) == 0) return c->mode == FLASHCACHE_MODE_LOAD ? 1 : 0;
    // Reached when the chain is empty or no entry names this space.
    return 0;
}

// Removes the cache for good: unloads it, destroys it where the statistics say so, deletes the SSD
// space and last of all the configuration. Each failure returns at once, so the configuration is
// still there until the steps before it have succeeded. A cache that is not loaded skips straight
// to the configuration, if it may be dropped at all.
int fcache_delete(const VSPACE_DELETE_ARGS *args) {
    if (args == nullptr || args->szLayerDevice == nullptr || args->pSpace == nullptr || args->szUnderDevice == nullptr) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    const char *layer = args->szLayerDevice;
    // Holds the record and the library until the function ends; the names used after the unload
    // are read from this record, not from the cache.
    Statistics stats;
    int found = stats.get(layer);
    if (found < 0) {
        VELM_LOG(LOG_ERR, "failed to get statistic of flashcache [%s], ret=%d " VELM_ERR_FMT, layer, found, VELM_ERR_ARGS);
        return -1;
    }
    if (found == 0) {
        // The cache is not loaded (no statistics): it cannot be flushed. A
        // cache that is loaded again at start-up keeps the writes it took
        // on the SSD until they reach the disk below, so dropping its
        // configuration would abandon them; one made anew at each load
        // holds nothing the disk lacks, and only its configuration is left.
        VELM_LOG(LOG_ERR, "failed to get statistic of flashcache [%s], ret=%d " VELM_ERR_FMT, layer, found, VELM_ERR_ARGS);
        // The test is against 0 and not 1, so that the unknown answer -1 also refuses the removal.
        if (kept_cache(stats.lib, args->pSpace->szPath) != 0) {
            VELM_LOG(LOG_ERR, "SSD cache of [%s] is not loaded and may hold data not written back, not removed",
                     args->pSpace->szPath);
            return VLIBC_FAIL(VELMERR_SPACE_REFUSED);
        }
    } else {
        const FLASHCACHE_STAT *stat = stats.stat;
        const bool destroy = stat->destroy == 1;
        if (destroy) {
            auto sysctl = VELM_FLASHCACHE_ENTRY(stats.lib, FLASHCACHE_SYSCTL_SET_FN, "VELMFlashCacheDoSysctlSet");
            if (sysctl == nullptr) return -1;
            // Must come before the unload: with `fast_remove` at 0, flashcache writes its dirty
            // blocks back on removal, and the destroy step further down would otherwise discard
            // them.
            if (sysctl(FLASHCACHE_SYSCTL_FAST_REMOVE, 0, stat->szCacheName, args->szUnderDevice) < 0) {
                VELM_LOG(LOG_ERR, "failed to set fast_remove to 0 of cache [%s]. " VELM_ERR_FMT, stat->szCacheName,
                         VELM_ERR_ARGS);
                return -1;
            }
        }
        // The layer device has to go before the steps below can touch what it was using.
        auto unload = VELM_FLASHCACHE_ENTRY(stats.lib, FLASHCACHE_UNLOAD_FN, "VELMFlashCacheUnload");
        if (unload == nullptr) return -1;
        if (unload(layer) < 0) {
            VELM_LOG(LOG_ERR, "failed to unload cache [%s]. " VELM_ERR_FMT, layer, VELM_ERR_ARGS);
            return -1;
        }
        if (destroy) {
            auto destroy_fn = VELM_FLASHCACHE_ENTRY(stats.lib, FLASHCACHE_DESTROY_FN, "VELMFlashCacheDestroy");
            if (destroy_fn == nullptr) return -1;
            // Addressed by the cache's name, since the layer device was unloaded above.
            if (destroy_fn(stat->szCacheName) < 0) {
                VELM_LOG(LOG_ERR, "failed to destory cache [%s]. " VELM_ERR_FMT, stat->szCacheName, VELM_ERR_ARGS);
                return -1;
            }
        }
        // The SSD space is deleted once nothing is layered on it any more; its device is known
        // from the statistics.
        if (VELMSpaceSsdCacheDelete(stat->szSsdDevice) < 0) {
            VELM_LOG(LOG_ERR, "Fail to delete SSD cache space. " VELM_ERR_FMT, VELM_ERR_ARGS);
            return -1;
        }
    }
    auto remove = VELM_FLASHCACHE_ENTRY(stats.lib, FLASHCACHE_CONFIG_DELETE_FN, "VELMFlashCacheConfigDelete");
    if (remove == nullptr) return -1;
    // Selects the entry by the space's path, so the configurations of other spaces stay.
    FLASHCACHE_QUERY query{FLASHCACHE_QUERY_REFERENCE, 0, 0, nullptr, args->pSpace->szPath};
    if (remove(&query) < 0) {
        VELM_LOG(LOG_ERR, "failed to remove cache config of %s", args->pSpace->szPath);
        return -1;
    }
    return 0;
}

// Only detaches the layer device. The SSD space and the configuration stay, so the cache can be
// brought up again by a later load; deletion is the call that removes them.
int fcache_unload(const VSPACE_DELETE_ARGS *args) {
    if (args == nullptr || args->szLayerDevice == nullptr) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    FlashCacheLibrary lib;
    auto unload = VELM_FLASHCACHE_ENTRY(lib, FLASHCACHE_UNLOAD_FN, "VELMFlashCacheUnload");
    if (unload == nullptr) return -1;
    if (unload(args->szLayerDevice) < 0) {
        VELM_LOG(LOG_ERR, "failed to unload flashcache %s " VELM_ERR_FMT, args->szLayerDevice, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}

// Rewrites the stored configuration after the space's path or its array's UUID has changed.
// `args->pSpace` must still carry the old path, since the entry is found by it. Edits are made in
// memory and written once, so a bad argument found on the way leaves the stored configuration as
// it was.
int fcache_change(const VSPACE_CHANGE_ARGS *args) {
    if (args == nullptr || args->pSpace == nullptr) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    const bool reference = (args->flags & VSPACE_CHANGE_REFERENCE) != 0;
    const bool raid = (args->flags & VSPACE_CHANGE_RAID_UUID) != 0;
    // Other changes do not concern the cache, so they succeed without looking up the library.
    if (!reference && !raid) return 0;
    FlashCacheLibrary lib;
    auto get = VELM_FLASHCACHE_ENTRY(lib, FLASHCACHE_CONFIG_GET_FN, "VELMFlashCacheConfigGet");
    auto free_fn = VELM_FLASHCACHE_ENTRY(lib, FLASHCACHE_CONFIG_FREE_FN, "VELMFlashCacheConfigFree");
    if (get == nullptr || free_fn == nullptr) return -1;
    FLASHCACHE_CONFIG *config = nullptr;
    if (get(0, &config) < 0 || config == nullptr) {
        VELM_LOG(LOG_ERR, "Failed to get cache config");
        return -1;
    }
    // Frees the whole chain, including the entry `mine` points to, so `mine` must not outlive this
    // function.
    std::unique_ptr<FLASHCACHE_CONFIG, FLASHCACHE_CONFIG_FREE_FN> owner(config, free_fn);
    // The configuration of this space within the chain; another space's
    // must never be rewritten in its place.
    FLASHCACHE_CONFIG *mine = nullptr;
    for (FLASHCACHE_CONFIG *c = config; c != nullptr && mine == nullptr; c = c->pNext)
        if (strcmp(c->szReference, args->pSpace->szPath) == 0) mine = c;
    if (mine == nullptr) {
        VELM_LOG(LOG_ERR, "Failed to get cache config");
        return VLIBC_FAIL(VELMERR_NOT_FOUND);
    }
    if (reference) {
        if (args->szNewReference == nullptr) {
            VELM_LOG(LOG_ERR, "bad parameters, please provide szNewReferencePath");
            return -1;
        }
        // The search above compared the old path, so the new one can be written only now. A path
        // longer than the field is cut.
        snprintf(mine->szReference, sizeof mine->szReference, "%s", args->szNewReference);
    }
    bool uuid_changed = false;
    if (raid) {
        if (args->szOldUuid == nullptr || args->szNewUuid == nullptr) {
            // `?:` without a middle operand is a GNU extension; it puts an empty text in place of
            // a null one for the log.
            VELM_LOG(LOG_ERR, "bad parameters, please provide RAID UUID (old: %s, new: %s)", args->szOldUuid ?: "",
                     args->szNewUuid ?: "");
            return -1;
        }
        // The cache space's block names the cached space: best effort.
        SSD_CACHE_QUERY query{args->pSpace->szPath, nullptr, nullptr};
        SPACE_INFO *raw = nullptr;
        // Failures in this block are logged and passed over: the configuration further down is
        // updated even if the SSD space's block is not.
        if (VELMSpaceSsdCacheInfoGet(&query, &raw) < 0) {
            VELM_LOG(LOG_ERR, "failed to get SSD Space by space path [%s]", args->pSpace->szPath);
        } else {
            SpaceInfoOwner ssd(raw);
            VELM_BLOCK *block = VELMSpaceBlockAlloc();
            if (block == nullptr) {
                VELM_LOG(LOG_ERR, "failed to alloc SSD velmblock for space path [%s]", args->pSpace->szPath);
            } else if (VELMSpaceBlockGet(raw, block) < 0) {
                VELM_LOG(LOG_ERR, "failed to get SSD velmblock of SSD space path [%s]", args->pSpace->szPath);
            } else {
                // The block is read first and written back with one field changed, so its other
                // fields keep their values.
                snprintf(block->szReference, sizeof block->szReference, "%s", args->szNewUuid);
                if (VELMSpaceBlockSet(raw, block) < 0)
                    VELM_LOG(LOG_ERR, "failed to set SSD velmblock of SSD space path [%s]", args->pSpace->szPath);
            }
            VELMSpaceBlockFree(block);
        }
        // When the entry already carries the new UUID nothing is marked as changed, so the removal
        // below cannot delete an entry that is still in use.
        if (strcmp(mine->szSpaceUuid, args->szNewUuid) != 0) {
            snprintf(mine->szSpaceUuid, sizeof mine->szSpaceUuid, "%s", args->szNewUuid);
            uuid_changed = true;
        }
    }
    // The new entry is stored before the old one is removed. If storing fails, the function leaves
    // with the old entry still in place.
    if (store_config(lib, mine) < 0) return -1;
    if (uuid_changed) {
        auto remove = VELM_FLASHCACHE_ENTRY(lib, FLASHCACHE_CONFIG_DELETE_FN, "VELMFlashCacheConfigDelete");
        // After a change from UUID A to B, the entry stored under B stays and the one under A is
        // removed. A failed removal is only logged, and the change still counts as done.
        FLASHCACHE_QUERY query{FLASHCACHE_QUERY_SPACE_UUID, 0, 0, args->szOldUuid, nullptr};
        if (remove == nullptr || remove(&query) < 0)
            VELM_LOG(LOG_ERR, "failed to remove cache config by space UUID [%s]", args->szOldUuid);
    }
    return 0;
}

// Used as a test of whether the cache is loaded: no numbers are handed back, and `flag` is set to
// 1 only on success. Unlike deletion, having no statistics is an error here, and `flag` then keeps
// its former value.
int fcache_statistics(const VSPACE_STAT_ARGS *args, int *flag) {
    if (args == nullptr || args->szLayerDevice == nullptr || flag == nullptr) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    Statistics stats;
    int found = stats.get(args->szLayerDevice);
    if (found == 0) {
        VELM_LOG(LOG_ERR, "no flashcache found for space [%s]", args->szLayerDevice);
        return -1;
    }
    if (found < 0) {
        VELM_LOG(LOG_ERR, "failed to get statistic of flashcache %s", args->szLayerDevice);
        return -1;
    }
    *flag = 1;
    return 0;
}

// Accepts any stage and does nothing, as this layer has no work to do there.
int fcache_stage(int) { return 0; }

int fcache_may_act(const VSPACE_MAY_ACT_ARGS *args) {
    // Only volumes and iSCSI spaces can carry this layer; other types are answered no, as are null
    // arguments.
    if (args == nullptr || (args->spaceType != SPACE_TYPE_VOLUME && args->spaceType != SPACE_TYPE_ISCSI)) return 0;
    // Creation is allowed even without a configuration, which fcache_create takes as nothing to
    // do.
    if (args->create) return 1;
    // These three actions need a configuration to work on; the other values are allowed without
    // one.
    if (args->action == 0 || args->action == 2 || args->action == 4) return args->pConfig != nullptr;
    return 1;
}

// Decided by the system's default settings alone; whether the library can be found is not tested
// here.
int fcache_supported(void) { return VLIBCConfDefaultsKeyIsYes("support_ssd_cache"); }

int fcache_conf_search(const VSPACE_SEARCH_ARGS *args, void **found) {
    if (args == nullptr || args->pSpace == nullptr || found == nullptr) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    // No configurations to search is a plain not found, answered before the library is looked up.
    if (args->pConfig == nullptr) return 0;
    FlashCacheLibrary lib;
    auto search = VELM_FLASHCACHE_ENTRY(lib, FLASHCACHE_CONF_SEARCH_FN, "VELMFlashCacheConfSearch");
    if (search == nullptr) return -1;
    FLASHCACHE_QUERY query{FLASHCACHE_QUERY_REFERENCE, 0, 0, nullptr, args->pSpace->szPath};
    FLASHCACHE_CONFIG *match = nullptr;
    // A failed search is reported as not found as well. `found` is written only when 1 is
    // returned, so callers should not read it otherwise.
    if (search(&query, static_cast<FLASHCACHE_CONFIG *>(args->pConfig), &match) != 1 || match == nullptr) return 0;
    *found = match;
    return 1;
}

// Hands the whole chain to the caller, who gives it back through fcache_conf_free. A null result
// may also mean that the read succeeded with no configuration, not just that it failed.
void *fcache_conf_get(void) {
    FlashCacheLibrary lib;
    auto get = VELM_FLASHCACHE_ENTRY(lib, FLASHCACHE_CONFIG_GET_FN, "VELMFlashCacheConfigGet");
    FLASHCACHE_CONFIG *config = nullptr;
    if (get == nullptr || get(0, &config) < 0) {
        VELM_LOG(LOG_ERR, "Failed to get cache config");
        return nullptr;
    }
    return config;
}

// Takes the untyped pointer from fcache_conf_get. The library is looked up again because the
// getter's library object ended with that call; the chain must go back through the library's own
// free entry, not `free`.
void fcache_conf_free(void *config) {
    if (config == nullptr) return;
    FlashCacheLibrary lib;
    auto free_fn = VELM_FLASHCACHE_ENTRY(lib, FLASHCACHE_CONFIG_FREE_FN, "VELMFlashCacheConfigFree");
    if (free_fn != nullptr) free_fn(static_cast<FLASHCACHE_CONFIG *>(config));
}

int fcache_spare(void) { return 1; }

}  // namespace velm::storage::vspace
