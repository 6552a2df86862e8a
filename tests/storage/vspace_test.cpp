// The layer operations on a pool volume, with the fake dmsetup and the
// high-availability and SSD-cache stand-ins: the order of events when a
// layer is added under others, the order in the line, deletion from the
// top, changes carried through the layers, and what is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "vspace_support.h"
#include "velm/core/error.h"
#include "velm/storage/vspace.h"

using namespace velm::test;
using namespace velm::test::vspace;

namespace {

using Lines = std::vector<std::string>;

// volume is borrowed from list, so it is good only while the Fixture that holds list is alive.
// uuid is a copy of its own and keeps the first UUID even after a test gives the volume a new one.
struct Fixture {
    SpaceInfoOwner list;
    SPACE_INFO *volume = nullptr;
    std::string uuid;
};

// A pool volume, every layer type supported, the stand-ins installed and
// the SSD-cache configuration (mode given) for "/volume1".
Fixture volume_with_stand_ins(int mode = FLASHCACHE_MODE_LOAD, bool ssdSpace = false) {
    Fixture f;
    build_pool(1);
    install_dmsetup();
    install_ha();
    // 1 << 20 bytes are 2048 sectors of 512 bytes, the length that the origin tables show as "0
    // 2048".
    write_file("/dev/drbd1", std::string(1 << 20, '\0'));
    f.list = spaces_of("/dev/vg1/volume_1");
    f.volume = f.list.get();
    // The caller owns the returned string and frees it. A null is turned into "" because a
    // std::string cannot be built from a null pointer.
    char *uuid = VELMSpaceUuidGet(f.volume);
    f.uuid = uuid ? uuid : "";
    free(uuid);
    // With ssdSpace the configuration names the UUID of a space that is really built; otherwise it
    // is a plain literal with no space built for it.
    std::string ssdUuid = ssdSpace ? build_ssd_space(f.uuid) : "ssd-uuid";
    install_flashcache(config_line("ssd_1", ssdUuid, "/dev/md9", f.uuid, "/dev/vg1/volume_1", "/volume1", mode));
    // Emptied last, so that what the setup itself logged does not count among the events a test
    // compares.
    write_file("/tmp/layer_events.log", "");
    return f;
}

// layers goes in as it stands, so each entry brings its own trailing comma: "HA:/dev/drbd1," gives
// SPACE:/dev/vg1/volume_1,HA:/dev/drbd1,REFERENCE:/volume1 between the quotes.
std::string line_of(const std::string &uuid, const std::string &layers) {
    return uuid + "=\"SPACE:/dev/vg1/volume_1," + layers + "REFERENCE:/volume1\"\n";
}

// The assertion needs a function returning void, and it leaves only this helper: after a failed
// creation the test goes on, with *top untouched.
void create(SPACE_INFO *space, int type, std::string *top = nullptr) {
    char buf[128] = {};
    ASSERT_EQ(VELMVirtualSpaceCreate(space, type, nullptr, buf, sizeof buf), 0) << type << " " << VLIBCErrGet();
    if (top) *top = buf;
}

}  // namespace

