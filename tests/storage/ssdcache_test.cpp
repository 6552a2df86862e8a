// SSD caches: how large a new cache may be, the library look-up, the
// cache layer's load, delete and create against the library stand-in, the
// free cache names, and clearing a space's cache settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vspace_support.h"
#include "velm/core/error.h"
#include "velm/storage/ssd_cache.h"
#include "velm/storage/partition.h"
#include "velm/storage/vspace.h"

using namespace velm::test;
using namespace velm::test::vspace;

namespace {

using Lines = std::vector<std::string>;

// A current kernel's layout: MemAvailable comes third.
std::string meminfo(uint64_t totalKiB, uint64_t freeKiB, uint64_t buffersKiB, uint64_t cachedKiB) {
    // MemAvailable is free plus cached, so it differs from Buffers whenever those sums do, and a
    // reader going by position would be caught. SwapCached contains the name Cached, so a loose
    // match that kept the last hit would report 0.
    return "MemTotal:       " + std::to_string(totalKiB) + " kB\nMemFree:        " + std::to_string(freeKiB) +
           " kB\nMemAvailable:   " + std::to_string(freeKiB + cachedKiB) + " kB\nBuffers:        " +
           std::to_string(buffersKiB) + " kB\nCached:         " + std::to_string(cachedKiB) +
           " kB\nSwapCached:            0 kB\n";
}

// Counted in KiB, the unit of the memory file: 100 MiB is 100 * 1024 = 102400.
constexpr uint64_t kMiBKiB = 1024;
constexpr uint64_t kGiBKiB = 1024 * 1024;

// Dereferences the look-up directly, so the cache layer has to be registered.
const VIRTUAL_SPACE_LAYER_IMPL &fcache() { return *VELMVirtualSpaceImplementFind(VSPACE_LAYER_FCACHE); }

}  // namespace

