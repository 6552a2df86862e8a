// velm-vspace: drives the virtual-space layers, SSD caches and space
// deletion inside a sandbox, for the velm-sim layer scenario
// (sim/scenarios/vspaces).
//
//   velm-vspace ssd-block <md> <cached space uuid>   space block of an SSD-cache array
//   velm-vspace uuid <device>                        the space's UUID
//   velm-vspace free-ssd-name                        the first free cache name
//   velm-vspace origin-enable                        the origin on every volume
//   velm-vspace create <device> HA|SNAPSHOT_ORG|FCACHE
//   velm-vspace delete <device>                      the space, from the top down
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devices/devices.h"
#include "velm/core/error.h"
#include "velm/storage/raid.h"
#include "velm/storage/snapshot_origin.h"
#include "velm/storage/space.h"
#include "velm/storage/space_block.h"
#include "velm/storage/space_delete.h"
#include "velm/storage/ssd_cache.h"
#include "velm/storage/vspace.h"

namespace {

// Prints the library's last recorded error code with its source position, then returns 1 so that a
// command can end with "return fail(...)". An error without a file name prints an empty one,
// because passing null to %s is undefined.
int fail(const char *what) {
    std::fprintf(stderr, "velm-vspace: %s failed [0x%04X %s:%d]\n", what, VLIBCErrGet(),
                 VLIBCErrGetFile() ? VLIBCErrGetFile() : "", VLIBCErrGetLine());
    return 1;
}

// The caller owns the returned list and must release it with VELMSpaceInfoFree. A failed lookup
// and one that finds nothing both give null, so callers have a single case to test.
SPACE_INFO *space_of(const char *device) {
    SPACE_INFO *list = nullptr;
    if (VELMSpaceInfoGet(device, &list) <= 0) {
        VELMSpaceInfoFree(list);
        return nullptr;
    }
    return list;
}

// Describes a cache block from the array and its member disks, initialises it in memory, then
// hands it over for those disks.
int ssd_block(const char *md, const char *cached) {
    RAID_INFO *raid = nullptr;
    // Anything but exactly one array for the path ends the command before other resources are
    // allocated.
    if (VELMRaidInfoGet(md, &raid) != 1) return fail("array");
    VELM_BLOCK *block = VELMSpaceBlockAlloc();
    SPACE_BLOCK_INIT init{};
    init.mode = SPACE_BLOCK_INIT_CREATE;
    init.type = SPACE_TYPE_SSD_CACHE;
    init.cacheMode = VELM_BLOCK_CACHE_NONE;
    snprintf(init.szReference, sizeof init.szReference, "%s", cached);
    init.pRaidPaths = VLIBCSzListAlloc(128);
    init.pDisks = VLIBCSzListAlloc(128);
    VLIBCSzListPush(&init.pRaidPaths, md);
    // The members come as a linked list, while the block calls take string lists, so each disk
    // name is pushed across.
    for (const RAID_DISK *d = raid->pDisks; d; d = d->pNext) VLIBCSzListPush(&init.pDisks, d->szName);
    // The && keeps an uninitialised block away from the disks: if the init fails, the set is not
    // called. The result is held in rc so that the cleanup below runs either way.
    int rc = VELMSpaceBlockInit(&init, block) == 0 && VELMSpaceDiskBlockSet(init.pDisks, block) == 0 ? 0 : fail("block");
    VLIBCSzListFree(init.pRaidPaths);
    VLIBCSzListFree(init.pDisks);
    VELMSpaceBlockFree(block);
    VELMRaidInfoFree(raid);
    return rc;
}

// Compares the argument with the names the library itself gives its layers, so the tool keeps no
// table of its own. A result of 0 means no such layer, and main relies on that.
int layer_type(const char *name) {
    for (int type : {VSPACE_LAYER_HA, VSPACE_LAYER_SNAPSHOT_ORG, VSPACE_LAYER_FCACHE})
        if (strcmp(VELMVirtualSpaceImplementNameGet(type), name) == 0) return type;
    return 0;
}

}  // namespace

// Exits with 0 on success, 1 when an operation fails and 2 for a wrong command or argument count.
// The simulated platform is installed before any command runs, since the commands reach devices
// through it.
int main(int argc, char **argv) {
    // The scenario's arrays and volumes are simulated devices.
    velm::platform::sim::install();
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "ssd-block" && argc == 4) return ssd_block(argv[2], argv[3]);
    if (command == "uuid" && argc == 3) {
        SPACE_INFO *space = space_of(argv[2]);
        // The string is printed after the space is released and has its own free() below.
        char *uuid = space ? VELMSpaceUuidGet(space) : nullptr;
        VELMSpaceInfoFree(space);
        if (uuid == nullptr) return fail("uuid");
        std::printf("%s\n", uuid);
        free(uuid);
        return 0;
    }
    if (command == "free-ssd-name" && argc == 2) {
        VLIBCSzList *names = VLIBCSzListAlloc(128);
        // The list must hold exactly one name before item 0 is read. The comma expression prints
        // it and yields 0 as the exit code.
        int rc = VELMSpacePathUnusedGet(SPACE_NAME_SSD, 1, &names) == 0 && names->nItem == 1
                     ? (std::printf("%s\n", VLIBCSzListGet(names, 0)), 0)
                     : fail("free name");
        VLIBCSzListFree(names);
        return rc;
    }
    if (command == "origin-enable" && argc == 2) return VELMSnapshotOriginEnableAll() == 0 ? 0 : fail("origin");
    // An unknown layer name makes this condition false, so it ends at the usage message with code
    // 2 and no space is looked up.
    if (command == "create" && argc == 4 && layer_type(argv[3]) != 0) {
        SPACE_INFO *space = space_of(argv[2]);
        if (space == nullptr) return fail("space");
        char top[128] = {};
        // The create call fills top with the device name that is printed on success; rc is kept so
        // the space is freed on both outcomes.
        int rc = VELMVirtualSpaceCreate(space, layer_type(argv[3]), nullptr, top, sizeof top) == 0
                     ? (std::printf("%s on %s: top device %s\n", argv[3], argv[2], top), 0)
                     : fail("create");
        VELMSpaceInfoFree(space);
        return rc;
    }
    if (command == "delete" && argc == 3) return VELMSpaceDeleteByPath(argv[2]) == 0 ? 0 : fail("delete");
    std::fprintf(stderr, "usage: see sim/vspace_tool.cpp\n");
    return 2;
}