// The layers are added in stack order, so each one is built on the device of the one before: the
// volume gives /dev/drbd1, that gives vol1-origin, and that gives cachedev_1.
TEST(VirtualSpace, ALayerAddedOnTopUnloadsNothing) {
    Fixture f = volume_with_stand_ins();
    create(f.volume, VSPACE_LAYER_HA);
    create(f.volume, VSPACE_LAYER_SNAPSHOT_ORG);
    std::string top;
    create(f.volume, VSPACE_LAYER_FCACHE, &top);
    // The log was not emptied between the creations, so this list covers all three. An unload or
    // remove among them would mean that a lower layer had been disturbed.
    EXPECT_EQ(layer_events(), (Lines{"ha VELMHASpaceCreate /dev/vg1/volume_1", "ha VELMDrbdNameGet -",
                                     "dm create vol1-origin",
                                     "fc create /dev/md9 /dev/mapper/vol1-origin 0 0 1048576 1 7 8 9",
                                     "fc config-set ssd_1 " + f.uuid + " /volume1 /dev/md9 1 0 -"}));
    // Only the snapshot origin has a table here, and it maps /dev/drbd1 rather than the volume,
    // which shows that it sits on the layer below.
    EXPECT_EQ(dm_tables(), Lines{"create vol1-origin: 0 2048 snapshot-origin /dev/drbd1"});
    EXPECT_EQ(top, "/dev/mapper/cachedev_1");
    EXPECT_STREQ(f.volume->szTopDevice, "/dev/mapper/cachedev_1");
    // The origin device stays that of the snapshot layer although the cache is now above it; only
    // the top device moves up.
    EXPECT_STREQ(f.volume->szOriginDevice, "/dev/mapper/vol1-origin");
    EXPECT_EQ(read_file(VSPACE_LAYER_FILE),
              line_of(f.uuid, "HA:/dev/drbd1,SNAPSHOT_ORG:/dev/mapper/vol1-origin,FCACHE:/dev/mapper/cachedev_1,"));
    EXPECT_EQ(read_file(VSPACE_LAYER_ARCHIVE), read_file(VSPACE_LAYER_FILE));
}

// HA belongs at the bottom of the stack even when it is added last. The cache and then the origin
// come down, HA is made on the bare volume, and the two go back in the reverse order.
TEST(VirtualSpace, ALayerAddedUnderOthersUnloadsThemTopDownAndReloadsThemOnIt) {
    Fixture f = volume_with_stand_ins(FLASHCACHE_MODE_LOAD, true);
    create(f.volume, VSPACE_LAYER_SNAPSHOT_ORG);
    create(f.volume, VSPACE_LAYER_FCACHE);
    // Drops the events of the two creations above, leaving those of the insertion alone.
    write_file("/tmp/layer_events.log", "");
    std::string top;
    create(f.volume, VSPACE_LAYER_HA, &top);
    Lines events = layer_events();
    // The cache's configuration records its SSDs ("<unit>-<slot>") before
    // the load.
    EXPECT_EQ(layer_events(),
              (Lines{"fc unload /dev/mapper/cachedev_1", "dm remove vol1-origin", "ha VELMHASpaceCreate /dev/vg1/volume_1",
                     "ha VELMDrbdNameGet -", "dm create vol1-origin",
                     "fc config-set ssd_1 " + f.uuid + " /volume1 /dev/md9 1 1 0-4,0-3",
                     "fc load /dev/md9 /dev/mapper/vol1-origin"}));
    // The earlier table, made straight on the volume, is still in the list, so the last entry is
    // the one to look at: the origin now maps /dev/drbd1.
    EXPECT_EQ(dm_tables().back(), "create vol1-origin: 0 2048 snapshot-origin /dev/drbd1");
    // The device handed back is the top of the whole stack, not the HA device that was just made.
    EXPECT_EQ(top, "/dev/mapper/cachedev_1");
    EXPECT_EQ(read_file(VSPACE_LAYER_FILE),
              line_of(f.uuid, "HA:/dev/drbd1,SNAPSHOT_ORG:/dev/mapper/vol1-origin,FCACHE:/dev/mapper/cachedev_1,"));
}

