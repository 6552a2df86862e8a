// Array and space records built by hand for the growth and repair tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "velm/storage/raid.h"
#include "velm/storage/space.h"
#include "velm/storage/space_block.h"

namespace velm::test::hybrid {

struct Array {
    int level = RAID_LEVEL_RAID5;
    int slots = 3;
    int inSync = 3;
    int spares = 0;
    int status = RAID_STATUS_NORMAL;
    uint32_t sync = RAID_SYNC_NONE;
    int extraState = 0;  // one more member in this state
    int md = 2;
    int partNo = 3;
    std::vector<std::string> disks = {};  // member disks, else sda, sdb, ...
};

inline RAID_INFO *make(const Array &a) {
    RAID_INFO *r = VELMRaidInfoAlloc();
    r->mdNum = a.md;
    snprintf(r->szPath, sizeof r->szPath, "/dev/md%d", a.md);
    r->level = a.level;
    r->raidDisks = a.slots;
    r->spareDisks = a.spares;
    r->status = a.status;
    r->sync.state = a.sync;
    r->usedDevSize = 1000 * 1024;
    auto member = [&](int i, int state) {
        RAID_DISK *d = VELMRaidDiskListAlloc();
        std::string disk = i < int(a.disks.size()) ? a.disks[size_t(i)] : std::string("sd") + char('a' + i);
        snprintf(d->szName, sizeof d->szName, "/dev/%s%d", disk.c_str(), a.partNo);
        d->state = state;
        d->slot = state == RAID_DISK_IN_SYNC ? i : -1;
        // Members in slot order, as sysfs lists them.
        RAID_DISK **tail = &r->pDisks;
        while (*tail) tail = &(*tail)->pNext;
        *tail = d;
    };
    int i = 0;
    for (; i < a.inSync; ++i) member(i, RAID_DISK_IN_SYNC);
    if (a.extraState) member(i++, a.extraState);
    return r;
}

// A space of the kind over the arrays, in order.
inline SPACE_INFO *space_of(int kind, std::vector<Array> arrays, int flags = 0, int type = SPACE_TYPE_VOLUME) {
    SPACE_INFO *s = VELMSpaceInfoAlloc();
    strcpy(s->szDevice, "/dev/vg1");
    s->deviceKind = kind;
    s->type = type;
    s->redundancy = 1;
    s->status.flags = flags;
    RAID_LIST **tail = &s->pRaidList;
    for (const Array &a : arrays) {
        *tail = static_cast<RAID_LIST *>(calloc(1, sizeof(RAID_LIST)));
        (*tail)->pInfo = make(a);
        tail = &(*tail)->pNext;
    }
    return s;
}

// The block that creating "/volume1" on vg1 over the arrays writes on the
// disks (whole-disk paths): true when it was written.
inline bool write_volume_block(const std::vector<const char *> &raids, const std::vector<const char *> &disks) {
    VELM_BLOCK *block = VELMSpaceBlockAlloc();
    SPACE_BLOCK_INIT init{};
    init.mode = SPACE_BLOCK_INIT_CREATE;
    init.type = SPACE_TYPE_VOLUME;
    strcpy(init.szReference, "/volume1");
    init.cacheMode = 3;
    init.hasLvm = 1;
    strcpy(init.szVgPath, "/dev/vg1");
    strcpy(init.szVgUuid, "vguuid-1");
    init.pvCount = int(raids.size());
    init.pRaidPaths = VLIBCSzListAlloc(128);
    init.pDisks = VLIBCSzListAlloc(128);
    for (const char *r : raids) VLIBCSzListPush(&init.pRaidPaths, r);
    for (const char *d : disks) VLIBCSzListPush(&init.pDisks, d);
    const bool ok = VELMSpaceBlockInit(&init, block) == 0 && VELMSpaceDiskBlockSet(init.pDisks, block) == 0;
    VLIBCSzListFree(init.pRaidPaths);
    VLIBCSzListFree(init.pDisks);
    VELMSpaceBlockFree(block);
    return ok;
}

}  // namespace velm::test::hybrid
