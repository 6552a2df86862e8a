#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "common/owners.h"
#include "storage/internal.h"
#include "velm/storage/disk.h"
#include "velm/storage/lvm.h"
#include "velm/storage/space_block.h"
#include "velm/storage/space_hybrid.h"
#include "velm/storage/space_lock.h"
#include "velm/storage/vspace.h"

VELM_SOURCE_NAME("space_raid1_to_5");

namespace {

constexpr int kLockSeconds = 10;

// A logical volume of kind 1 (a volume) in a pool.
bool holds_volume(const SPACE_INFO *space) {
    if (space->type == SPACE_TYPE_VOLUME) return true;
    if (space->type != SPACE_TYPE_POOL || !space->pVg) return false;
    for (const LVM_LV_INFO *lv = space->pVg->pLvList; lv; lv = lv->pNext)
        if (lv->kind == SPACE_TYPE_VOLUME) return true;
    return false;
}

void notify(const SPACE_RAID1_TO_5 *req, int stage, const char *path) {
    SPACE_ACTION_REQUEST request{req->pSpace, nullptr, nullptr, req->progress};
    VELMSpaceProgressNotify(&request, stage, path);
}

// Writes the level through the md driver's attribute, which must exist:
// a file made here would say nothing to the driver.
int write_level(int md_num, const char *level) {
    const std::string attr = "/sys/block/md" + std::to_string(md_num) + "/md/level";
    velm::UniqueFd fd(open(attr.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return errno ? errno : EIO;
    const size_t len = std::strlen(level);
    if (write(fd.get(), level, len) != static_cast<ssize_t>(len)) return errno ? errno : EIO;
    if (!fd.close()) return errno ? errno : EIO;
    return 0;
}

// While held: the space lock, and the volume group out of service. Leaving
// by any road brings the group back and releases the lock.
class Hold {
public:
    explicit Hold(const SPACE_INFO *space) : space_(space) {}
    ~Hold() {
        if (deactivated_) activate();
        if (sem_ >= 0) VELMSpaceUnlock(sem_);
    }
    bool lock() {
        sem_ = VELMSpaceLock(action_lvm_vg, kLockSeconds);
        if (sem_ >= 0) return true;
        VELM_LOG(LOG_ERR, "lock 'storage manager failed, velmerr=" VELM_ERR_FMT, VELM_ERR_ARGS);
        return false;
    }
    bool deactivate() {
        if (!space_->pVg) return true;
        if (VELMLvmVgDeactivate(space_->pVg->szPath) != 0) {
            VELM_LOG(LOG_ERR, "Failed to deactivate %s", space_->pVg->szPath);
            // Whatever the tool left, the group is asked to come back.
            deactivated_ = true;
            return false;
        }
        deactivated_ = true;
        return true;
    }
    // Once, and once more on failure: false when the group stays down.
    bool activate() {
        deactivated_ = false;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (VELMLvmVgActivate(space_->pVg->szPath) == 0) return true;
            VELM_LOG(LOG_ERR, "Failed to activate %s", space_->pVg->szPath);
        }
        return false;
    }
    bool down() const { return deactivated_; }

private:
    const SPACE_INFO *space_;
    int sem_ = -1;
    bool deactivated_ = false;
};

// Stops the array and creates it again with the kept and the new member.
// False after logging; the old array is put back when the new one could
// not be made.
bool remake(const SPACE_RAID1_TO_5 *req, const RAID_DISK *keep, char *old_uuid, size_t cbUuid) {
    RAID_INFO *raid = req->pRaid;
    notify(req, SPACE_STAGE_ARRAYS_DONE, raid->szPath);
    if (VELMRaidUuidGet(raid->szPath, old_uuid, int(cbUuid)) != 1) {
        VELM_LOG(LOG_ERR, "Failed to get original UUID of RAID: %s", raid->szPath);
        return false;
    }
    if (VELMRaidStop(raid->szPath) != 0) {
        VELM_LOG(LOG_ERR, "Failed to stop '%s'", raid->szPath);
        return false;
    }
    velm::SzListOwner members(VLIBCSzListAlloc(128));
    if (!members || VLIBCSzListPush(members.addr(), keep->szName) < 0 ||
        VLIBCSzListPush(members.addr(), req->szNewPartition) < 0) {
        VELM_LOG(LOG_ERR, "Failed to alloc list for RAID create");
        VELMRaidAssembleByInfo(raid);
        return false;
    }
    int meta[2] = {raid->metaMajor, raid->metaMinor};
    RAID_CREATE_REQUEST create{};
    create.szDevice = raid->szPath;
    create.pMetaVersion = meta;
    create.level = RAID_LEVEL_RAID1;
    create.spares = 0;
    create.raidDevices = 2;
    create.size = raid->usedDevSize;
    create.pMembers = members.get();
    create.resync = VELMRaidDiskCount(req->pMembers, RAID_DISK_IN_SYNC) > 1 ? 0 : 1;
    if (velm::storage::raid_create_over(&create, old_uuid) != 0) {
        VELM_LOG(LOG_ERR, "Failed to create %s (RAID-1): designed: 2, spare: 0", raid->szPath);
        VELMRaidAssembleByInfo(raid);
        return false;
    }
    return true;
}

// The array made again has a UUID of its own: the blocks must name it at
// once, or a failure after this point would leave the array that holds the
// data named by no block, and the space could not be assembled from them.
void rename_in_blocks(const SPACE_RAID1_TO_5 *req, const char *old_uuid) {
    RAID_INFO *raid = req->pRaid;
    char new_uuid[64] = "";
    // An unknown UUID is not an empty one: the blocks keep the old name.
    // The map places the array by the group its members' blocks name, and
    // the next change of the space lists the UUIDs again from its arrays.
    if (VELMRaidUuidGet(raid->szPath, new_uuid, sizeof new_uuid) != 1 || new_uuid[0] == '\0') {
        VELM_LOG(LOG_ERR, "Failed to get new UUID of RAID: %s", raid->szPath);
        return;
    }
    // The old UUID gives way to the new one; the new partition's disk joins.
    velm::SzListOwner disks(VLIBCSzListAlloc(64));
    char disk[32];
    if (disks && VELMDiskPartitionNumRemove(req->szNewPartition, disk, sizeof disk) == 0)
        VLIBCSzListPush(disks.addr(), disk);
    SPACE_BLOCK_UPDATE update{req->pSpace, nullptr, const_cast<char *>(old_uuid), new_uuid, disks.get()};
    if (VELMSpaceBlockUpdate(&update) != 0)
        VELM_LOG(LOG_ERR, "Failed to update velm-block of %s and %s", req->pSpace->szDevice, req->szNewPartition);
}

// Waits for the new member to be in sync, then raises the level.
bool raise_level(const RAID_INFO *raid) {
    if (VELMRaidRebuildWait(raid->szPath, 1) != 0) {
        VELM_LOG(LOG_ERR, "RAID '%s' rebuilding err. Stop waiting", raid->szPath);
        return false;
    }
    if (const int err = write_level(raid->mdNum, "raid5"); err != 0) {
        VELM_LOG(LOG_ERR, "Failed to change '%s' (RAID-1) to (RAID-5), errno=%d", raid->szPath, err);
        VLIBC_ERR_SET(VELMERR_WRITE);
        return false;
    }
    return true;
}

}  // namespace

extern "C" int VELMSpaceMigrateRaid1To5(const SPACE_RAID1_TO_5 *pRequest) {
    if (!pRequest || !pRequest->pSpace || !pRequest->pRaid || !pRequest->pMembers || !pRequest->szNewPartition) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    SPACE_INFO *space = pRequest->pSpace;
    RAID_INFO *raid = pRequest->pRaid;
    // The array is made again from the member it keeps: only an in-sync
    // one holds good data, or the resync would copy stale blocks over it.
    // The lowest slot wins; the new partition itself (a member converted in
    // place) is the other half, not the one kept.
    const RAID_DISK *keep = nullptr;
    for (const RAID_DISK *d = pRequest->pMembers; d; d = d->pNext) {
        // A member converted in place must still be in sync: made again
        // with a failed one, the array would copy nothing good onto it.
        if (std::strcmp(d->szName, pRequest->szNewPartition) == 0 && !(d->state & RAID_DISK_IN_SYNC)) {
            VELM_LOG(LOG_ERR, "Member %s of %s is not in sync, not converted", d->szName, raid->szPath);
            return VLIBC_FAIL(VELMERR_SPACE_REFUSED);
        }
    }
    for (const RAID_DISK *d = pRequest->pMembers; d; d = d->pNext) {
        if (!(d->state & RAID_DISK_IN_SYNC) || std::strcmp(d->szName, pRequest->szNewPartition) == 0) continue;
        if (!keep || (d->slot >= 0 && (keep->slot < 0 || d->slot < keep->slot))) keep = d;
    }
    if (!keep) {
        VELM_LOG(LOG_ERR, "No member of %s in sync, not converted", raid->szPath);
        return VLIBC_FAIL(VELMERR_OPERATION);
    }
    const bool volume = holds_volume(space);
    if (volume) notify(pRequest, SPACE_STAGE_VOLUME_HOLD, nullptr);
    notify(pRequest, SPACE_STAGE_LOCKING, space->szPath);
    int ret = -1;
    bool remade = false;
    {
        Hold hold(space);
        if (hold.lock() && hold.deactivate()) {
            char old_uuid[64] = "";
            remade = remake(pRequest, keep, old_uuid, sizeof old_uuid);
            if (remade) rename_in_blocks(pRequest, old_uuid);
            if (remade && raise_level(raid)) {
                ret = 0;
            } else {
                VELM_LOG(LOG_ERR, "failed to migrate RAID %s", raid->szPath);
            }
            if (hold.down() && !hold.activate()) ret = -1;
        }
    }
    // A space without a volume group keys its virtual layers by the
    // array's UUID, which making the array again changed.
    if (remade && space->deviceKind == SPACE_DEVICE_NORMAL && !space->pVg) {
        char uuid[64] = "";
        if (VELMRaidUuidGet(raid->szPath, uuid, sizeof uuid) != 1) {
            VELM_LOG(LOG_ERR, "Failed to get New RAID UUID [%s]", raid->szPath);
        } else {
            VIRTUAL_SPACE_CHANGE_REQUEST change{};
            change.flags = VSPACE_CHANGE_RAID_UUID;
            change.pSpace = space;
            change.szNewRaidUuid = uuid;
            if (VELMVirtualSpaceChangeAll(&change) != 0)
                VELM_LOG(LOG_ERR, "failed to change UUID of all virtual spaces on %s", raid->szPath);
        }
    }
    notify(pRequest, SPACE_STAGE_CONVERTED, space->szPath);
    if (volume) notify(pRequest, SPACE_STAGE_VOLUME_FREE, nullptr);
    return ret;
}