// Each layer holds the device below it open to its own use, so the order is cache, origin, HA.
// Unlike an unload before a reload, a deletion also destroys the cache and drops its configuration
// entry.
TEST(VirtualSpace, DeleteAllTakesTheLayersDownFromTheTopAndRemovesTheLine) {
    Fixture f = volume_with_stand_ins();
    for (int type : {VSPACE_LAYER_HA, VSPACE_LAYER_SNAPSHOT_ORG, VSPACE_LAYER_FCACHE}) create(f.volume, type);
    write_file("/tmp/layer_events.log", "");
    char device[128] = {};
    ASSERT_EQ(VELMVirtualSpaceDeleteAll(f.volume, device, sizeof device), 0);
    // With no layer left, the device to use is the volume itself.
    EXPECT_STREQ(device, "/dev/vg1/volume_1");
    EXPECT_EQ(layer_events(), (Lines{"fc sysctl 4 0 cache_1 /dev/mapper/vol1-origin", "fc unload /dev/mapper/cachedev_1",
                                     "fc destroy cache_1", "fc config-delete 5 - /volume1", "dm remove vol1-origin",
                                     "ha VELMHASpaceDelete -"}));
    // The whole line goes, rather than staying behind with only SPACE and REFERENCE in it.
    EXPECT_EQ(read_file(VSPACE_LAYER_FILE), "");
    EXPECT_EQ(read_file(VSPACE_LAYER_ARCHIVE), "");

    // A failure midway leaves the line with what is still there.
    for (int type : {VSPACE_LAYER_HA, VSPACE_LAYER_SNAPSHOT_ORG}) create(f.volume, type);
    // The origin is the top layer this time, so the very first step down fails and both entries
    // are expected to remain in the line.
    dm_fail("remove");
    EXPECT_EQ(VELMVirtualSpaceDeleteAll(f.volume, device, sizeof device), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPERATION);
    EXPECT_EQ(read_file(VSPACE_LAYER_FILE), line_of(f.uuid, "HA:/dev/drbd1,SNAPSHOT_ORG:/dev/mapper/vol1-origin,"));
}

// Deleting the lowest layer takes down what stands on it, deletes it, and builds the upper layer
// again one device lower.
TEST(VirtualSpace, DeleteOfOneLayerReloadsTheOnesAbove) {
    Fixture f = volume_with_stand_ins();
    for (int type : {VSPACE_LAYER_HA, VSPACE_LAYER_SNAPSHOT_ORG}) create(f.volume, type);
    write_file("/tmp/layer_events.log", "");
    char top[128] = {};
    ASSERT_EQ(VELMVirtualSpaceDelete(f.volume, VSPACE_LAYER_HA, top, sizeof top), 0);
    EXPECT_EQ(layer_events(), (Lines{"dm remove vol1-origin", "ha VELMHASpaceDelete -", "dm create vol1-origin"}));
    // The origin mapped /dev/drbd1 before; the table it is created with again has to name the
    // volume, since the HA device is gone.
    EXPECT_EQ(dm_tables().back(), "create vol1-origin: 0 2048 snapshot-origin /dev/vg1/volume_1");
    EXPECT_STREQ(top, "/dev/mapper/vol1-origin");
    EXPECT_EQ(read_file(VSPACE_LAYER_FILE), line_of(f.uuid, "SNAPSHOT_ORG:/dev/mapper/vol1-origin,"));
}

