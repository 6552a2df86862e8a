/*
 * Writes a small layer file, then runs the storage library's look-ups, parser, printer, lock and
 * open against it and compares results, error codes and log lines. Each line of the file ties a
 * UUID to KEY:value entries, which a look-up hands back as a hash of pairs and, on request, as a
 * list. The layer file and its lock file live in "/tmp" and are shared state, so a test that
 * depends on them first writes or removes them. The later tests turn from what the file says to
 * who holds its lock and whose files root will open.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "local_user.h"
#include "space_support.h"
#include "velm/core/error.h"
#include "velm/storage/space_layer.h"
#include "velm/storage/vspace.h"

using namespace velm::test;
using namespace velm::test::space;

namespace {

// Copies the hash into an ordered map, so one comparison covers the whole content whatever order
// the hash enumerates in, and an unexpected key fails as surely as a missing one. The strings are
// copies and outlive a later clear of the hash.
std::map<std::string, std::string> pairs(const VLIBCSzHash *hash) {
    std::map<std::string, std::string> out;
    VLIBCSzList *keys = VLIBCSzListAlloc(512);
    VLIBCSzHashEnumKey(hash, &keys);
    for (int i = 0; i < keys->nItem; ++i) out[VLIBCSzListGet(keys, i)] = VLIBCSzHashGetValue(hash, VLIBCSzListGet(keys, i));
    VLIBCSzListFree(keys);
    return out;
}

// Fields not set here are zero. The reference is filled with the device, not the path. The strings
// are copied without a length check, so they must fit the record's arrays.
SPACE_INFO space_of(const char *device, const char *path) {
    SPACE_INFO s{};
    strcpy(s.szDevice, device);
    strcpy(s.szPath, path);
    strcpy(s.szReference, device);
    s.type = 1;
    return s;
}

// Three spaces: one with every layer, one with HA only, and a last line
// whose SPACE entry has nothing after it.
void write_layers() {
    // Several tests depend on the gaps as much as on the entries: uuid-b has no FCACHE and no
    // SNAPSHOT_ORG, and uuid-c ends with its SPACE entry.
    write_file(VSPACE_LAYER_FILE,
               layer_line("uuid-a", {{"SPACE", "/dev/vg1/lv"}, {"HA", "/dev/drbd1"}, {"SNAPSHOT_ORG", "/dev/mapper/origin1"},
                                     {"FCACHE", "/dev/mapper/cache1"}, {"REFERENCE", "/volume1"}}) +
                   layer_line("uuid-b", {{"SPACE", "/dev/md3"}, {"HA", "/dev/drbd2"}, {"REFERENCE", "/volume2"}}) +
                   layer_line("uuid-c", {{"REFERENCE", "/volume3"}, {"SPACE", "/dev/md4"}}));
}

}  // namespace

TEST(LayerFile, LinesAreFoundByDeviceOrKey) {
    write_layers();
    SPACE_INFO s = space_of("/dev/vg1/lv", "/volume1");
    VLIBCSzHash *hash = VLIBCSzHashAlloc(1024);
    VIRTUAL_SPACE_LAYER_ENTRY *list = nullptr;
    // A search holds a key and a space record; the one left null tells the look-up to go by the
    // other.
    VIRTUAL_SPACE_LAYER_SEARCH byDevice{nullptr, &s};
    ASSERT_EQ(VELMVirtualSpaceLayerGet(VSPACE_LAYER_FILE, &byDevice, &hash, &list), 0);
    EXPECT_EQ(pairs(hash), (std::map<std::string, std::string>{{"UUID", "uuid-a"},
                                                                {"SPACE", "/dev/vg1/lv"},
                                                                {"HA", "/dev/drbd1"},
                                                                {"SNAPSHOT_ORG", "/dev/mapper/origin1"},
                                                                {"FCACHE", "/dev/mapper/cache1"},
                                                                {"REFERENCE", "/volume1"}}));
    // The list keeps the order of the line, which the hash cannot show, and has no node for the
    // UUID. SPACE and REFERENCE are typed -1, while the layers carry separate bits: HA 4,
    // SNAPSHOT_ORG 2, FCACHE 1.
    std::vector<std::pair<int, std::string>> nodes;
    for (auto *n = list; n; n = n->pNext) nodes.emplace_back(n->type, n->szName);
    EXPECT_EQ(nodes, (std::vector<std::pair<int, std::string>>{
                         {-1, "SPACE"}, {4, "HA"}, {2, "SNAPSHOT_ORG"}, {1, "FCACHE"}, {-1, "REFERENCE"}}));
    VELMVirtualSpaceLayerEntryListFree(&list);
    // The free takes the pointer's address and nulls it, so the variable can go straight into
    // another call.
    EXPECT_EQ(list, nullptr);

    // Without this, a value read next could be left over from uuid-a's line.
    VLIBCSzHashClear(hash);
    VIRTUAL_SPACE_LAYER_SEARCH byKey{"uuid-b", nullptr};
    ASSERT_EQ(VELMVirtualSpaceLayerGet(VSPACE_LAYER_FILE, &byKey, &hash, nullptr), 0);
    EXPECT_STREQ(VLIBCSzHashGetValue(hash, "HA"), "/dev/drbd2");

    // Not found: an unknown key, a device whose SPACE entry ends its line, no file.
    struct Case {
        const char *what;
        VIRTUAL_SPACE_LAYER_SEARCH search;
    };
    SPACE_INFO last = space_of("/dev/md4", "/volume3");
    SPACE_INFO none = space_of("/dev/md9", "/volume9");
    // /dev/md4 is in the file, on uuid-c's line, so "last entry" fails because of where its SPACE
    // entry stands and not because the device is unknown.
    Case cases[] = {{"key", {"uuid-z", nullptr}}, {"last entry", {nullptr, &last}}, {"device", {nullptr, &none}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case expects the same code, so one left by the case before would hide a look-up
        // that set none.
        VLIBCErrSetCode(0);
        EXPECT_EQ(VELMVirtualSpaceLayerGet(VSPACE_LAYER_FILE, &c.search, &hash, nullptr), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_NOT_FOUND);
    }
    // The search that found uuid-a above now fails, so a missing file reads as "not found" and has
    // no error of its own.
    remove_path(VSPACE_LAYER_FILE);
    EXPECT_EQ(VELMVirtualSpaceLayerGet(VSPACE_LAYER_FILE, &byDevice, &hash, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NOT_FOUND);
    VLIBCSzHashFree(hash);
}

TEST(LayerFile, EntriesParseAndPrintInStackOrder) {
    VLIBCSzHash *hash = VLIBCSzHashAlloc(1024);
    VIRTUAL_SPACE_LAYER_ENTRY *list = nullptr;
    // "HA" has no ':', so it is logged and left out while the call still returns 0. The hash keeps
    // SPACE, but no list is handed back.
    ASSERT_EQ(VELMVirtualSpaceLayerEntryParse("SPACE:/dev/md2,HA", &hash, &list), 0);
    EXPECT_EQ(pairs(hash), (std::map<std::string, std::string>{{"SPACE", "/dev/md2"}}));
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(syslog_contains("bad entry [HA]"));

    // Set out of order on purpose: FCACHE, REFERENCE, HA go in, yet the text reads SPACE, HA,
    // FCACHE, REFERENCE. The printer follows its own fixed order, passes over the absent
    // SNAPSHOT_ORG and leaves UUID out.
    VLIBCSzHashSetValue(&hash, "FCACHE", "/dev/mapper/c");
    VLIBCSzHashSetValue(&hash, "REFERENCE", "/volume1");
    VLIBCSzHashSetValue(&hash, "HA", "/dev/drbd0");
    VLIBCSzHashSetValue(&hash, "UUID", "never-written");
    char *text = VELMVirtualSpaceLayerEntryTostr(hash);
    EXPECT_STREQ(text, "SPACE:/dev/md2,HA:/dev/drbd0,FCACHE:/dev/mapper/c,REFERENCE:/volume1");
    // The text belongs to the caller and is released with free().
    free(text);
    VLIBCSzHashClear(hash);
    // An empty hash gives null, not an empty string, so a caller must check before using the text.
    EXPECT_EQ(VELMVirtualSpaceLayerEntryTostr(hash), nullptr);
    VLIBCSzHashFree(hash);

    // An entry splits at its first ':': a LUN's target name keeps its own.
    hash = VLIBCSzHashAlloc(1024);
    ASSERT_EQ(VELMVirtualSpaceLayerEntryParse(
                  "SPACE:/dev/vg1/iscsi_0,FCACHE:/dev/mapper/c:1,REFERENCE:iqn.2000-01.com.example:lun1", &hash, &list),
              0);
    EXPECT_EQ(pairs(hash), (std::map<std::string, std::string>{{"SPACE", "/dev/vg1/iscsi_0"},
                                                                {"FCACHE", "/dev/mapper/c:1"},
                                                                {"REFERENCE", "iqn.2000-01.com.example:lun1"}}));
    ASSERT_NE(list, nullptr);
    // SPACE and FCACHE come first, so the third node is REFERENCE; its value still holds the
    // second ':' and what follows.
    EXPECT_STREQ(list->pNext->pNext->szName, "REFERENCE");
    EXPECT_STREQ(list->pNext->pNext->szValue, "iqn.2000-01.com.example:lun1");
    VELMVirtualSpaceLayerEntryListFree(&list);
    VLIBCSzHashFree(hash);

    // The parser does not allocate a hash for the caller: a null one is refused as a bad
    // parameter, even with a well-formed entry.
    VLIBCSzHash *empty = nullptr;
    VLIBCErrSetCode(0);
    EXPECT_EQ(VELMVirtualSpaceLayerEntryParse("SPACE:x", &empty, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(LayerFile, LayerDevicesMapToSpacesAndBack) {
    write_layers();
    char buf[128] = {};
    // Goes from a layer back to its space: the device is uuid-a's FCACHE value, and the answer is
    // the SPACE value of the same line.
    ASSERT_EQ(VELMVirtualSpaceLayerSpacepathGet("/dev/mapper/cache1", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "/dev/vg1/lv");
    VLIBCErrSetCode(0);
    EXPECT_EQ(VELMVirtualSpaceLayerSpacepathGet("/dev/sdz", buf, sizeof buf), -1);
    // An unknown device has its own code here, unlike the "not found" of the other look-ups.
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NO_DEVICE);

    // The key is a line's REFERENCE value here, where the searches of the first test gave a UUID.
    VIRTUAL_SPACE_LAYER_SEARCH byReference{"/volume2", nullptr};
    ASSERT_EQ(VELMVirtualSpaceLayerPathGet(VSPACE_LAYER_HA, &byReference, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "/dev/drbd2");
    VLIBCErrSetCode(0);
    // The line of /volume2 exists but has no FCACHE entry; that counts as not found too, the same
    // as a missing line.
    EXPECT_EQ(VELMVirtualSpaceLayerPathGet(VSPACE_LAYER_FCACHE, &byReference, buf, sizeof buf), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NOT_FOUND);
    SPACE_INFO s = space_of("/dev/vg1/lv", "/volume1");
    VIRTUAL_SPACE_LAYER_SEARCH bySpace{nullptr, &s};
    ASSERT_EQ(VELMVirtualSpaceLayerPathGet(VSPACE_LAYER_SNAPSHOT_ORG, &bySpace, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "/dev/mapper/origin1");
    // 8 is none of the layer bits 1, 2 and 4, so it is refused although the search itself matches
    // a line.
    EXPECT_EQ(VELMVirtualSpaceLayerPathGet(8, &bySpace, buf, sizeof buf), -1);
    EXPECT_TRUE(syslog_contains("Unknown vspace type: 8 "));

    // The record's devices: the top layer present, and the origin.
    struct Case {
        const char *device;
        const char *top, *origin;
        int types;
    } cases[] = {
        {"/dev/vg1/lv", "/dev/mapper/cache1", "/dev/mapper/origin1", 7},
        {"/dev/md3", "/dev/drbd2", "", 4},
        {"/dev/md7", "", "", 0},
    };
    // The types add up the layers present: 4 + 2 + 1 = 7 for /dev/vg1/lv, and 4 for /dev/md3,
    // which has HA alone. A space with no line is no error: both calls return 0, with empty names
    // and 0 types.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device);
        // Every case gets uuid-a's path, yet /dev/md3 still yields /dev/drbd2, so the device
        // decides which line is used.
        SPACE_INFO space = space_of(c.device, "/volume1");
        // A leftover name must be cleared as well as replaced: for /dev/md7 the check has to turn
        // "stale" into an empty string.
        strcpy(space.szTopDevice, "stale");
        ASSERT_EQ(VELMVirtualSpaceInfoCheck(&space), 0);
        EXPECT_STREQ(space.szTopDevice, c.top);
        EXPECT_STREQ(space.szOriginDevice, c.origin);
        int types = -1;
        ASSERT_EQ(VELMVirtualSpaceLayerNumGet(&space, &types), 0);
        EXPECT_EQ(types, c.types);
    }
    // The archive copy is a plain copy.
    make_dir("/etc/space", 0700);
    ASSERT_EQ(VELMVirtualSpaceLayerArchive(), 0);
    EXPECT_EQ(read_file(VSPACE_LAYER_ARCHIVE), read_file(VSPACE_LAYER_FILE));
}

TEST(LayerFile, LockFileIsNeverFollowedNorTruncatedAndAHeldLockTimesOut) {
    speed_up_sleeps(0);
    // A link another user planted is never followed: it goes, and root's
    // own lock file takes its place.
    write_file("/etc/victim", "keep\n");
    ASSERT_EQ(symlink("/etc/victim", VSPACE_LAYER_LOCK), 0);
    // lchown changes the link itself; chown would follow it and give /etc/victim away instead.
    ASSERT_EQ(lchown(VSPACE_LAYER_LOCK, 1000, 1000), 0);
    FILE *handle = nullptr;
    ASSERT_EQ(VELMVirtualSpaceLayerLock(VSPACE_LAYER_LOCK_SHARED, &handle), 0);
    VELMVirtualSpaceLayerUnlock(&handle);
    EXPECT_EQ(read_file("/etc/victim"), "keep\n");
    // lstat does not follow links, so a link still in place would fail the regular-file check
    // below.
    struct stat st {};
    ASSERT_EQ(lstat(VSPACE_LAYER_LOCK, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0);
    remove_path(VSPACE_LAYER_LOCK);

    // This file is root's own and is kept. Its text must survive the lock, which shows that the
    // open does not truncate.
    write_file(VSPACE_LAYER_LOCK, "left by another run\n");
    ASSERT_EQ(VELMVirtualSpaceLayerLock(VSPACE_LAYER_LOCK_SHARED, &handle), 0);
    EXPECT_EQ(read_file(VSPACE_LAYER_LOCK), "left by another run\n");
    VELMVirtualSpaceLayerUnlock(&handle);
    EXPECT_EQ(handle, nullptr);

    // An exclusive holder (another open of the file) makes every try fail.
    int fd = open(VSPACE_LAYER_LOCK, O_RDONLY);
    // flock belongs to the open file, not to the process, so this descriptor conflicts with the
    // library's own open and no second process is needed.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    // The layer file and a matching space are in place, so the failure below can come from the
    // lock alone.
    write_layers();
    SPACE_INFO s = space_of("/dev/md3", "/volume2");
    VIRTUAL_SPACE_LAYER_SEARCH search{nullptr, &s};
    VLIBCErrSetCode(0);
    EXPECT_EQ(VELMVirtualSpaceLayerGet(VSPACE_LAYER_FILE, &search, nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_LOCK);
    int tries = 0;
    for (const auto &line : syslog_lines())
        if (line.text.find("failed to lock /tmp/vspace_layer.lock") != std::string::npos) ++tries;
    // Each failed try logs one line, so the count fixes how long a caller is held up before it
    // gets the lock error.
    EXPECT_EQ(tries, 201);
    // Closing the only descriptor of that open drops the lock, and the very same search then
    // succeeds.
    close(fd);
    EXPECT_EQ(VELMVirtualSpaceLayerGet(VSPACE_LAYER_FILE, &search, nullptr, nullptr), 0);

    // Readers share the lock: with another reader holding it, look-ups by
    // device and by key go through at once, while a writer is kept out.
    fd = open(VSPACE_LAYER_LOCK, O_RDONLY);
    ASSERT_EQ(flock(fd, LOCK_SH), 0);
    VIRTUAL_SPACE_LAYER_SEARCH byKey{"uuid-a", nullptr};
    for (const VIRTUAL_SPACE_LAYER_SEARCH *reader : {&search, &byKey})
        EXPECT_EQ(VELMVirtualSpaceLayerGet(VSPACE_LAYER_FILE, reader, nullptr, nullptr), 0) << VLIBCErrGet();
    VLIBCSzHash *hash = VLIBCSzHashAlloc(1024);
    VLIBCSzHashSetValue(&hash, "SPACE", "/dev/md5");
    VLIBCSzHashSetValue(&hash, "HA", "/dev/drbd5");
    // Setting a layer needs the lock exclusively, which the shared holder prevents. The hash stays
    // the caller's and is freed here after the failure.
    EXPECT_EQ(VELMVirtualSpaceLayerSet("uuid-e", hash), -1);
    VLIBCSzHashFree(hash);
    close(fd);
}

namespace {

// Only root's own layer and lock files are used. What another user put at
// their names (in "/tmp") is never read nor written through, and never a
// reason to refuse: it goes, and the layer file reads as missing. Root's
// own file with a looser mode is refused.
TEST(LayerFile, OnlyRootsOwnLayerAndLockFilesAreTrusted) {
    speed_up_sleeps(0);
    // These name what the look-up meets: Read finds the line; Removed fails and the layer file is
    // gone; Refused fails, and the deletion after it must fail too and leave the file as it was.
    enum class Outcome { Read, Removed, Refused };
    struct Case {
        const char *what;
        const char *path;
        mode_t mode;
        uid_t uid;
        gid_t gid;
        Outcome outcome;
    };
    // Group write passes for group 0 and fails for group 100, with the same mode 0664. Another
    // user's lock file still ends in Read, because it is replaced and the layer file beside it is
    // root's. A lock file with mode 0666 is refused even though the layer file is in order.
    const Case cases[] = {
        {"root's layer file", VSPACE_LAYER_FILE, 0644, 0, 0, Outcome::Read},
        {"made under umask 002", VSPACE_LAYER_FILE, 0664, 0, 0, Outcome::Read},
        {"another user's layer file", VSPACE_LAYER_FILE, 0644, 1000, 1000, Outcome::Removed},
        {"writable by a group", VSPACE_LAYER_FILE, 0664, 0, 100, Outcome::Refused},
        {"writable by anyone", VSPACE_LAYER_FILE, 0646, 0, 0, Outcome::Refused},
        {"another user's lock file", VSPACE_LAYER_LOCK, 0644, 1000, 1000, Outcome::Read},
        {"a lock file anyone may write", VSPACE_LAYER_LOCK, 0666, 0, 0, Outcome::Refused},
    };
    SPACE_INFO s = space_of("/dev/md3", "/volume2");
    VIRTUAL_SPACE_LAYER_SEARCH search{nullptr, &s};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A lock file left by the case before must not decide this one.
        remove_path(VSPACE_LAYER_LOCK);
        write_layers();
        // The layer file is written again with its own content, so only mode and owner differ
        // between cases; a lock file is made empty.
        write_file(c.path, c.path == std::string(VSPACE_LAYER_FILE) ? read_file(c.path) : "", c.mode, c.uid, c.gid);
        const std::string before = read_file(VSPACE_LAYER_FILE);
        VLIBCSzHash *hash = VLIBCSzHashAlloc(1024);
        EXPECT_EQ(VELMVirtualSpaceLayerGet(VSPACE_LAYER_FILE, &search, &hash, nullptr),
                  c.outcome == Outcome::Read ? 0 : -1);
        if (c.outcome == Outcome::Read) {
            EXPECT_STREQ(VLIBCSzHashGetValue(hash, "HA"), "/dev/drbd2");
        } else if (c.outcome == Outcome::Removed) {
            EXPECT_FALSE(exists(VSPACE_LAYER_FILE));
        }
        VLIBCSzHashFree(hash);
        // A writer neither takes over another user's file nor writes through it.
        EXPECT_EQ(VELMVirtualSpaceLayerDelete("uuid-b", 0), c.outcome == Outcome::Refused ? -1 : 0);
        // After Removed the deletion returned 0 with no layer file left to hold uuid-b, so
        // deleting an absent entry counts as done.
        if (c.outcome == Outcome::Refused) {
            EXPECT_EQ(read_file(VSPACE_LAYER_FILE), before);
        }
    }
    EXPECT_TRUE(syslog_contains("/tmp/vspace_layer.status is not root's own file"));
}

// A user swapping entries at the layer file's name while root opens it,
// for reading and for writing: root never waits on a FIFO, never reads
// another file through a link as the stacks nor writes through one, and
// what it opens is its own regular file.
TEST(LayerFile, UserSwappingEntriesAtTheNameNeverGetsRootToReadOrWriteThroughThem) {
    speed_up_sleeps(0);
    remove_path(VSPACE_LAYER_LOCK);
    remove_path(VSPACE_LAYER_FILE);
    // This text is the marker: reading it from the layer file's name, or finding it changed at the
    // end, means a link was followed.
    write_file("/etc/keep", "keep\n");
    // The body's return value becomes the status. If it hangs, for instance on a FIFO, the alarm
    // ends it, and 142 is 128 + 14, the number of SIGALRM.
    const int status = status_under_alarm(60, [] {
        SwappingUser user(VSPACE_LAYER_FILE);
        for (int i = 0; i < 400; ++i) {
            FILE *lock = nullptr;
            // Even rounds read and odd ones write, 200 of each.
            const bool writing = i % 2 == 1;
            FILE *layer = VELMVirtualSpaceLayerOpen(&lock, writing ? "w" : "r");
            // A null result is accepted, since a swap may make the open fail; only a file that was
            // handed back is checked.
            if (layer != nullptr) {
                struct stat st {};
                // Checks the open file and not the name, which may already stand for something
                // else.
                if (fstat(fileno(layer), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0) return 3;
                char line[16] = "";
                if (!writing && std::fgets(line, sizeof line, layer) != nullptr && std::string(line) == "keep\n")
                    return 4;
                if (writing && std::fputs("root\n", layer) < 0) return 5;
                // Closing first flushes the buffered text while the lock is still held.
                std::fclose(layer);
                VELMVirtualSpaceLayerUnlock(&lock);
            }
            // The name is free again for the user at the next open.
            if (unlink(VSPACE_LAYER_FILE) != 0 && errno != ENOENT) rmdir(VSPACE_LAYER_FILE);
        }
        return 0;
    });
    EXPECT_EQ(status, 0) << "3: not root's own file; 4: read through a link; 5: write; 142: held up";
    EXPECT_EQ(read_file("/etc/keep"), "keep\n");
    // Clears the layer file, the lock file and whatever the swapping left under names with that
    // prefix, so nothing reaches a later test.
    for (const std::string &n : dir_entries("/tmp"))
        if (n.starts_with("vspace_layer")) remove_path("/tmp/" + n);
}

}  // namespace
