#include <glob.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/diag.h"
#include "storage/raid/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("raid_create");

namespace {

using velm::storage::is_device_path;

// The volume size the user asked for, in KiB, from the marker
// "/tmp/volume.<GiB>"; 0 when there is none. Only a regular file of root's
// counts: anyone may create names in /tmp.
uint64_t volume_size_hint_kib() {
    glob_t found{};
    uint64_t hint = 0;
    if (glob("/tmp/volume.*", 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i) {
            struct stat st {};
            if (lstat(found.gl_pathv[i], &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0) continue;
            const char *dot = strrchr(found.gl_pathv[i], '.');
            hint = strtoull(dot + 1, nullptr, 10) * 1048576ULL;
            break;
        }
    }
    globfree(&found);
    return hint;
}

// The smallest readable member size in KiB; 0 when none can be read.
uint64_t smallest_member_kib(const VLIBCSzList *members) {
    uint64_t smallest = 0;
    for (int i = 0; i < members->nItem; ++i) {
        uint64_t sectors = 0;
        if (VELMDiskSizeGet(VLIBCSzListGet(members, i), &sectors) != 1 || sectors == 0) continue;
        if (smallest == 0 || sectors < smallest) smallest = sectors;
    }
    return smallest / 2;
}

const char *level_text(int level) {
    switch (level) {
    case RAID_LEVEL_RAID0: return "0";
    case RAID_LEVEL_RAID1: return "1";
    case RAID_LEVEL_RAID5: return "5";
    case RAID_LEVEL_RAID6: return "6";
    case RAID_LEVEL_RAID10: return "10";
    case RAID_LEVEL_LINEAR: return "linear";
    default: return nullptr;
    }
}

bool request_is_valid(const RAID_CREATE_REQUEST *req) {
    if (req == nullptr || req->szDevice == nullptr || req->pMembers == nullptr) return false;
    int members = req->pMembers->nItem;
    if (req->spares < 0 || req->raidDevices < 1 || req->spares >= members ||
        req->raidDevices + req->spares < members || level_text(req->level) == nullptr ||
        !is_device_path(req->szDevice)) {
        return false;
    }
    for (int i = 0; i < members; ++i) {
        if (!is_device_path(VLIBCSzListGet(req->pMembers, i))) return false;
    }
    return true;
}

}  // namespace

// A plan that takes the partitions of an array that did not start, or of
// another appliance's, for free ones would otherwise replace that array's
// superblocks and lose its data.
bool velm::storage::raid_members_free(const VLIBCSzList *members, const char *remade) {
    for (int i = 0; i < members->nItem; ++i) {
        const char *member = VLIBCSzListGet(members, i);
        RAID_SUPERBLOCK sb{};
        const int rc = VELMRaidSuperblockGet(member, &sb);
        if (rc < 0) {
            VELM_LOG(LOG_ERR, "Cannot read '%s': refusing to create an array over it", member);
            return false;
        }
        if (rc == 1 && (remade == nullptr || strcmp(sb.szUuid, remade) != 0)) {
            VELM_LOG(LOG_ERR, "'%s' carries the superblock of RAID %s (UUID %s): refusing to create an array over it",
                     member, sb.szMdPath, sb.szUuid);
            VLIBC_ERR_SET(VELMERR_SPACE_REFUSED);
            return false;
        }
    }
    return true;
}

extern "C" int VELMRaidCreate(const RAID_CREATE_REQUEST *pReq) { return velm::storage::raid_create_over(pReq, nullptr); }

int velm::storage::raid_create_over(const RAID_CREATE_REQUEST *pReq, const char *remade) {
    if (!request_is_valid(pReq)) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    if (!raid_members_free(pReq->pMembers, remade)) return -1;
    const int level = pReq->level;
    const bool striped = level == RAID_LEVEL_RAID0 || level == RAID_LEVEL_LINEAR;
    std::string metadata = "1.2";
    if (pReq->pMetaVersion != nullptr) {
        metadata = std::to_string(pReq->pMetaVersion[0]) + "." + std::to_string(pReq->pMetaVersion[1]);
    }

    std::vector<std::string> argv = {"/sbin/mdadm", "-C", pReq->szDevice, "-e", metadata, "-amd"};
    if (pReq->resync == 0 && !striped) argv.emplace_back("--assume-clean");
    argv.emplace_back("-R");
    argv.push_back(std::string("-l") + level_text(level));
    if (pReq->raidDevices == 1) argv.emplace_back("-f");
    argv.push_back("-n" + std::to_string(pReq->raidDevices));
    if (level == RAID_LEVEL_RAID10) argv.emplace_back("-pn2");
    // Spares are counted into the device list of every redundant level, so
    // a raid10 with spares needs the spare option as much as raid1, 5 and 6;
    // without spares its command line stays as it always was.
    if (!striped && (level != RAID_LEVEL_RAID10 || pReq->spares > 0))
        argv.push_back("-x" + std::to_string(pReq->spares));

    if (pReq->size > 0) {
        argv.emplace_back("-z");
        argv.push_back(std::to_string(pReq->size / 1024));
    } else if (uint64_t hint = volume_size_hint_kib(); hint != 0) {
        uint64_t smallest = smallest_member_kib(pReq->pMembers);
        if (smallest != 0 && hint <= smallest) {
            argv.emplace_back("-z");
            argv.push_back(std::to_string(hint));
        }
    }

    const int members = pReq->pMembers->nItem;
    for (int i = 0; i < members; ++i) argv.emplace_back(VLIBCSzListGet(pReq->pMembers, i));
    for (int i = members; i < pReq->raidDevices + pReq->spares; ++i) argv.emplace_back("missing");

    if (velm::storage::run_tool(argv) != 0) {
        VELM_LOG(LOG_ERR, "Failed to do '%s'", velm::command_line(argv).c_str());
        return -1;
    }
    return 0;
}
