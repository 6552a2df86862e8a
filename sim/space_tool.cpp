// velm-space: drives the storage-space library inside a sandbox, for the
// velm-sim space scenario (sim/scenarios/spaces).
//
//   velm-space block-pool <vg path> <vg uuid> <description> <reuse id> <md>...
//   velm-space meta-init <store path>
//   velm-space meta-add <vg path> <key> <value>
//   velm-space dump
//   velm-space list [device]
//   velm-space delete-lv <pool path> <lv name>
#include <fcntl.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "devices/devices.h"
#include "velm/core/error.h"
#include "velm/storage/raid.h"
#include "velm/storage/space.h"
#include "velm/storage/space_block.h"

namespace {

// Offers single storage-library operations as subcommands, so that a scenario script can build,
// inspect and change pools step by step. main installs the simulated devices and hands the
// arguments to one handler. The handlers share a convention: 0 for success, 1 after fail has
// printed the library's error, and 2 for wrong arguments, which main answers with the usage hint.
// Nothing is kept in memory between runs, so one run sees another's work only through what was
// written to the devices and files.
const char *type_name(int type) {
    switch (type) {
    case SPACE_TYPE_VOLUME: return "volume";
    case SPACE_TYPE_ISCSI: return "lun";
    case SPACE_TYPE_POOL: return "pool";
    case SPACE_TYPE_SSD_CACHE: return "ssd-cache";
    case SPACE_TYPE_UNUSED: return "unused";
    default: return "?";
    }
}

// Returns 1 so that it can stand as the failing branch of an expression. It reads the library's
// last error, so it has to run before a cleanup call that might change it.
int fail(const char *what) {
    std::fprintf(stderr, "velm-space: %s failed [0x%04X %s:%d]\n", what, VLIBCErrGet(),
                 VLIBCErrGetFile() ? VLIBCErrGetFile() : "", VLIBCErrGetLine());
    return 1;
}

int block_pool(int argc, char **argv) {
    // Seven counts the program, the subcommand, four settings and at least one array. Nothing has
    // been allocated yet, so returning here leaves nothing to free.
    if (argc < 7) return 2;
    VELM_BLOCK *block = VELMSpaceBlockAlloc();
    VLIBCSzList *raids = VLIBCSzListAlloc(128);
    VLIBCSzList *disks = VLIBCSzListAlloc(128);
    SPACE_BLOCK_INIT init{};
    init.mode = SPACE_BLOCK_INIT_CREATE;
    init.type = SPACE_TYPE_POOL;
    init.cacheMode = VELM_BLOCK_CACHE_NONE;
    init.hasLvm = 1;
    // The volume group path serves both as the pool's reference and as szVgPath below. snprintf
    // cuts a value that is too long and still terminates it.
    snprintf(init.szReference, sizeof init.szReference, "%s", argv[2]);
    snprintf(init.szVgPath, sizeof init.szVgPath, "%s", argv[2]);
    snprintf(init.szVgUuid, sizeof init.szVgUuid, "%s", argv[3]);
    snprintf(init.szDesc, sizeof init.szDesc, "%s", argv[4]);
    snprintf(init.szReuseSpaceId, sizeof init.szReuseSpaceId, "%s", argv[5]);
    for (int i = 6; i < argc; ++i) {
        VLIBCSzListPush(&raids, argv[i]);
        RAID_INFO *info = nullptr;
        // The member disks are looked up from each array, so the caller names only arrays. If the
        // lookup does not return 1, the array stays in the list but adds no disks.
        if (VELMRaidInfoGet(argv[i], &info) == 1)
            for (const RAID_DISK *d = info->pDisks; d; d = d->pNext) VLIBCSzListPush(&disks, d->szName);
        VELMRaidInfoFree(info);
    }
    // One physical volume per array: with two arrays argc is 8, the loop runs for 6 and 7, and
    // this is 2.
    init.pvCount = raids->nItem;
    init.pRaidPaths = raids;
    init.pDisks = disks;
    // The && binds tighter than the conditional, so the result is 0 only if the block was filled
    // in and then written to the disks. A failed first call skips the write.
    int rc = VELMSpaceBlockInit(&init, block) == 0 && VELMSpaceDiskBlockSet(disks, block) == 0 ? 0 : fail("block");
    if (rc == 0) std::printf("space block written to %d disks\n", disks->nItem);
    VLIBCSzListFree(raids);
    VLIBCSzListFree(disks);
    VELMSpaceBlockFree(block);
    return rc;
}

// An empty pool metadata store in a group's reserved volume: the magic in
// the first 64 bytes, version 1 and count 0 (big-endian), zeros to 64 KiB.
int meta_init(int argc, char **argv) {
    if (argc != 3) return 2;
    std::string store(64 * 1024, '\0');
    std::memcpy(store.data(), POOL_META_MAGIC, std::strlen(POOL_META_MAGIC));
    const char header[8] = {0, 0, 0, 1, 0, 0, 0, 0};
    std::memcpy(store.data() + 64, header, sizeof header);
    std::FILE *file = std::fopen(argv[2], "wb");
    if (!file) return fail("open store");
    const bool written = std::fwrite(store.data(), 1, store.size(), file) == store.size();
    // fclose comes first so that the file is closed even after a short write. It also reports
    // errors that appear only when buffered data is flushed.
    return std::fclose(file) == 0 && written ? 0 : fail("write store");
}

int meta_add(int argc, char **argv) {
    if (argc != 5) return 2;
    POOL_META_HANDLE handle{};
    POOL_META_OPERATOR op{};
    // Opening fills in both the handle and the operation table, so op.add may be used only after
    // it succeeds.
    if (VELMSpacePoolMetaOpen(argv[2], O_RDWR, &handle, &op) < 0) return fail("open store");
    int rc = op.add(&handle, argv[3], argv[4]) == 0 ? 0 : fail("add");
    VELMSpacePoolMetaClose(&handle);
    return rc;
}

int list(int argc, char **argv) {
    SPACE_INFO *spaces = nullptr;
    // A zeroed filter has no device set, which leaves the listing unrestricted; the optional
    // argument narrows it to one device.
    SPACE_FILTER filter{};
    if (argc > 2) filter.szDevice = argv[2];
    int count = VELMSpaceInfoEnum(&filter, &spaces);
    // Only a negative count is an error. Zero prints "0 spaces" and the loop does nothing.
    if (count < 0) return fail("enumeration");
    std::printf("%d spaces\n", count);
    for (const SPACE_INFO *s = spaces; s; s = s->pNext) {
        std::printf("%-9s %-20s path=%s reference=%s kind=%d redundancy=%d state=%d flags=%d size=%" PRIu64
                    "%s%s\n",
                    type_name(s->type), s->szDevice, s->szPath, s->szReference, s->deviceKind, s->redundancy,
                    s->status.state, s->status.flags, s->size, s->szTopDevice[0] ? " top=" : "", s->szTopDevice);
    }
    VELMSpaceInfoFree(spaces);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    // The scenario's arrays are simulated devices.
    velm::platform::sim::install();
    const std::string command = argc > 1 ? argv[1] : "";
    // Stays 2 when no subcommand matches, including delete-lv with the wrong number of arguments,
    // and so leads to the usage hint at the end.
    int rc = 2;
    if (command == "block-pool") {
        rc = block_pool(argc, argv);
    } else if (command == "meta-init") {
        rc = meta_init(argc, argv);
    } else if (command == "meta-add") {
        rc = meta_add(argc, argv);
    } else if (command == "dump") {
        int count = VELMSpaceMapFileDump();
        // The comma expression prints the count and then yields 0, so a map with no spaces also
        // counts as success.
        rc = count < 0 ? fail("dump") : (std::printf("map written with %d spaces\n", count), 0);
    } else if (command == "list") {
        rc = list(argc, argv);
    } else if (command == "delete-lv" && argc == 4) {
        rc = VELMSpacePoolLvDelete(argv[2], argv[3]) == 0 ? 0 : fail("delete");
    }
    if (rc == 2) std::fprintf(stderr, "usage: see sim/space_tool.cpp\n");
    return rc;
}