// A refusal returns -1 with its own error code and leaves the layers alone. The cases share one
// volume that already has a snapshot origin.
TEST(VirtualSpace, RefusalsCarryTheirCodes) {
    Fixture f = volume_with_stand_ins();
    create(f.volume, VSPACE_LAYER_SNAPSHOT_ORG);
    // Kept in a variable of its own because the table below holds only the bare pointer.
    SpaceInfoOwner pool = spaces_of("/dev/vg1");
    struct Case {
        const char *name;
        SPACE_INFO *space;
        int type;
        bool create;
        int code;
    } cases[] = {
        {"already there", f.volume, VSPACE_LAYER_SNAPSHOT_ORG, true, VELMERR_EXISTS},
        {"the layer refuses a pool", pool.get(), VSPACE_LAYER_FCACHE, true, VELMERR_ACCESS},
        {"no such layer type", f.volume, 8, true, VELMERR_NO_LAYER_TYPE},
        {"deleting a layer that is not there", f.volume, VSPACE_LAYER_HA, false, VELMERR_NOT_FOUND},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Log and error code are reset for each case, so nothing left by the one before can
        // satisfy the checks.
        write_file("/tmp/layer_events.log", "");
        VLIBCErrSetCode(0);
        EXPECT_EQ(c.create ? VELMVirtualSpaceCreate(c.space, c.type, nullptr, nullptr, 0)
                           : VELMVirtualSpaceDelete(c.space, c.type, nullptr, 0),
                  -1);
        EXPECT_EQ(VLIBCErrGet(), c.code);
        // No event at all: the refusal has to come before any layer is unloaded or created.
        EXPECT_EQ(layer_events(), Lines{});
    }
    int answer = -1;
    // An unknown action returns 0 and is logged, which differs both from the 1 of an answered
    // question and from the -1 of a null space.
    EXPECT_EQ(VELMVirtualSpaceCanDo(f.volume, 13, 0, &answer), 0);
    EXPECT_TRUE(syslog_contains("bad action (13) [/dev/vg1/volume_1]"));
    // The return value tells that the question was answered; the yes or no is in answer.
    EXPECT_EQ(VELMVirtualSpaceCanDo(f.volume, VSPACE_ACTION_DELETE, 0, &answer), 1);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(VELMVirtualSpaceCanDo(f.volume, 11, 0, &answer), 1);
    // answer held 1 from the call before, so the 0 was written by this one.
    EXPECT_EQ(answer, 0);  // the origin can be resized online
    EXPECT_EQ(VELMVirtualSpaceCanDo(nullptr, 0, 0, &answer), -1);

    // A layer whose feature is off.
    raid::write_defaults("supportsnapshot=\"yes\"\n");
    VLIBCErrSetCode(0);
    // The defaults now name snapshot support alone. The type itself is known, so the code is
    // VELMERR_UNAVAILABLE and not VELMERR_NO_LAYER_TYPE.
    EXPECT_EQ(VELMVirtualSpaceCreate(f.volume, VSPACE_LAYER_FCACHE, nullptr, nullptr, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_UNAVAILABLE);
}

// An entry counts as a layer only when it names a device. The test covers both sides: a creation
// that yields no device writes no entry, and an empty entry already in the file is passed over.
TEST(VirtualSpace, AnEmptyCacheEntryIsNoLayer) {
    Fixture f = volume_with_stand_ins();
    remove_path("/tmp/flashcache.state");  // no configuration
    ASSERT_EQ(VELMVirtualSpaceCreate(f.volume, VSPACE_LAYER_SNAPSHOT_ORG, nullptr, nullptr, 0), 0);
    // Created without configuration: succeeds, and records no device.
    ASSERT_EQ(VELMVirtualSpaceCreate(f.volume, VSPACE_LAYER_FCACHE, nullptr, nullptr, 0), 0);
    EXPECT_TRUE(syslog_contains("No configuration specified [FlashCache_Create]"));
    EXPECT_EQ(read_file(VSPACE_LAYER_FILE), line_of(f.uuid, "SNAPSHOT_ORG:/dev/mapper/vol1-origin,"));

    // An empty entry left by an older writer: neither present nor the top.
    write_file(VSPACE_LAYER_FILE, line_of(f.uuid, "SNAPSHOT_ORG:/dev/mapper/vol1-origin,FCACHE:,"));
    // Starts at a value that is no set of layers, so the check below proves that the call filled
    // it in.
    int types = -1;
    ASSERT_EQ(VELMVirtualSpaceLayerNumGet(f.volume, &types), 0);
    EXPECT_EQ(types, VSPACE_LAYER_SNAPSHOT_ORG);
    ASSERT_EQ(VELMVirtualSpaceInfoCheck(f.volume), 0);
    // The empty FCACHE entry comes last in the line, yet the top device has to be that of the last
    // entry with a device.
    EXPECT_STREQ(f.volume->szTopDevice, "/dev/mapper/vol1-origin");
    VLIBCErrSetCode(0);
    EXPECT_EQ(VELMVirtualSpaceDelete(f.volume, VSPACE_LAYER_FCACHE, nullptr, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NOT_FOUND);
}

// One request updates the cache configuration, the record in memory and the line in the file. The
// second change starts from the result of the first, so its events and its line already carry
// /volume7.
TEST(VirtualSpace, ChangesReachEveryLayerAndTheLine) {
    Fixture f = volume_with_stand_ins(FLASHCACHE_MODE_LOAD, true);
    for (int type : {VSPACE_LAYER_SNAPSHOT_ORG, VSPACE_LAYER_FCACHE}) create(f.volume, type);
    write_file("/tmp/layer_events.log", "");

    VIRTUAL_SPACE_CHANGE_REQUEST reference{VSPACE_CHANGE_REFERENCE, f.volume, "/volume7", nullptr, nullptr, nullptr};
    ASSERT_EQ(VELMVirtualSpaceChangeAll(&reference), 0);
    EXPECT_EQ(layer_events(), Lines{"fc config-set ssd_1 " + f.uuid + " /volume7 /dev/md9 1 0 -"});
    EXPECT_STREQ(f.volume->szPath, "/volume7");
    EXPECT_EQ(read_file(VSPACE_LAYER_FILE), f.uuid + "=\"SPACE:/dev/vg1/volume_1,SNAPSHOT_ORG:/dev/mapper/vol1-origin,"
                                                     "FCACHE:/dev/mapper/cachedev_1,REFERENCE:/volume7\"\n");

    write_file("/tmp/layer_events.log", "");
    VIRTUAL_SPACE_CHANGE_REQUEST raid{VSPACE_CHANGE_RAID_UUID, f.volume, nullptr, "new-uuid", nullptr, nullptr};
    ASSERT_EQ(VELMVirtualSpaceChangeAll(&raid), 0);
    // The entry under the new UUID is written before the one under the old UUID is deleted, so the
    // cache has a configuration throughout.
    EXPECT_EQ(layer_events(),
              (Lines{"fc config-set ssd_1 new-uuid /volume7 /dev/md9 1 0 -", "fc config-delete 2 " + f.uuid + " -"}));
    EXPECT_EQ(read_file(VSPACE_LAYER_FILE), "new-uuid=\"SPACE:/dev/vg1/volume_1,SNAPSHOT_ORG:/dev/mapper/vol1-origin,"
                                            "FCACHE:/dev/mapper/cachedev_1,REFERENCE:/volume7\"\n");
    EXPECT_STREQ(f.volume->pRaidList->pInfo->szUuid, "new-uuid");
    // The SSD-cache space's block now names the cached space by its new UUID.
    SpaceInfoOwner ssd = spaces_of("/dev/md9");
    VELM_BLOCK *block = VELMSpaceBlockAlloc();
    // A block that was found is reported as 1, not 0.
    ASSERT_EQ(VELMSpaceBlockGet(ssd.get(), block), 1);
    EXPECT_STREQ(block->szReference, "new-uuid");
    VELMSpaceBlockFree(block);

    // A request of kind 0 asks for no change and is refused rather than passed as a success.
    VIRTUAL_SPACE_CHANGE_REQUEST none{0, f.volume, nullptr, nullptr, nullptr, nullptr};
    VLIBCErrSetCode(0);
    EXPECT_EQ(VELMVirtualSpaceChangeAll(&none), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

// The line is what finds the layers again: when it cannot be written (here
// its archive copy fails after the file was written), the change fails and
// is put back: the old line alone, the record and the cache configuration
// as they were.
TEST(VirtualSpace, AChangeWhoseLineCannotBeWrittenIsPutBack) {
    Fixture f = volume_with_stand_ins();
    for (int type : {VSPACE_LAYER_SNAPSHOT_ORG, VSPACE_LAYER_FCACHE}) create(f.volume, type);
    // Read while all is still in order, as the text that both failed changes must leave behind.
    const std::string line = read_file(VSPACE_LAYER_FILE);
    ASSERT_EQ(line, line_of(f.uuid, "SNAPSHOT_ORG:/dev/mapper/vol1-origin,FCACHE:/dev/mapper/cachedev_1,"));
    remove_path("/etc/space");
    // With a plain file where the folder was, no path below /etc/space can be opened, not even by
    // root, whom a permission bit would not stop.
    write_file("/etc/space", "");

    VIRTUAL_SPACE_CHANGE_REQUEST reference{VSPACE_CHANGE_REFERENCE, f.volume, "/volume7", nullptr, nullptr, nullptr};
    write_file("/tmp/layer_events.log", "");
    VLIBCErrSetCode(0);
    EXPECT_EQ(VELMVirtualSpaceChangeAll(&reference), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPERATION);
    EXPECT_EQ(read_file(VSPACE_LAYER_FILE), line);
    EXPECT_STREQ(f.volume->szPath, "/volume1");
    // The cache configuration is changed before the line is written, so the failure has to set it
    // a second time, back to /volume1.
    EXPECT_EQ(layer_events(), (Lines{"fc config-set ssd_1 " + f.uuid + " /volume7 /dev/md9 1 0 -",
                                     "fc config-set ssd_1 " + f.uuid + " /volume1 /dev/md9 1 0 -"}));

    VIRTUAL_SPACE_CHANGE_REQUEST raid{VSPACE_CHANGE_RAID_UUID, f.volume, nullptr, "new-uuid", nullptr, nullptr};
    write_file("/tmp/layer_events.log", "");
    EXPECT_EQ(VELMVirtualSpaceChangeAll(&raid), -1);
    EXPECT_EQ(read_file(VSPACE_LAYER_FILE), line);
    EXPECT_STRNE(f.volume->pRaidList->pInfo->szUuid, "new-uuid");
    // The first event must be the change to the new UUID; the entry for the old one may come
    // anywhere after it, with other events between.
    const Lines events = layer_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "fc config-set ssd_1 new-uuid /volume1 /dev/md9 1 0 -");
    EXPECT_NE(std::find(events.begin(), events.end(), "fc config-set ssd_1 " + f.uuid + " /volume1 /dev/md9 1 0 -"),
              events.end());
}

// With no UUID to look up, the line is found by its SPACE device: /dev/md7 picks uuid-x and leaves
// uuid-y, which is for /dev/md8.
TEST(VirtualSpace, ADeletionWithoutTheSpaceUuidUsesTheLinesOwnKey) {
    build_pool(1);
    install_dmsetup();
    write_file("/dev/md7", std::string(1 << 20, '\0'));
    SPACE_INFO space{};
    strcpy(space.szDevice, "/dev/md7");
    strcpy(space.szReference, "/dev/md7");
    strcpy(space.szPath, "/volume4");
    space.type = SPACE_TYPE_VOLUME;
    space.deviceKind = SPACE_DEVICE_NORMAL;  // no arrays: no UUID
    // The line is written by hand below, so the device it names is made directly too; the deletion
    // needs something to remove.
    ASSERT_EQ(run({"/sbin/dmsetup", "create", "vol4-origin"}, "0 2048 snapshot-origin /dev/md7\n").status, 0);
    const std::string other = "uuid-y=\"SPACE:/dev/md8,HA:/dev/drbd8,REFERENCE:/volume8\"\n";
    write_file(VSPACE_LAYER_FILE,
               "uuid-x=\"SPACE:/dev/md7,SNAPSHOT_ORG:/dev/mapper/vol4-origin,REFERENCE:/volume4\"\n" + other);
    ASSERT_EQ(VELMVirtualSpaceDelete(&space, VSPACE_LAYER_SNAPSHOT_ORG, nullptr, 0), 0);
    // The snapshot origin was the only layer of uuid-x, so its whole line goes with it.
    EXPECT_EQ(read_file(VSPACE_LAYER_FILE), other);
    EXPECT_FALSE(exists("/dev/mapper/vol4-origin"));
    // Deleting all layers of a space that has none leaves the other lines.
    ASSERT_EQ(VELMVirtualSpaceDeleteAll(&space, nullptr, 0), 0);
    EXPECT_EQ(read_file(VSPACE_LAYER_FILE), other);
}

// The layer argument is a set of bits. The set is walked from the bottom up, since an upper layer
// can grow only after the device under it has.
TEST(VirtualSpace, OnlineResizeWalksTheSetInStackOrder) {
    Fixture f = volume_with_stand_ins();
    for (int type : {VSPACE_LAYER_HA, VSPACE_LAYER_SNAPSHOT_ORG}) create(f.volume, type);
    EXPECT_EQ(VELMVirtualSpaceImplementCanOnlineResize(VSPACE_LAYER_HA | VSPACE_LAYER_SNAPSHOT_ORG), 1);
    // A single layer that cannot be resized online makes the answer 0 for the whole set.
    EXPECT_EQ(VELMVirtualSpaceImplementCanOnlineResize(VSPACE_LAYER_ALL), 0);  // the cache cannot
    write_file("/tmp/layer_events.log", "");
    VLIBCSzHash *hash = nullptr;
    // The call allocates the hash; it serves both resizes and is freed at the end.
    ASSERT_EQ(VELMVirtualSpaceCommonInputGet(f.volume, nullptr, &hash), 0);
    char out[128] = {};
    ASSERT_EQ(VELMVirtualSpaceImplementOnlineResize(f.volume, VSPACE_LAYER_HA | VSPACE_LAYER_SNAPSHOT_ORG, hash, out,
                                                    sizeof out),
              0);
    EXPECT_STREQ(out, "/dev/mapper/vol1-origin");
    // A reload only stages the new table in device-mapper; the suspend and resume put it in force
    // while the device stays in place.
    EXPECT_EQ(layer_events(), (Lines{"ha VELMHASpaceExpandResize /dev/vg1/volume_1", "dm reload vol1-origin",
                                     "dm suspend vol1-origin", "dm resume vol1-origin"}));
    EXPECT_EQ(dm_tables().back(), "reload vol1-origin: 0 2048 snapshot-origin /dev/drbd1");
    // A layer of the set that is not there fails the resize.
    EXPECT_EQ(VELMVirtualSpaceImplementOnlineResize(f.volume, VSPACE_LAYER_FCACHE, hash, out, sizeof out), -1);
    EXPECT_TRUE(syslog_contains("vspace [FCACHE] is not alive in space [/dev/vg1/volume_1]"));
    VLIBCSzHashFree(hash);
}

// With the snapshot origin as target, stage 1 skips what comes before it, stage 2 skips what comes
// after it, and stage 3 skips the target alone. found tells later entries that the target was
// passed; act is set in stage 1 at the target and in stage 3 beyond it.
TEST(VirtualSpace, StageChecksSkipAndMarkAsTheStageSays) {
    struct Case {
        int stage;
        int found, act;  // before
        int entry;
        int skip, foundAfter, actAfter;
    } cases[] = {
        {1, 0, 0, VSPACE_LAYER_HA, 1, 0, 0},           {1, 0, 0, VSPACE_LAYER_SNAPSHOT_ORG, 0, 1, 1},
        {2, 0, 0, VSPACE_LAYER_SNAPSHOT_ORG, 0, 1, 0}, {2, 1, 0, VSPACE_LAYER_FCACHE, 1, 1, 0},
        {2, 0, 0, VSPACE_LAYER_HA, 0, 0, 0},           {3, 0, 0, VSPACE_LAYER_SNAPSHOT_ORG, 1, 1, 0},
        {3, 1, 0, VSPACE_LAYER_FCACHE, 0, 1, 1},       {3, 0, 0, VSPACE_LAYER_HA, 0, 0, 0},
        {5, 0, 0, VSPACE_LAYER_SNAPSHOT_ORG, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.stage) + "/" + std::to_string(c.entry));
        // The call both reads and writes the two flags, so each case works on copies.
        int found = c.found, act = c.act;
        EXPECT_EQ(VELMVirtualSpaceImplementStageCheck(c.stage, c.entry, VSPACE_LAYER_SNAPSHOT_ORG, &found, &act), c.skip);
        EXPECT_EQ(found, c.foundAfter);
        EXPECT_EQ(act, c.actAfter);
    }
    int found = 0, act = 0;
    // Stage 4 is unknown while stage 5 is not: the entry is not skipped, even as the target, and
    // the stage is logged.
    EXPECT_EQ(VELMVirtualSpaceImplementStageCheck(4, VSPACE_LAYER_HA, VSPACE_LAYER_HA, &found, &act), 0);
    EXPECT_TRUE(syslog_contains("Unknown stage"));
}
