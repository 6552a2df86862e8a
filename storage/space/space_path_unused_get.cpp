// The first free names for new spaces: volume paths, md devices, volume
// groups and reuse identifiers.
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/diag.h"
#include "storage/space/internal.h"
#include "velm/core/conf.h"
#include "velm/storage/ebox.h"
#include "velm/storage/ssd_cache.h"
#include "velm/storage/vspace.h"

// Builds up to the requested count of free names by collecting the names already in use and then
// trying numbers upward from a first one that depends on the kind. VELMSpacePathUnusedGet checks
// its arguments, and one switch picks the collector, the first number and the name format. The
// collectors append plain strings to a shared vector, which the numbering loop then searches.
// Volume-group candidates are also checked against the device nodes on the system. Names are
// pushed on the caller's list but nothing is reserved, so two callers can get the same name unless
// something outside keeps them apart.
VELM_SOURCE_NAME("space_path_unused_get");

using namespace velm::storage::space;

namespace {

// Numbers are tried upward from the kind's first; a bound keeps a broken
// source from making the search endless.
constexpr int kMaxNumber = 100000;

// Each source's names; false when the source could not be listed (an
// absent source lists nothing and is no failure): a name judged without it
// could be one in use.
bool space_names(int typeMask, bool with_reference, std::vector<std::string> &names) {
    // The filter holds a pointer to the mask rather than a copy, so this local has to outlive the
    // enumeration call.
    int32_t mask = typeMask;
    SPACE_FILTER filter{};
    filter.pTypeMask = &mask;
    SPACE_INFO *raw = nullptr;
    if (VELMSpaceInfoEnum(&filter, &raw) < 0) {
        if (with_reference) {
            VELM_LOG(LOG_ERR, "Failed to enum pool info");
        } else {
            VELM_LOG(LOG_ERR, "Failed to enum volume info");
        }
        return false;
    }
    // The owner takes the list over while raw stays usable for the walk, because the strings are
    // copied into names before the owner goes out of scope. A null list yields no names and still
    // counts as success.
    SpaceInfoOwner list(raw);
    for (const SPACE_INFO *s = raw; s; s = s->pNext) {
        if (with_reference) {
            names.emplace_back(s->szDevice);
            names.emplace_back(s->szReference);
        } else {
            names.emplace_back(s->szPath);
        }
    }
    return true;
}

// A plain linear search; caseless is used for md devices, where /dev/MD3 and /dev/md3 are taken as
// the same name.
bool contains(const std::vector<std::string> &names, const std::string &name, bool caseless = false) {
    for (const auto &n : names)
        if (caseless ? strcasecmp(n.c_str(), name.c_str()) == 0 : n == name) return true;
    return false;
}

// The arrays the space map names, running or not: an array that did not
// start keeps its path, or a new array made there would be taken for it.
bool mapped_md_names(std::vector<std::string> &names) {
    SpaceInfoOwner spaces;
    if (!mapped_spaces(spaces)) return false;
    for (const SPACE_INFO *s = spaces.get(); s; s = s->pNext)
        for (const RAID_LIST *n = s->pRaidList; n; n = n->pNext)
            if (n->pInfo) names.emplace_back(n->pInfo->szPath);
    return true;
}

// Running arrays, the arrays the map names, and the md devices that
// building files of other processes name.
bool md_names(std::vector<std::string> &names) {
    velm::SzListOwner paths(VLIBCSzListAlloc(512));
    if (!paths) {
        VELM_LOG(LOG_ERR, "Failed to allocate list, errno=0x%X.\n", VLIBCErrGet());
        return false;
    }
    if (VELMRaidPathEnum(paths.addr()) < 0) {
        VELM_LOG(LOG_ERR, "Failed to enum RAID path");
        return false;
    }
    for (int i = 0; i < paths->nItem; ++i) names.emplace_back(VLIBCSzListGet(paths.get(), i));
    // The map is read as well as the running arrays, so the same path can be appended twice.
    // Duplicates do no harm, since contains() stops at the first match.
    if (!mapped_md_names(names)) return false;
    SPACE_BUILD_INFO *raw = nullptr;
    if (VELMSpaceBuildFileGet(&raw) < 0) {
        VELM_LOG(LOG_ERR, "failed to parse building space file");
        return false;
    }
    BuildInfoOwner building(raw);
    for (const SPACE_BUILD_INFO *b = raw; b; b = b->pNext) {
        // Entries of this process are passed over, so a name it has put in a building file itself
        // does not count as taken on that account.
        if (b->pid == getpid()) continue;
        names.emplace_back(b->szPath);
        // The device list of an entry may be null, which is why the pointer is tested in the loop
        // condition.
        for (int i = 0; b->pBuildingDevices && i < b->pBuildingDevices->nItem; ++i)
            names.emplace_back(VLIBCSzListGet(b->pBuildingDevices, i));
    }
    return true;
}

bool reuse_names(std::vector<std::string> &names) {
    SPACE_META *raw = nullptr;
    if (VELMSpaceMetaEnum(nullptr, &raw) < 0) {
        VELM_LOG(LOG_ERR, "Failed to enum space meta");
        return false;
    }
    SpaceMetaOwner metas(raw);
    for (const SPACE_META *m = raw; m; m = m->pNext) names.emplace_back(m->szReuseSpaceId);
    return true;
}

// The names the SSD-cache configurations carry.
std::vector<std::string> ssd_names() {
    std::vector<std::string> names;
    VIRTUAL_SPACE_CONF *confs = nullptr;
    if (VELMVirtualSpaceConfEnum(&confs) < 0) {
        VELM_LOG(LOG_ERR, "Fail to enum virtual space conf. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return names;
    }
    // The configurations form an array that ends at an entry of type 0, while each flash-cache
    // entry leads to a linked list of its own. Both levels have to be walked to get every name.
    for (const VIRTUAL_SPACE_CONF *c = confs; c->type != 0; ++c) {
        if (c->type != VSPACE_LAYER_FCACHE) continue;
        for (auto *config = static_cast<const FLASHCACHE_CONFIG *>(c->pConfig); config; config = config->pNext)
            names.emplace_back(config->szName);
    }
    VELMVirtualSpaceConfFree(confs);
    return names;
}

bool vg_is_free(int n, const std::vector<std::string> &used) {
    const std::string path = "/dev/vg" + std::to_string(n);
    struct stat st {};
    // lstat does not follow links, so a symbolic link whose target is gone still marks the number
    // as taken.
    if (lstat(path.c_str(), &st) == 0) return false;
    glob_t found{};
    // The hyphen ends the number: for n = 1 the pattern matches /dev/mapper/vg1-lv but not
    // /dev/mapper/vg10-lv. A mapping can thus block a number even when /dev/vg1 is absent.
    const std::string pattern = "/dev/mapper/vg" + std::to_string(n) + "-*";
    bool mapped = glob(pattern.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return !mapped && !contains(used, path);
}

}  // namespace

extern "C" int VELMSpacePathUnusedGet(int kind, int count, VLIBCSzList **ppList) {
    if (ppList == nullptr || *ppList == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    // The range check also ensures that the switch below meets a kind it knows; a new kind outside
    // these two bounds must be added here too, or it is refused.
    if (kind < SPACE_NAME_VOLUME || kind > SPACE_NAME_SSD) {
        VELM_LOG(LOG_ERR, "Bad parameters: type=%d", kind);
        return -1;
    }
    // Asking for no names succeeds and leaves the list as it was; only the volume and md kinds log
    // it.
    if (count <= 0) {
        if (kind == SPACE_NAME_VOLUME || kind == SPACE_NAME_MD)
            VELM_LOG(LOG_ERR, "Bad parameters, pathCount: %d", count);
        return 0;
    }
    std::vector<std::string> used;
    bool listed = true;
    int first = 1;
    const char *format = nullptr;
    switch (kind) {
    case SPACE_NAME_VOLUME:
        listed = space_names(SPACE_TYPE_VOLUME, false, used);
        if (!VLIBCConfSupportRaid() && VELMEBoxIsSupported() == 1) first = 2;
        format = "/volume%d";
        break;
    case SPACE_NAME_MD:
        listed = md_names(used);
        first = 2;
        format = "/dev/md%d";
        break;
    case SPACE_NAME_VG:
    case SPACE_NAME_VG_LARGE:
        listed = space_names(SPACE_TYPE_VOLUME | SPACE_TYPE_ISCSI | SPACE_TYPE_POOL, true, used);
        // Both volume-group kinds share one source and one format and differ in where they start:
        // /dev/vg1 or /dev/vg1000.
        first = kind == SPACE_NAME_VG ? 1 : 1000;
        format = "/dev/vg%d";
        break;
    case SPACE_NAME_REUSE:
        listed = reuse_names(used);
        format = "reuse_%d";
        break;
    case SPACE_NAME_SSD:
        used = ssd_names();
        format = "ssd_%d";
        break;
    }
    if (!listed) return -1;
    int added = 0;
    // Gaps are filled first. With /volume1 and /volume3 in use, a first number of 1 and a count of
    // 2, the loop skips 1, adds /volume2, skips 3 and adds /volume4.
    for (int n = first; added < count && n < kMaxNumber; ++n) {
        char name[64];
        snprintf(name, sizeof name, format, n);
        // Volume groups go by number because vg_is_free builds both the device path and the mapper
        // pattern from it; the other kinds compare the finished name with the list.
        bool free = kind == SPACE_NAME_VG || kind == SPACE_NAME_VG_LARGE ? vg_is_free(n, used)
                                                                         : !contains(used, name, kind == SPACE_NAME_MD);
        if (!free) continue;
        // Names pushed before a failure stay on the caller's list, so after -1 the list may hold
        // part of the result.
        if (VLIBCSzListPush(ppList, name) < 0) return -1;
        ++added;
    }
    return 0;
}
