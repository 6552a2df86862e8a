// The building files that running storage operations leave in /tmp/space.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/chain.h"
#include "common/owners.h"
#include "common/diag.h"
#include "storage/space/internal.h"
#include "velm/core/file.h"
#include "velm/core/proc.h"
#include "velm/core/str.h"
#include "velm/storage/raid.h"

// Lists the running storage operations from their building files, "key=value" texts named after a
// process and a sequence number. Each file of a living process becomes one record; files whose
// process is gone are deleted on the way, so a listing also cleans up. The result is all or
// nothing: the caller's pointer is set only after the whole folder has been read, and an error
// frees what was gathered.
VELM_SOURCE_NAME("space_build_file");

using namespace velm::storage::space;

extern "C" SPACE_BUILD_INFO *VELMSpaceBuildFileObjectAlloc(void) {
    auto *info = static_cast<SPACE_BUILD_INFO *>(calloc(1, sizeof(SPACE_BUILD_INFO)));
    if (info == nullptr) return nullptr;
    info->pBuildingDevices = VLIBCSzListAlloc(64);
    info->pDisks = VLIBCSzListAlloc(64);
    if (info->pBuildingDevices == nullptr || info->pDisks == nullptr) {
        // The zeroed record has no successor, so the list free releases just this one, with
        // whichever of its two lists was made.
        VELMSpaceBuildInfoFree(info);
        return nullptr;
    }
    return info;
}

// The list takes over the record. A new one goes in second place, which keeps the head stable:
// pushing A, B and C gives A, C, B.
extern "C" int VELMSpaceBuildInfoPush(SPACE_BUILD_INFO **ppList, SPACE_BUILD_INFO *pInfo) {
    if (ppList == nullptr || pInfo == nullptr) return -1;
    if (*ppList == nullptr) {
        *ppList = pInfo;
    } else {
        pInfo->pNext = (*ppList)->pNext;
        (*ppList)->pNext = pInfo;
    }
    return 0;
}

extern "C" void VELMSpaceBuildInfoFree(SPACE_BUILD_INFO *pList) {
    velm::free_chain(pList, [](SPACE_BUILD_INFO *node) {
        VLIBCSzListFree(node->pBuildingDevices);
        VLIBCSzListFree(node->pDisks);
    });
}

namespace {

// Only these keys are asked of a file, so a new field needs its key here as well as a line in
// fill.
constexpr const char *kKeys[] = {"pid",       "path",  "space_type",     "device_type",     "step",
                                 "build_task", "is_add_spare", "pool_path", "building_devices", "disks",
                                 "raid_level", "reuse_space_id", "target_space_path"};

void split_list(const char *value, VLIBCSzList **list) {
    if (VLIBCStrTok(value, ",", list) < 0) VELM_LOG(LOG_DEBUG, "Failed to VLIBCStrTok, val='%s'", value);
}

// The record of one building file from its keys.
void fill(SPACE_BUILD_INFO *b, const VLIBCSzHash *hash) {
    // A missing key leaves the field at the 0 from the allocation, and text that is no number
    // gives 0 too.
    auto number = [&](const char *key, int32_t &field) {
        if (const char *v = VLIBCSzHashGetValue(hash, key)) field = static_cast<int32_t>(strtol(v, nullptr, 10));
    };
    auto text = [&](const char *key, char *field, size_t size) {
        if (const char *v = VLIBCSzHashGetValue(hash, key)) copy_text(field, size, v);
    };
    number("pid", b->pid);
    number("space_type", b->spaceType);
    number("device_type", b->deviceType);
    number("build_task", b->buildTask);
    number("step", b->step);
    number("raid_level", b->raidLevel);
    number("is_add_spare", b->isAddSpare);
    text("path", b->szPath, sizeof b->szPath);
    text("pool_path", b->szPoolPath, sizeof b->szPoolPath);
    text("reuse_space_id", b->szReuseSpaceId, sizeof b->szReuseSpaceId);
    text("target_space_path", b->szTargetSpacePath, sizeof b->szTargetSpacePath);
    if (const char *v = VLIBCSzHashGetValue(hash, "building_devices")) split_list(v, &b->pBuildingDevices);
    if (const char *v = VLIBCSzHashGetValue(hash, "disks")) split_list(v, &b->pDisks);
}

}  // namespace

