// SSD-cache spaces: the library look-up shared with the cache layer, the
// memory that bounds a new cache, the cache space serving a space, the
// preparation of SSDs and the clearing of a space's cache settings.
#include <dlfcn.h>
#include <syslog.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "common/owners.h"
#include "storage/internal.h"
#include "storage/vspace/internal.h"
#include "velm/core/conf.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/storage/disk.h"
#include "velm/storage/lvm.h"
#include "velm/storage/partition.h"
#include "velm/storage/raid.h"
#include "velm/storage/space_block.h"
#include "velm/storage/space_delete.h"

// Supports SSD caches: it loads the cache library at run time, works out from memory how large a
// new cache may be, finds the SSD space behind a cached space, prepares disks, and clears a
// space's cache settings. Library calls go through FlashCacheLibrary, whose first successful
// look-up opens the library and whose later ones share that handle until the object goes. Disk
// preparation makes its refusals before it changes a disk, since its later steps are not undone.
// Cache settings live in one of two places, the space block or the pool's metadata, chosen by
// comparing the space's device with its reference.
VELM_SOURCE_NAME("ssd_cache_space");

namespace {

// Only the default memory size is read from here; the tunable values come from the settings file
// below.
constexpr char kDefaults[] = "/etc.defaults/velminfo.conf";
constexpr char kSettings[] = "/etc/velminfo.conf";
constexpr int64_t kMiB = 1048576;


// A whole number of a settings file; false when absent or unreadable.
bool setting_number(const char *file, const char *key, double *value) {
    char buf[64] = {};
    if (VLIBCFileGetKeyValue(file, key, buf, sizeof buf, 0) <= 0) return false;
    char *end = nullptr;
    errno = 0;
    double v = strtod(buf, &end);
    // Only a text without a leading number fails, so trailing characters are ignored: "200MB"
    // reads as 200. On failure the output keeps the caller's value.
    if (errno != 0 || end == buf) return false;
    *value = v;
    return true;
}

// A size setting in MiB where 0 counts as absent.
int64_t size_setting(const char *key, int64_t fallback) {
    double v = 0;
    // Negative values fall back as well. A fraction is cut off by the cast: 12.9 becomes 12.
    if (!setting_number(kSettings, key, &v) || v <= 0) return fallback;
    return static_cast<int64_t>(v);
}

}  // namespace

namespace velm::storage::vspace {

void *FlashCacheLibrary::lookup(const char *symbol, const char *source, int line) {
    // The handle is passed by address: while it is null the call opens the library, and after a
    // success it is reused by the next look-up.
    void *entry = VELMSpaceInternalDlSym(&handle_, VELM_FLASHCACHE_LIBRARY, symbol);
    if (entry == nullptr)
        syslog(LOG_ERR, "%s:%d Failed to dlopen [%s] of [%s]", source, line, symbol, VELM_FLASHCACHE_LIBRARY);
    return entry;
}

}  // namespace velm::storage::vspace

using velm::storage::vspace::FlashCacheLibrary;

// Resolves a symbol, opening the library first when the caller has no handle yet. *ppHandle is
// written only on success, so after a failure it still holds what the caller passed in.
extern "C" void *VELMSpaceInternalDlSym(void **ppHandle, const char *szPath, const char *szSymbol) {
    // The path is needed only for opening, so it may be null once a handle exists.
    if (ppHandle == nullptr || szSymbol == nullptr || (*ppHandle == nullptr && szPath == nullptr)) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return nullptr;
    }
    void *handle = *ppHandle;
    const bool fresh = handle == nullptr;
    if (fresh) {
        // Kept mapped after closing: the library may leave threads or
        // handlers behind that would outlive an unmapped text.
        handle = dlopen(szPath, RTLD_LAZY | RTLD_NODELETE);
        if (handle == nullptr) {
            VELM_LOG(LOG_ERR, "Failed to dlopen [%s], errno=%m.", szPath);
            VLIBC_ERR_SET(VELMERR_OPEN);
            return nullptr;
        }
    }
    // Drops an older error, so that the one read after dlsym belongs to this look-up.
    dlerror();
    void *entry = dlsym(handle, szSymbol);
    // dlsym can give a null address without reporting an error; that is of no use to a caller who
    // wants a function, so it fails too.
    if (const char *error = dlerror(); error != nullptr || entry == nullptr) {
        VELM_LOG(LOG_ERR, "Failed to dlsym, errno=%s.", error != nullptr ? error : "null symbol");
        VLIBC_ERR_SET(VELMERR_UNKNOWN);
        // A handle opened here for nothing is not the caller's to close.
        if (fresh) dlclose(handle);
        return nullptr;
    }
    *ppHandle = handle;
    return entry;
}