TEST(SsdCacheSize, MemoryBoundsTheCacheAsTheSettingsSay) {
    // Two limits apply and the smaller is the budget. With 1024 MiB in total and a model default
    // of 512, a quarter of the default plus the 512 above it allows 640 MiB. Free, buffers and
    // cached make 300 MiB, less a reserve of 200, leaving 100 MiB or 104857600 bytes. With caches
    // already using 600 MiB the first limit drops to 40 MiB and wins. In the large row 7168 - 200
    // = 6968 MiB is 7306477568 bytes, beyond 32 bits.
    struct Case {
        const char *name;
        const char *defaults, *settings;
        std::string meminfo;
        const char *state;  // of the library stand-in
        int result;
        const char *budget;  // what the library is asked to turn into a cache size
        int flag;
        uint64_t size;
    } cases[] = {
        {"the worked example: 128 + 512 MiB left, 300 - 200 MiB free", "mem_default_mb=\"512\"\n", "",
         meminfo(kGiBKiB, 100 * kMiBKiB, 100 * kMiBKiB, 100 * kMiBKiB), "permem 200\n", 0, "104857600", 1,
         104857600ULL * 200},
        {"a fraction of \"0\" is a quarter", "mem_default_mb=\"512\"\n", "ssd_cache_default_mem_percent=\"0\"\n",
         meminfo(kGiBKiB, 100 * kMiBKiB, 100 * kMiBKiB, 100 * kMiBKiB), "permem 200\n", 0, "104857600", 1,
         104857600ULL * 200},
        {"caches in use take their share", "mem_default_mb=\"512\"\n", "",
         meminfo(kGiBKiB, 100 * kMiBKiB, 100 * kMiBKiB, 100 * kMiBKiB),
         "permem 1000\ncachesize 161061273600\n" /* 600 MiB used */, 0, "41943040", 1, 41943040ULL * 1000},
        {"below the smallest cache worth having", "mem_default_mb=\"512\"\n", "",
         meminfo(kGiBKiB, 100 * kMiBKiB, 100 * kMiBKiB, 100 * kMiBKiB), "", 0, "104857600", 0, 0},
        {"no memory left", "mem_default_mb=\"512\"\n", "", meminfo(512 * kMiBKiB, 400 * kMiBKiB, 0, 0),
         "cachesize 34359738368\n" /* 128 MiB used */, 0, nullptr, 0, 0},
        {"nothing free beyond the reserve", "mem_default_mb=\"512\"\n", "ssd_cache_free_reserved_mb=\"300\"\n",
         meminfo(kGiBKiB, 100 * kMiBKiB, 100 * kMiBKiB, 100 * kMiBKiB), "", 0, nullptr, 0, 0},
        {"large figures do not wrap", "mem_default_mb=\"4096\"\n", "ssd_cache_min_cache_size_mb=\"1\"\n",
         meminfo(64 * kGiBKiB, 3 * kGiBKiB, 2 * kGiBKiB, 2 * kGiBKiB), "", 0, "7306477568", 1, 7306477568ULL},
        {"the model's memory is required", "", "", meminfo(kGiBKiB, 0, 0, 0), "", -1, nullptr, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings files are rewritten for every row, even when empty, so a setting of one
        // row cannot carry over to the next.
        write_file("/etc.defaults/velminfo.conf", c.defaults);
        write_file("/etc/velminfo.conf", c.settings);
        write_file("/proc/meminfo", c.meminfo);
        remove_path("/tmp/flashcache.log");
        // An empty state becomes one byte of cache per byte of memory. The 100 MiB budget then
        // yields a 100 MiB cache, which is too small to be worth having and gives flag 0 and size
        // 0.
        install_flashcache(c.state[0] ? c.state : "permem 1\n");
        // Neither 99 is a possible result here, so the checks show that both outputs are written
        // even when the answer is zero.
        uint64_t size = 99;
        int32_t flag = 99;
        EXPECT_EQ(VELMSpaceSsdCacheSizeEvaluate(&size, &flag), c.result);
        // On failure the outputs carry no promise, so only the return value is compared.
        if (c.result < 0) continue;
        EXPECT_EQ(flag, c.flag);
        EXPECT_EQ(size, c.size);
        Lines asked;
        // Only the conversion from memory to cache size matters here. A row without a budget
        // expects that the library is not asked at all, since one of the limits is already used
        // up.
        for (const auto &call : flashcache_calls())
            if (call.rfind("count-by-mem ", 0) == 0) asked.push_back(call);
        EXPECT_EQ(asked, c.budget ? Lines{std::string("count-by-mem ") + c.budget + " 4096"} : Lines{});
    }
    EXPECT_EQ(VELMSpaceSsdCacheSizeEvaluate(nullptr, nullptr), -1);
}

TEST(SsdCacheSize, MemoryFiguresAreTakenByName) {
    // Three different small figures reveal swapped fields. The line in third place holds 11 + 33 =
    // 44, which would appear as buffers if lines were taken by position. The values stay in KiB.
    write_file("/proc/meminfo", meminfo(2 * kGiBKiB, 11, 22, 33));
    SYSTEM_MEM_INFO mem{};
    ASSERT_EQ(VELMSystemMemInfoGet(&mem), 0);
    EXPECT_EQ(mem.total, 2 * kGiBKiB);
    EXPECT_EQ(mem.free, 11u);
    EXPECT_EQ(mem.buffers, 22u);
    EXPECT_EQ(mem.cached, 33u);
    // Buffers and Cached are missing, and the call fails instead of reporting them as zero.
    write_file("/proc/meminfo", "MemTotal: 5 kB\nMemFree: 1 kB\n");
    EXPECT_EQ(VELMSystemMemInfoGet(&mem), -1);
}

TEST(SsdCacheLibrary, LookUpFailuresCarryTheirCodes) {
    void *handle = nullptr;
    VLIBCErrSetCode(0);
    // The library has not been installed in the sandbox yet, so this fails at opening, before any
    // entry is looked for.
    EXPECT_EQ(VELMSpaceInternalDlSym(&handle, VELM_FLASHCACHE_LIBRARY, "VELMFlashCacheLoad"), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPEN);
    install_flashcache();
    EXPECT_EQ(VELMSpaceInternalDlSym(&handle, VELM_FLASHCACHE_LIBRARY, "NoSuchEntry"), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_UNKNOWN);
    // A missing entry leaves no handle behind, so the caller has nothing to close after a failure.
    EXPECT_EQ(handle, nullptr);
    // On success the handle passes to the caller, who has to keep it for as long as the entry is
    // used and then close it.
    EXPECT_NE(VELMSpaceInternalDlSym(&handle, VELM_FLASHCACHE_LIBRARY, "VELMFlashCacheLoad"), nullptr);
    EXPECT_NE(handle, nullptr);
    VELMSpaceInternalDlClose(handle);
    VLIBCErrSetCode(0);
    // Without a place for the handle the library could not be closed again, so the call is refused
    // although library and entry both exist.
    EXPECT_EQ(VELMSpaceInternalDlSym(nullptr, VELM_FLASHCACHE_LIBRARY, "VELMFlashCacheLoad"), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(SsdCacheLayer, LoadFollowsTheCacheMode) {
    build_pool(1);
    SpaceInfoOwner list = spaces_of("/dev/vg1/volume_1");
    // The identifier is allocated for the caller: it is copied into a string and then freed.
    char *raw = VELMSpaceUuidGet(list.get());
    const std::string uuid = raw;
    free(raw);
    // The SSD space is tied to the volume by carrying the volume's identifier, which is why that
    // had to be read first.
    const std::string ssd = build_ssd_space(uuid);
    // A 200 GiB SSD space caching a 1 TiB volume; memory allows a lot.
    ASSERT_EQ(truncate("/dev/md9", 200LL << 30), 0);
    // Truncating only sets the apparent size. The files are sparse, so the sandbox needs no such
    // space.
    ASSERT_EQ(truncate("/dev/vg1/volume_1", 1LL << 40), 0);
    // Chosen so that memory is not the limit: 3072 MiB less the 200 in reserve, times the 1000
    // bytes of cache per byte set below, is about 2.7 TiB, far above the 200 GiB of the SSD space.
    write_file("/proc/meminfo", meminfo(4 * kGiBKiB, kGiBKiB, kGiBKiB, kGiBKiB));
    // Sizes are handed to the library in KiB: the cap of 100 GiB becomes 104857600, and without a
    // usable cap the full 200 GiB become 209715200. The huge cap is the largest 64-bit number,
    // which cannot be converted to a smaller unit without wrapping. The bypass row has to stay
    // last, because the checks after the loop read the state it leaves.
    struct Case {
        const char *name;
        int mode;
        const char *maxCacheGb;
        int result;
        std::string call;  // the library call that makes the cache
    } cases[] = {
        {"an existing cache is loaded", FLASHCACHE_MODE_LOAD, "", 0, "load /dev/md9 /dev/vg1/volume_1"},
        {"another mode makes a cache, capped by max_cache_gb", 2, "max_cache_gb=\"100\"\n", 0,
         "create /dev/md9 /dev/vg1/volume_1 0 0 " + std::to_string(100 * kGiBKiB) + " 2 7 8 9"},
        {"a cap too large to count is no cap", 2, "max_cache_gb=\"18446744073709551615\"\n", 0,
         "create /dev/md9 /dev/vg1/volume_1 0 0 " + std::to_string(200 * kGiBKiB) + " 2 7 8 9"},
        {"bypass is recorded but not loaded", FLASHCACHE_MODE_BYPASS, "", -1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        raid::write_defaults(std::string(kLayerDefaults) + "mem_default_mb=\"1024\"\n" + c.maxCacheGb);
        // The configuration names the same two spaces in every row; only the mode differs, and it
        // decides whether the layer loads, creates or does neither.
        install_flashcache(config_line("ssd_1", ssd, "/dev/md9", uuid, "/dev/vg1/volume_1", "/volume1", c.mode) +
                           "permem 1000\n");
        remove_path("/tmp/flashcache.log");
        // The steps depend on each other: the configurations are read as a chain, the search picks
        // this space's entry from it, and the load uses that entry. The chain is therefore freed
        // only after the load, and the entry is not freed separately.
        void *chain = VELMVirtualSpaceImplementConfigGet(VSPACE_LAYER_FCACHE);
        VSPACE_SEARCH_ARGS search{list.get(), chain};
        void *config = VELMVirtualSpaceImplementConfSearch(VSPACE_LAYER_FCACHE, &search);
        ASSERT_NE(config, nullptr);
        VSPACE_CREATE_ARGS args{"/dev/vg1/volume_1", list.get(), config};
        char out[128] = {};
        EXPECT_EQ(fcache().ops.load(&args, out, sizeof out), c.result);
        VELMVirtualSpaceImplementConfigFree(VSPACE_LAYER_FCACHE, chain);
        // Look-ups are left out; what counts is the one call that brings the cache up, or none for
        // bypass.
        Lines made;
        for (const auto &call : flashcache_calls())
            if (call.rfind("load ", 0) == 0 || call.rfind("create ", 0) == 0) made.push_back(call);
        EXPECT_EQ(made, c.call.empty() ? Lines{} : Lines{c.call});
        // The SSDs are recorded whatever the mode.
        EXPECT_NE(flashcache_state().find(" 0-4,0-3\n"), std::string::npos);
        // A successful load hands back the mapped device, which the layers above use in place of
        // the volume.
        if (c.result == 0) {
            EXPECT_STREQ(out, "/dev/mapper/cachedev_1");
        }
    }
    EXPECT_TRUE(syslog_contains("SSD cache crashed (RAID status [other], cache mode [bypass]), skip loading"));
    // The state is the one left by the bypass row, hence mode 4.
    EXPECT_NE(flashcache_state().find("/volume1 4 7 8 9 0 "), std::string::npos);  // loadable 0
}

TEST(SsdCacheLayer, DeleteDestroysOnlyWhatTheStatisticsAsk) {
    // The fifth field of a cache record is the flag that decides whether the cache is destroyed or
    // merely unloaded. Without a record the mode decides: 1 is kept across loads and refused, 2
    // and 4 lose only their configuration. When the configurations cannot be read, even a mode of
    // 2 is refused, as the mode is then unknown. The configuration goes last, so a failed unload
    // leaves it in place.
    struct Case {
        const char *name;
        const char *cache;  // the stand-in's cache record, empty for none
        const char *fail;
        int mode;           // of the space's configuration
        int result;
        Lines calls;
    } cases[] = {
        {"flag 1: fast removal off, unload, destroy",
         "cache /dev/mapper/cachedev_1 /dev/md9 /dev/md2 cache_1 1 1024\n", nullptr, 1, 0,
         {"sysctl 4 0 cache_1 /dev/md2", "unload /dev/mapper/cachedev_1", "destroy cache_1", "config-delete 5 - /volume1"}},
        {"flag 0: only unloaded", "cache /dev/mapper/cachedev_1 /dev/md9 /dev/md2 cache_1 0 1024\n", nullptr, 1, 0,
         {"unload /dev/mapper/cachedev_1", "config-delete 5 - /volume1"}},
        // Not loaded, the cache cannot be flushed: one loaded again at
        // start-up may hold writes the disk below lacks, and stays.
        {"no statistics, a cache kept across loads: refused", "", nullptr, 1, -1, {"config-get 0"}},
        {"no statistics, configurations unreadable: refused", "", "fail VELMFlashCacheConfigGet\n", 2, -1,
         {"config-get 0"}},
        {"no statistics, a cache made anew at each load: its configuration goes", "", nullptr, 2, 0,
         {"config-get 0", "config-delete 5 - /volume1"}},
        {"no statistics, a bypassed cache: its configuration goes", "", nullptr, 4, 0,
         {"config-get 0", "config-delete 5 - /volume1"}},
        {"statistics fail", "", "fail VELMFlashCacheStatGet\n", 1, -1, {}},
        {"unload fails", "cache /dev/mapper/cachedev_1 /dev/md9 /dev/md2 cache_1 0 1024\n", "fail VELMFlashCacheUnload\n",
         1, -1, {"unload /dev/mapper/cachedev_1"}},
    };
    // A record filled by hand is enough: the layer is called directly, without a map or an array
    // behind it.
    SPACE_INFO space{};
    strcpy(space.szDevice, "/dev/md2");
    strcpy(space.szPath, "/volume1");
    space.type = SPACE_TYPE_VOLUME;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        remove_path("/tmp/flashcache.log");
        install_flashcache(std::string(c.cache) + (c.fail ? c.fail : "") +
                           config_line("ssd_1", "ssd-uuid", "/dev/md9", "uuid", "/dev/md2", "/volume1", c.mode));
        // The mapped device comes first and the device beneath it last; the unload names the
        // former, the fast-removal setting the latter.
        VSPACE_DELETE_ARGS args{"/dev/mapper/cachedev_1", &space, "/dev/md2"};
        EXPECT_EQ(fcache().ops.remove(&args), c.result);
        Lines calls;
        // Reading statistics changes nothing and is filtered out. Reading the configuration stays
        // in, since it shows that the mode was consulted before anything was deleted.
        for (const auto &call : flashcache_calls())
            if (call.rfind("stat ", 0) != 0) calls.push_back(call);
        EXPECT_EQ(calls, c.calls);
    }
    EXPECT_TRUE(syslog_contains("SSD cache of [/volume1] is not loaded and may hold data not written back, not removed"));
}

TEST(SsdCacheLayer, CacheNamesAndCacheSettingsOfASpace) {
    // Names 1 and 3 are configured, so the free ones are 2 and 4: the gap is used before the
    // numbering goes on.
    install_flashcache(config_line("ssd_1", "a", "/dev/md9", "u1", "/dev/md2", "/volume1", 1) +
                       config_line("ssd_3", "b", "/dev/md10", "u2", "/dev/md3", "/volume2", 1));
    VLIBCSzList *names = VLIBCSzListAlloc(128);
    ASSERT_EQ(VELMSpacePathUnusedGet(SPACE_NAME_SSD, 2, &names), 0);
    ASSERT_EQ(names->nItem, 2);
    EXPECT_STREQ(VLIBCSzListGet(names, 0), "ssd_2");
    EXPECT_STREQ(VLIBCSzListGet(names, 1), "ssd_4");
    VLIBCSzListFree(names);

    // A pool volume loses its two cache keys; the pool itself is no cache user.
    build_pool(2);
    POOL_META_HANDLE h{};
    POOL_META_OPERATOR op{};
    ASSERT_EQ(VELMSpacePoolMetaOpen("/dev/vg1", O_RDWR, &h, &op), 0);
    EXPECT_EQ(op.add(&h, "volume_1_cache_mode", "1"), 0);
    EXPECT_EQ(op.add(&h, "volume_1_cache_uuid", "x"), 0);
    // The second volume's key is the control: clearing by too wide a prefix would take it as well.
    EXPECT_EQ(op.add(&h, "volume_2_cache_mode", "1"), 0);
    // Closed before the deletions and the enumeration, which reach the store through their own
    // path.
    VELMSpacePoolMetaClose(&h);
    SpaceInfoOwner volume = spaces_of("/dev/vg1/volume_1");
    SpaceInfoOwner pool = spaces_of("/dev/vg1");
    ASSERT_EQ(VELMSpaceCacheInfoDelete(volume.get()), 0);
    // For the pool itself the call succeeds without touching the records of its volumes.
    ASSERT_EQ(VELMSpaceCacheInfoDelete(pool.get()), 0);
    VLIBCSzHash *meta = VLIBCSzHashAlloc(1024);
    ASSERT_EQ(VELMSpacePoolMetaEnum("/dev/vg1", &meta), 0);
    EXPECT_EQ(VLIBCSzHashGetValue(meta, "volume_1_cache_mode"), nullptr);
    EXPECT_EQ(VLIBCSzHashGetValue(meta, "volume_1_cache_uuid"), nullptr);
    EXPECT_STREQ(VLIBCSzHashGetValue(meta, "volume_2_cache_mode"), "1");
    // The volume's own record shares the beginning of its name with the two cache keys and has to
    // survive.
    EXPECT_STREQ(VLIBCSzHashGetValue(meta, "volume_1"), "volume 1");
    VLIBCSzHashFree(meta);

    // A space standing by itself has its block's cache fields cleared.
    build_ssd_space("cached-uuid");
    SpaceInfoOwner ssd = spaces_of("/dev/md9");
    VELM_BLOCK *block = VELMSpaceBlockAlloc();
    ASSERT_EQ(VELMSpaceBlockGet(ssd.get(), block), 1);
    // The fields are first given values other than the cleared ones, otherwise the check below
    // would pass without any clearing.
    block->cacheMode = 1;
    strcpy(block->szCacheUuid, "cache-uuid");
    ASSERT_GE(VELMSpaceBlockSet(ssd.get(), block), 0);
    ASSERT_EQ(VELMSpaceCacheInfoDelete(ssd.get()), 0);
    // The block is emptied before it is read again, so the values compared come from the disks and
    // not from this buffer.
    VELMSpaceBlockReset(block);
    ASSERT_EQ(VELMSpaceBlockGet(ssd.get(), block), 1);
    // Cleared means 3 for the mode, not 0; the reference is left as it was.
    EXPECT_EQ(block->cacheMode, 3u);
    EXPECT_STREQ(block->szCacheUuid, "");
    EXPECT_STREQ(block->szReference, "cached-uuid");
    VELMSpaceBlockFree(block);
}

TEST(SsdCacheDisks, PreparingTakesTheSsdOutOfTheSystemArraysButNeverTheLastMember) {
    raid::write_defaults();
    // Each disk gets a first partition for md0 and a second for md1.
    for (const char *d : {"sda", "sdb"}) space::make_disk(d, {1, 2}, 8 << 20);
    FakeProgram mdadm = space::install_stateful_mdadm();
    FakeProgram sfdisk = raid::install_sfdisk();
    for (const char *md : {"/dev/md0", "/dev/md1"}) {
        // Index 7 is the digit of the device name: md0 is built from the first partitions, md1
        // from the second.
        const std::string n = md[7] == '0' ? "1" : "2";
        space::tool({"/sbin/mdadm", "-C", md, "-e", "1.2", "-amd", "-R", "-lraid1", "-n2", "-x0", "/dev/sda" + n,
                     "/dev/sdb" + n});
    }
    VLIBCSzList *disks = VLIBCSzListAlloc(128);
    VLIBCSzListPush(&disks, "/dev/sdb");
    // Starts as null: the call allocates the list, and the caller frees it.
    VLIBCSzList *parts = nullptr;
    ASSERT_EQ(VELMSpaceSsdCacheDiskInit(disks, &parts), 0);
    ASSERT_NE(parts, nullptr);
    ASSERT_EQ(parts->nItem, 1);
    EXPECT_STREQ(VLIBCSzListGet(parts, 0), "/dev/sdb1");
    VLIBCSzListFree(parts);
    // Examining and the creations made by this test are left out, so only changes to the arrays
    // remain.
    std::vector<std::vector<std::string>> changes;
    for (const auto &call : raid::runs(mdadm))
        if (call[0] != "-E" && call[0] != "-C") changes.push_back(call);
    // Each member is marked failed before it is removed, since mdadm does not take an active
    // member out of a running array.
    EXPECT_EQ(changes, (std::vector<std::vector<std::string>>{{"/dev/md0", "-f", "/dev/sdb1"},
                                                              {"/dev/md0", "-r", "/dev/sdb1"},
                                                              {"/dev/md1", "-f", "/dev/sdb2"},
                                                              {"/dev/md1", "-r", "/dev/sdb2"}}));
    EXPECT_FALSE(raid::runs(sfdisk).empty());
    uint64_t start = 0;
    int id = 0;
    EXPECT_NE(RCPartitionConfigs(1, "/dev/sdb", &start, &id), (uint64_t)-1);
    EXPECT_EQ(id, 0xFD);

    // sda now holds the last member of each system array.
    VLIBCSzListSet(&disks, 0, "/dev/sda");
    // The earlier list has been freed, so the pointer must not be reused. Null also shows that a
    // failure hands out no list.
    parts = nullptr;
    EXPECT_EQ(VELMSpaceSsdCacheDiskInit(disks, &parts), -1);
    EXPECT_EQ(parts, nullptr);
    EXPECT_TRUE(syslog_contains("Not enough root device. Can't remove [/dev/sda] from md0"));
    VLIBCSzListFree(disks);
}

// Both system disks at once: each alone could leave, together they would
// empty md0 and md1. Refused before any member is removed or disk wiped.
TEST(SsdCacheDisks, DisksThatTogetherHoldEveryActiveMemberAreRefusedBeforeAnyIsTouched) {
    raid::write_defaults();
    for (const char *d : {"sda", "sdb", "sdc"}) space::make_disk(d, {1, 2}, 8 << 20);
    FakeProgram mdadm = space::install_stateful_mdadm();
    FakeProgram sfdisk = raid::install_sfdisk();
    // Three members, so md0 would still have sdc1 if both disks left. This array alone would not
    // stop the request.
    space::tool({"/sbin/mdadm", "-C", "/dev/md0", "-e", "1.2", "-amd", "-R", "-lraid1", "-n3", "-x0", "/dev/sda1",
                 "/dev/sdb1", "/dev/sdc1"});
    // Only two members, both on the disks to be taken, so the request must be refused because of
    // md1.
    space::tool({"/sbin/mdadm", "-C", "/dev/md1", "-e", "1.2", "-amd", "-R", "-lraid1", "-n2", "-x0", "/dev/sda2",
                 "/dev/sdb2"});
    VLIBCSzList *disks = VLIBCSzListAlloc(128);
    VLIBCSzListPush(&disks, "/dev/sda");
    VLIBCSzListPush(&disks, "/dev/sdb");
    VLIBCSzList *parts = nullptr;
    EXPECT_EQ(VELMSpaceSsdCacheDiskInit(disks, &parts), -1);
    EXPECT_EQ(parts, nullptr);
    VLIBCSzListFree(disks);
    // The disks are counted together: sda2 could leave while sdb2 remains, but sdb2 would then be
    // the last. The message therefore names the second disk.
    EXPECT_TRUE(syslog_contains("Not enough swap device. Can't remove [/dev/sdb] from md1"));
    std::vector<std::vector<std::string>> changes;
    for (const auto &call : raid::runs(mdadm))
        if (call[0] != "-E" && call[0] != "-C") changes.push_back(call);
    // Not even md0, which could spare both members, has been changed: every array is checked
    // before the first removal.
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(raid::runs(sfdisk).empty());
}