extern "C" int VELMSpaceBuildFileGet(SPACE_BUILD_INFO **ppList) {
    // A pointer that already holds a list is refused, as the result would overwrite it.
    if (ppList == nullptr || *ppList != nullptr) {
        VELM_LOG(LOG_DEBUG, "Parameter error");
        return -1;
    }
    // Comes before anything else because the loop below deletes files in this folder as well as
    // reading them.
    if (!tmp_space_folder_trusted()) return VLIBC_FAIL(VELMERR_ACCESS);
    struct stat st {};
    if (stat(SPACE_TMP_FOLDER, &st) != 0) {
        // Without the folder no operation has left a file: an empty list, not an error.
        if (errno == ENOENT) return 0;
        VELM_LOG(LOG_DEBUG, "Failed to access /tmp/space, errno=%m");
        return -1;
    }
    velm::UniqueDir dir(opendir(SPACE_TMP_FOLDER));
    if (!dir) {
        if (errno == ENOENT) VLIBC_ERR_SET(VELMERR_NOT_EXIST);
        VELM_LOG(LOG_ERR, "Failed to alloc open dir %s, errno=%m", SPACE_TMP_FOLDER);
        return -1;
    }
    velm::SzHashOwner hash(VLIBCSzHashAlloc(1024));
    velm::SzListOwner keys(VLIBCSzListAlloc(1024));
    if (!hash || !keys) {
        VELM_LOG(LOG_DEBUG, "Failed to alloc hash, velm_err = 0x%X", VLIBCErrGet());
        return -1;
    }
    for (const char *k : kKeys) {
        VLIBCSzListPush(keys.addr(), k);
    }
    BuildInfoOwner list;
    while (dirent *entry = readdir(dir.get())) {
        int pid = 0, seq = 0, end = 0;
        // %n stores how far the match went and is not counted in the result, hence 2.
        // "space_building_120_3" gives pid 120 and seq 3; "space_building_120_3.tmp" goes on after
        // the match and is skipped.
        if (sscanf(entry->d_name, "space_building_%d_%d%n", &pid, &seq, &end) != 2 || entry->d_name[end] != '\0')
            continue;
        const std::string path = std::string(SPACE_TMP_FOLDER "/") + entry->d_name;
        // Builders write plain files: a folder of that name would fail every
        // listing, and a FIFO would hold the reader up for good.
        struct stat entry_st {};
        // lstat looks at the entry itself, so a link is skipped too, even one to a regular file.
        if (lstat(path.c_str(), &entry_st) == 0 && !S_ISREG(entry_st.st_mode)) {
            VELM_LOG(LOG_ERR, "%s is not a regular file, skipped", path.c_str());
            continue;
        }
        // Judged by the pid in the name, before the content is read. A file left behind by a
        // process that ended is removed.
        if (VLIBCProcPidIsAlive(pid) != 1) {
            unlink(path.c_str());
            continue;
        }
        // The hash serves all files; without this, a key missing in one file would show the value
        // of the file before.
        VLIBCSzHashClear(hash.get());
        int got = VLIBCFileGetKeys(path.c_str(), keys.get(), hash.addr(), "=");
        if (got <= 0) {
            // A file that vanished between the listing and the read fails the
            // whole listing: the caller may repeat it.
            if (VLIBCErrGet() == VELMERR_OPEN || got == 0) VLIBC_ERR_SET(VELMERR_NOT_EXIST);
            VELM_LOG(LOG_ERR, "Failed to alloc open %s, errno=%m", path.c_str());
            return -1;
        }
        SPACE_BUILD_INFO *info = VELMSpaceBuildFileObjectAlloc();
        if (info == nullptr) {
            VELM_LOG(LOG_ERR, "Failed to alloc space building object, errno=%m");
            return -1;
        }
        fill(info, hash.get());
        // The sequence number stands only in the file name, not among the keys.
        info->seq = seq;
        VELMSpaceBuildInfoPush(list.addr(), info);
    }
    *ppList = list.release();
    // When no file qualified, this is success with a null list.
    return 0;
}