extern "C" void VELMSpaceInternalDlClose(void *pHandle) {
    // The null test serves a FlashCacheLibrary that goes without a successful look-up.
    if (pHandle != nullptr) dlclose(pHandle);
}

// The figures are taken by name: the kernel's order changed (MemAvailable
// now comes third).
extern "C" int VELMSystemMemInfoGet(SYSTEM_MEM_INFO *pInfo) {
    if (pInfo == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    velm::UniqueFile in(fopen("/proc/meminfo", "re"));
    if (!in) {
        VELM_LOG(LOG_ERR, "Fail to read meminfo");
        return VLIBC_FAIL(VELMERR_OPEN);
    }
    // Ties each wanted name to its output. The seen flag keeps the first match and lets the check
    // after the loop tell a missing line from a value of 0.
    struct Field {
        const char *name;
        uint32_t *value;
        bool seen;
    } fields[] = {{"MemTotal", &pInfo->total, false},
                  {"MemFree", &pInfo->free, false},
                  {"Buffers", &pInfo->buffers, false},
                  {"Cached", &pInfo->cached, false}};
    char line[256];
    while (fgets(line, sizeof line, in.get()) != nullptr) {
        char *colon = strchr(line, ':');
        if (colon == nullptr) continue;
        *colon = '\0';
        for (auto &f : fields) {
            // Names are compared whole, so "SwapCached" is not taken for "Cached".
            if (f.seen || strcmp(line, f.name) != 0) continue;
            // The conversion skips the padding and stops before the unit. Figures too large for
            // the 32-bit field are held at its maximum instead of wrapping.
            unsigned long long kib = strtoull(colon + 1, nullptr, 10);
            *f.value = kib > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(kib);
            f.seen = true;
        }
    }
    for (const auto &f : fields) {
        // All four figures are required. Those found before the failure have already been written
        // to pInfo.
        if (!f.seen) {
            VELM_LOG(LOG_ERR, "Fail to read meminfo");
            return VLIBC_FAIL(VELMERR_FORMAT);
        }
    }
    return 0;
}

// Reports the largest cache that memory allows. A return of 0 with *pFlag at 0 means that the
// figures were read but no cache may be made; *pFlag at 1 comes with a size. Failures to read the
// figures or reach the library return -1.
extern "C" int VELMSpaceSsdCacheSizeEvaluate(uint64_t *pSize, int32_t *pFlag) {
    if (pSize == nullptr || pFlag == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    *pSize = 0;
    *pFlag = 0;
    VELM_LOG(LOG_DEBUG, "Evaluate the memory needed for a cache: ");
    double default_mb = 0;
    if (!setting_number(kDefaults, "mem_default_mb", &default_mb)) {
        VELM_LOG(LOG_ERR, "Fail to get [%s] from [%s]", "mem_default_mb", kDefaults);
        return VLIBC_FAIL(VELMERR_NOT_FOUND);
    }
    const int64_t d = static_cast<int64_t>(default_mb) * kMiB;
    if (d <= 0) return VLIBC_FAIL(VELMERR_FORMAT);
    // The figures are in KiB, while everything computed below is in bytes.
    SYSTEM_MEM_INFO mem{};
    if (VELMSystemMemInfoGet(&mem) < 0) {
        VELM_LOG(LOG_ERR, "Fail to get system momory info");
        return -1;
    }
    double p = 0;
    // Used as a share of 1, not of 100: the fallback 0.25 takes a quarter of the default memory.
    // Zero and negative values count as unset.
    if (!setting_number(kSettings, "ssd_cache_default_mem_percent", &p) || p <= 0) {
        // Asked again without a buffer just to decide on the log line; the fallback applies either
        // way.
        if (VLIBCFileGetKeyValue(kSettings, "ssd_cache_default_mem_percent", nullptr, 0, 0) < 0)
            VELM_LOG(LOG_ERR, "Fail to get [%s] from [%s]", "ssd_cache_default_mem_percent", kSettings);
        p = 0.25;
    }
    const int64_t r = size_setting("ssd_cache_free_reserved_mb", 200) * kMiB;
    FlashCacheLibrary lib;
    auto cache_size = VELM_FLASHCACHE_ENTRY(lib, FLASHCACHE_CACHE_SIZE_GET_FN, "VELMFlashCacheCacheSizeGet");
    if (cache_size == nullptr) return -1;
    // The log below reports this as the memory used for caches. It is a 256th of what the library
    // returns: 102400 MiB gives 400 MiB.
    const int64_t u = static_cast<int64_t>(cache_size(0) / 256);
    // Counts of KiB are 32-bit: every product is taken in 64 bits.
    const int64_t total = static_cast<int64_t>(mem.total) * 1024;
    // Memory beyond the default size; held at 0 when the machine has less, so the shortfall is not
    // deducted from the share of the default.
    const int64_t e = std::max<int64_t>(total - d, 0);
    // With 8192 MiB in total, a default of 2048, a share of 0.25 and 400 in use: 512 + 6144 - 400
    // = 6256 MiB.
    const int64_t m = static_cast<int64_t>(static_cast<double>(d) * p + static_cast<double>(e) - static_cast<double>(u));
    VELM_LOG(LOG_DEBUG, "Remaining memory=%lldMB default=%lldMB (percent=%f) expanded=%lldMB used for caches=%lldMB",
             static_cast<long long>(m / kMiB), static_cast<long long>(d / kMiB), p, static_cast<long long>(e / kMiB),
             static_cast<long long>(u / kMiB));
    // Running out of memory is an answer, not a failure: both outputs stay at 0 and the call
    // succeeds.
    if (m <= 0) {
        VELM_LOG(LOG_ERR, "Remaining memory is less than zero");
        return 0;
    }
    // Buffers and page cache count as free here. Each figure is widened before adding, as the sum
    // of three 32-bit values could wrap.
    const int64_t free_bytes =
        (static_cast<int64_t>(mem.free) + static_cast<int64_t>(mem.buffers) + static_cast<int64_t>(mem.cached)) * 1024;
    const int64_t f = free_bytes - r;
    VELM_LOG(LOG_DEBUG, "Free usable memory=%lldMB free=%lldMB reserved=%lldMB", static_cast<long long>(f / kMiB),
             static_cast<long long>(free_bytes / kMiB), static_cast<long long>(r / kMiB));
    if (f <= 0) {
        VELM_LOG(LOG_ERR, "No free usable memory");
        return 0;
    }
    // Both limits have to hold, so the smaller one counts. With 6256 MiB remaining and 3000 free
    // less 200 reserved, the budget is 2800 MiB.
    const int64_t budget = std::min(m, f);
    auto count_by_mem = VELM_FLASHCACHE_ENTRY(lib, FLASHCACHE_COUNT_BY_MEM_FN, "VELMFlashCacheCountByMemSize");
    if (count_by_mem == nullptr) return -1;
    const uint64_t allowable = count_by_mem(static_cast<uint64_t>(budget), 4096);
    const int64_t minimum = size_setting("ssd_cache_min_cache_size_mb", 10240) * kMiB;
    // Below the minimum no cache is offered rather than a small one: with the fallback of 10240
    // MiB, an allowable 8192 MiB leaves the outputs at 0.
    if (allowable > 0 && allowable >= static_cast<uint64_t>(minimum)) {
        VELM_LOG(LOG_DEBUG, "Choose Mem =%lldMB (%lldByte) allowable cache=%lldMB mininum cache = %lldMB",
                 static_cast<long long>(budget / kMiB), static_cast<long long>(budget),
                 static_cast<long long>(allowable / kMiB), static_cast<long long>(minimum / kMiB));
        *pSize = allowable;
        *pFlag = 1;
    }
    return 0;
}

// Finds the SSD space from a space's path, a space's device or the cache device itself. The first
// two take precedence, and szCacheDevice is used only when both are null. On success the caller
// owns *ppList and frees it with VELMSpaceInfoFree.
extern "C" int VELMSpaceSsdCacheInfoGet(const SSD_CACHE_QUERY *pQuery, SPACE_INFO **ppList) {
    if (pQuery == nullptr || ppList == nullptr ||
        (pQuery->szSpacePath == nullptr && pQuery->szSpaceDevice == nullptr && pQuery->szCacheDevice == nullptr)) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    std::string device;
    FlashCacheLibrary lib;
    FLASHCACHE_STAT *stat = nullptr;
    FLASHCACHE_STAT_FREE_FN stat_free = nullptr;
    // Shared by the failed status query and the normal path, so the status is released in both.
    auto release = [&] {
        if (stat != nullptr && stat_free != nullptr) stat_free(stat);
    };
    if (pQuery->szSpacePath != nullptr || pQuery->szSpaceDevice != nullptr) {
        SPACE_INFO space{};
        if (pQuery->szSpaceDevice != nullptr)
            snprintf(space.szDevice, sizeof space.szDevice, "%s", pQuery->szSpaceDevice);
        // The path and the device are both passed on when given; without a device the space
        // pointer stays null instead of naming an empty space.
        VIRTUAL_SPACE_LAYER_SEARCH search{pQuery->szSpacePath, pQuery->szSpaceDevice != nullptr ? &space : nullptr};
        char layer[128] = {};
        if (VELMVirtualSpaceLayerPathGet(VSPACE_LAYER_FCACHE, &search, layer, sizeof layer) < 0) {
            VELM_LOG(LOG_ERR, "failed to get layer path of [%s] or [%s]" VELM_ERR_FMT,
                     pQuery->szSpacePath ?: "", pQuery->szSpaceDevice ?: "", VELM_ERR_ARGS);
            return -1;
        }
        auto stat_get = VELM_FLASHCACHE_ENTRY(lib, FLASHCACHE_STAT_GET_FN, "VELMFlashCacheStatGet");
        if (stat_get == nullptr) return -1;
        stat_free = VELM_FLASHCACHE_ENTRY(lib, FLASHCACHE_STAT_FREE_FN, "VELMFlashCacheStatFree");
        FLASHCACHE_QUERY query{FLASHCACHE_QUERY_CACHE_DEVICE, 0, 0, layer, nullptr};
        // Both a positive result and a status are needed, since the SSD device is read from the
        // status next.
        if (stat_get(&query, &stat) <= 0 || stat == nullptr) {
            VELM_LOG(LOG_ERR, "failed to get status of flashcache [%s]" VELM_ERR_FMT, layer, VELM_ERR_ARGS);
            release();
            return VLIBC_FAIL(VELMERR_NOT_FOUND);
        }
        // Copied into the string because the status that holds it is released before the
        // enumeration.
        device = stat->szSsdDevice;
    } else {
        device = pQuery->szCacheDevice;
    }
    release();
    SPACE_FILTER filter{};
    // The filter borrows the string's buffer, so device must stay unchanged until the enumeration
    // is over.
    filter.szDevice = device.data();
    SPACE_INFO *raw = nullptr;
    int count = VELMSpaceInfoEnum(&filter, &raw);
    // No match is a failure here too: a cache device without a space gives the caller nothing to
    // work on.
    if (count <= 0) {
        VELM_LOG(LOG_ERR, "failed to get SSD space [%s] of flashcache, ret=%d", device.c_str(), count);
        VELMSpaceInfoFree(raw);
        return VLIBC_FAIL(VELMERR_NOT_FOUND);
    }
    *ppList = raw;
    return 0;
}

namespace {

// Every disk passed may hold a member of the system arrays: together they
// must leave each array an active member, which is known before any disk is
// touched. Refused with the disk that would take the last one.
bool keeps_an_active_member(const RAID_INFO *array, const VLIBCSzList *disks, const char *what, const char *device) {
    if (array == nullptr) return true;
    // Counts down as the disks are walked, as if each were already gone. If both disks of a
    // two-member array are passed, the first lowers the count from 2 to 1 and the second is
    // refused, although each alone would pass.
    int active = VELMRaidDiskCount(array->pDisks, RAID_DISK_IN_SYNC);
    for (int i = 0; i < disks->nItem; ++i) {
        const char *disk = VLIBCSzListGet(disks, i);
        RAID_DISK *member = nullptr;
        // A disk without a member in this array does not affect it.
        if (VELMRaidDiskListSearch(array->pDisks, disk, &member) != 1) continue;
        if (active <= 1) {
            // The offset skips "/dev/", so the log shows "md0".
            VELM_LOG(LOG_ERR, "Not enough %s device. Can't remove [%s] from %s", what, disk, device + 5);
            return false;
        }
        // Only an in-sync member lowers the count; one in another state was not part of it.
        if (member->state & RAID_DISK_IN_SYNC) --active;
    }
    return true;
}

// Takes the disk's member out of a system array.
bool leave_system_array(const RAID_INFO *array, const char *disk, const char *what, const char *device) {
    RAID_DISK *member = nullptr;
    // With no array, or no member of this disk in it, there is nothing to remove, and that counts
    // as success.
    if (array == nullptr || VELMRaidDiskListSearch(array->pDisks, disk, &member) != 1) return true;
    // The member is removed under the name the array has for it, which the search returned, not
    // under the disk's.
    if (VELMRaidRemoveDisk(device, member->szName, 1) < 0) {
        VELM_LOG(LOG_ERR, "Fail to remove [%s] from %s device. " VELM_ERR_FMT, disk, what, VELM_ERR_ARGS);
        return false;
    }
    return true;
}

}  // namespace

// Turns whole disks into cache partitions and returns the partition paths. When a disk fails
// midway, the disks before it stay changed, *ppList is not set and -1 comes back.
extern "C" int VELMSpaceSsdCacheDiskInit(const VLIBCSzList *pDisks, VLIBCSzList **ppList) {
    if (pDisks == nullptr || ppList == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    RAID_SYSTEM system{};
    if (VELMRaidSystemGet(&system) < 0) {
        VELM_LOG(LOG_DEBUG, "Can not render volume status since System RAID can NOT be open.");
        return -1;
    }
    // A disk that carries a space block or an array's superblock holds
    // data (a volume whose arrays did not start, another appliance's): it
    // is refused, as one that cannot be read is, before any disk changes.
    for (int i = 0; i < pDisks->nItem; ++i) {
        if (velm::storage::disk_holds_data(VLIBCSzListGet(pDisks, i)) != 0) {
            VELM_LOG(LOG_ERR, "Refusing to prepare [%s] for an SSD cache: it may hold data", VLIBCSzListGet(pDisks, i));
            VELMRaidSystemFree(&system);
            return VLIBC_FAIL(VELMERR_SPACE_REFUSED);
        }
    }
    // The owner frees a partly filled list when a later step fails; release at the end hands the
    // full one to the caller.
    velm::SzListOwner out(VLIBCSzListAlloc(1024));
    // Both arrays are checked against the whole list before the loop touches the first disk, so a
    // refusal leaves the disks as they were.
    bool ok = out.get() != nullptr && keeps_an_active_member(system.pRoot, pDisks, "root", "/dev/md0") &&
              keeps_an_active_member(system.pSwap, pDisks, "swap", "/dev/md1");
    for (int i = 0; ok && i < pDisks->nItem; ++i) {
        const char *disk = VLIBCSzListGet(pDisks, i);
        // The disk has to leave both system arrays before its partitions are wiped below, or a
        // running array would lose a member beneath it.
        ok = leave_system_array(system.pRoot, disk, "root", "/dev/md0") &&
             leave_system_array(system.pSwap, disk, "swap", "/dev/md1");
        if (ok && VLIBCConfDefaultsKeyIsYes("support_config_swap") && VELMDiskAssignToSwap(disk, 1) < 0) {
            VELM_LOG(LOG_ERR, "Fail to remove [%s] from swap list. " VELM_ERR_FMT, disk, VELM_ERR_ARGS);
            ok = false;
        }
        if (!ok) break;
        VELMPartitionClean(disk, PARTITION_CLEAN_ALL);
        VELM_LOG(LOG_ERR, "[INFO] Clean all partitions of [%s]", disk);
        PARTITION_EXEC_PARAM param{1, 0xFD, 256, 0};
        char part[128] = {};
        // The path of partition 1 is what gets returned, so creating it and resolving its path
        // must both succeed.
        if (VELMPartitionExec(PARTITION_EXEC_CREATE, disk, &param) < 0 ||
            VELMDiskDevicePartitionPathGet(disk, 1, part, sizeof part) < 0) {
            VELM_LOG(LOG_ERR, "failed to create ssd cache on disk [%s]. " VELM_ERR_FMT, disk, VELM_ERR_ARGS);
            ok = false;
            break;
        }
        ok = VLIBCSzListPush(out.addr(), part) >= 0;
        VELM_LOG(LOG_ERR, "[INFO] Create [%s]", part);
    }
    // Reached on success and failure alike, since the loop breaks rather than returns.
    VELMRaidSystemFree(&system);
    if (!ok) return -1;
    *ppList = out.release();
    return 0;
}

// Forgets the cache mode and cache identifier recorded for a space. It changes these records only
// and does not touch the cache itself.
extern "C" int VELMSpaceCacheInfoDelete(const SPACE_INFO *pSpace) {
    if (pSpace == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    // Other types are a success with nothing to do.
    if (pSpace->type != SPACE_TYPE_VOLUME && pSpace->type != SPACE_TYPE_ISCSI && pSpace->type != SPACE_TYPE_SSD_CACHE)
        return 0;
    // When the device is its own reference the settings sit in its space block; otherwise they are
    // keys in the volume group's metadata.
    if (strcmp(pSpace->szDevice, pSpace->szReference) == 0) {
        velm::storage::SpaceBlockOwner block(VELMSpaceBlockAlloc());
        if (!block) {
            VELM_LOG(LOG_ERR, "Fail to allocate space block. " VELM_ERR_FMT, VELM_ERR_ARGS);
            return -1;
        }
        // The block is read first and written back whole, so its other fields survive the change
        // of these two.
        if (VELMSpaceBlockGet(pSpace, block.get()) < 0) {
            VELM_LOG(LOG_ERR, "Fail to get velmblock of space [%s]", pSpace->szDevice);
            return -1;
        }
        block->cacheMode = VELM_BLOCK_CACHE_NONE;
        memset(block->szCacheUuid, 0, sizeof block->szCacheUuid);
        if (VELMSpaceBlockSet(pSpace, block.get()) < 0) {
            VELM_LOG(LOG_ERR, "Fail to set velmblock of space [%s]", pSpace->szDevice);
            return -1;
        }
        return 0;
    }
    // The group's path is needed to reach the metadata, so this branch cannot work without it.
    if (pSpace->pVg == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    LVM_PATH_INFO path{};
    if (VELMLvmPathParse(pSpace->szDevice, &path) < 0 || path.szLvName[0] == '\0') {
        VELM_LOG(LOG_ERR, "Fail to parse lv name from [%s]", pSpace->szDevice);
        return VLIBC_FAIL(VELMERR_FORMAT);
    }
    // For a logical volume named "volume_1" the keys are "volume_1_cache_mode" and
    // "volume_1_cache_uuid". If the second deletion fails, the first key is already gone.
    for (const char *suffix : {"_cache_mode", "_cache_uuid"}) {
        std::string key = std::string(path.szLvName) + suffix;
        if (VELMSpacePoolMetaDelete(pSpace->pVg->szPath, key.c_str()) < 0) {
            VELM_LOG(LOG_ERR, "Fail to delete space meta [%s] of [%s]. " VELM_ERR_FMT, key.c_str(), pSpace->pVg->szPath,
                     VELM_ERR_ARGS);
            return -1;
        }
    }
    return 0;
}

// A cache is itself a space, so it is deleted by path like one.
extern "C" int VELMSpaceSsdCacheDelete(const char *szDevice) { return VELMSpaceDeleteByPath(szDevice); }
