#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "space_support.h"
#include "storage/space/internal.h"
#include "velm/core/error.h"
#include "velm/storage/space.h"
#include "velm/storage/space_block.h"

using namespace velm::test;
using namespace velm::test::space;

namespace {

using List = SpaceInfoOwner;

[[maybe_unused]] std::vector<std::string> history_files() {
    std::vector<std::string> names;
    DIR *dir = opendir("/etc/space");
    if (dir == nullptr) return names;
    while (dirent *e = readdir(dir))
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

void set_block(std::initializer_list<const char *> disks, uint32_t type, const char *reference, const char *desc,
               const char *reuse, const char *vg = nullptr, const char *vgUuid = nullptr) {
    VELM_BLOCK *b = VELMSpaceBlockAlloc();
    strcpy(b->szMagic, VELM_BLOCK_MAGIC);
    b->version = 5;
    b->type = type;
    strcpy(b->szReference, reference);
    strcpy(b->szDesc, desc);
    strcpy(b->szReuseSpaceId, reuse);
    if (vg != nullptr) {
        b->hasLvm = 1;
        strcpy(b->szVgPath, vg);
        strcpy(b->szVgUuid, vgUuid);
        b->pvCount = 2;
    }
    VLIBCSzList *list = VLIBCSzListAlloc(128);
    for (const char *d : disks) VLIBCSzListPush(&list, d);
    ASSERT_EQ(VELMSpaceDiskBlockSet(list, b), 0);
    VLIBCSzListFree(list);
    VELMSpaceBlockFree(b);
}

// md2: a volume; md3 and md4: a pool whose blocks name vg1, holding a
// volume and a LUN; md5: an SSD cache with a spare; md103: a large array
// without a group. Each on disks of its own (sda to sdi, all internal).
class SpaceMap : public testing::Test {
protected:
    void SetUp() override {
        write_file("/etc.defaults/velminfo.conf",
                   "supportraid=\"yes\"\ninternalportcfg=\"0xfff\"\nesataportcfg=\"0x0\"\nusbportcfg=\"0xf000\"\n"
                   "cacheportcfg=\"0x0\"\n");
        raid::install_get_key_value();
        for (const char *d : {"sda", "sdb", "sdc", "sdd", "sde", "sdf", "sdg", "sdh", "sdi"}) make_disk(d, {5});
        install_stateful_mdadm();
        install_lvm_tools();
        tool({"/sbin/mdadm", "-C", "/dev/md2", "-R", "-lraid1", "-n2", "-x0", "/dev/sda5", "/dev/sdb5"});
        tool({"/sbin/mdadm", "-C", "/dev/md3", "-R", "-lraid1", "-n2", "-x0", "/dev/sdc5", "/dev/sdd5"});
        tool({"/sbin/mdadm", "-C", "/dev/md4", "-R", "-lraid1", "-n2", "-x0", "/dev/sde5", "/dev/sdf5"});
        tool({"/sbin/mdadm", "-C", "/dev/md5", "-R", "-lraid1", "-n1", "-x1", "-f", "/dev/sdg5", "/dev/sdh5"});
        tool({"/sbin/mdadm", "-C", "/dev/md103", "-R", "-lraid1", "-n1", "-f", "/dev/sdi5"});
        tool({"/sbin/pvcreate", "/dev/md3"});
        tool({"/sbin/pvcreate", "/dev/md4"});
        tool({"/sbin/vgcreate", "vg1", "/dev/md3", "/dev/md4"});
        tool({"/sbin/lvcreate", "-n", "velm_vg_reserved_area", "-L", "64K", "vg1"});
        tool({"/sbin/lvcreate", "-n", "volume_2", "-L", "512K", "vg1"});
        tool({"/sbin/lvcreate", "-n", "iscsi_0", "-L", "256K", "vg1"});
        write_pool_store("/dev/vg1", pool_store_bytes(2, {{"volume_2", "family \"photos\""},
                                                          {"iscsi_0", "iqn.2000-01.com.example:lun<0>&1"}}));
        set_block({"/dev/sda5", "/dev/sdb5"}, 1, "/volume1", "music", "reuse_1");
        set_block({"/dev/sdc5", "/dev/sdd5", "/dev/sde5", "/dev/sdf5"}, 4, "/dev/vg1", "the pool", "reuse_2",
                  "/dev/vg1", "vguuid-1");
        set_block({"/dev/sdg5", "/dev/sdh5"}, 8, "1a2b0001:00000002:00000007:0000000d", "", "");
    }
};

}  // namespace

TEST_F(SpaceMap, DumpWritesTheMapAndParsesBack) {
    ASSERT_EQ(VELMSpaceMapFileDump(), 4);
    // Arrays come in the order the md listing gives them; the pool's two
    // arrays name one group; md103 has none; escapes keep the map parsable.
    EXPECT_EQ(read_file("/tmp/space/space_mapping.xml"), R"(<?xml version="1.0" encoding="UTF-8"?>
<spaces>
	<space path="/dev/md103" reference="/volumeX3" >
		<device>
			<raid path="/dev/md103" uuid="1a2b0005:00000067:00000023:00000041" level="raid1" version="1.2">
			</raid>
		</device>
		<reference>
			<volume path="/volumeX3" dev_path="/dev/md103">
			</volume>
		</reference>
	</space>
	<space path="/dev/md5" reference="@ssd_cache:1a2b0001:00000002:00000007:0000000d" >
		<device>
			<raid path="/dev/md5" uuid="1a2b0004:00000005:0000001c:00000034" level="raid1+spare" version="1.2">
			</raid>
		</device>
		<reference>
		</reference>
	</space>
	<space path="/dev/vg1" reference="@storage_pool" >
		<device>
			<lvm path="/dev/vg1" uuid="vguuid-1" designed_pv_counts="2" status="normal" total_size="2097152" free_size="1245184" pe_size="4194304">
				<raids>
					<raid path="/dev/md4" uuid="1a2b0003:00000004:00000015:00000027" level="raid1" version="1.2">
					</raid>
					<raid path="/dev/md3" uuid="1a2b0002:00000003:0000000e:0000001a" level="raid1" version="1.2">
					</raid>
				</raids>
			</lvm>
		</device>
		<reference>
			<volumes>
				<volume path="/volume2" dev_path="/dev/vg1/volume_2">
				</volume>
			</volumes>
			<iscsitrgs>
				<iscsitrg path="iqn.2000-01.com.example:lun&lt;0&gt;&amp;1" dev_path="/dev/vg1/iscsi_0">
				</iscsitrg>
			</iscsitrgs>
		</reference>
	</space>
	<space path="/dev/md2" reference="/volume1" >
		<device>
			<raid path="/dev/md2" uuid="1a2b0001:00000002:00000007:0000000d" level="raid1" version="1.2">
			</raid>
		</device>
		<reference>
			<volume path="/volume1" dev_path="/dev/md2">
			</volume>
		</reference>
	</space>
</spaces>
)");
    EXPECT_EQ(read_file("/tmp/space/space_meta.status"),
              "[/dev/md103]\n\t desc=\"\"\n\t reuse_space_id=\"\"\n"
              "[/dev/vg1/volume_2]\n\t desc=\"family \"photos\"\"\n\t reuse_space_id=\"\"\n"
              "[/dev/vg1]\n\t desc=\"the pool\"\n\t reuse_space_id=\"reuse_2\"\n"
              "[/dev/md2]\n\t desc=\"music\"\n\t reuse_space_id=\"reuse_1\"\n");
    ASSERT_EQ(history_files().size(), 1u);
    EXPECT_TRUE(history_files()[0].starts_with("space_history_"));

    SPACE_INFO *raw = nullptr;
    ASSERT_EQ(VELMSpaceMapFileParse("/tmp/space/space_mapping.xml", &raw), 4);
    List parsed(raw);
    const SPACE_INFO *md103 = raw, *cache = raw->pNext, *pool = cache->pNext, *md2 = pool->pNext;
    EXPECT_EQ(md103->type, SPACE_TYPE_VOLUME);
    EXPECT_STREQ(md103->szPath, "/volumeX3");
    EXPECT_STREQ(md103->szReference, "/dev/md103");
    EXPECT_EQ(cache->type, SPACE_TYPE_SSD_CACHE);
    EXPECT_STREQ(cache->szPath, "1a2b0001:00000002:00000007:0000000d");
    EXPECT_EQ(cache->pRaidList->pInfo->level, RAID_LEVEL_RAID1);
    EXPECT_EQ(pool->type, SPACE_TYPE_POOL);
    ASSERT_NE(pool->pVg, nullptr);
    EXPECT_EQ(pool->pVg->totalSize, 2097152u);
    EXPECT_EQ(pool->pVg->isNormal, 1);
    EXPECT_STREQ(pool->pVg->szName, "vg1");
    EXPECT_EQ(pool->pVg->pPvList->nItem, 2);
    const LVM_LV_INFO *lun = pool->pVg->pLvList->pNext;
    EXPECT_STREQ(lun->szReference, "iqn.2000-01.com.example:lun<0>&1");
    EXPECT_STREQ(lun->szDmPath, "/dev/mapper/vg1-iscsi_0");
    EXPECT_EQ(lun->kind, 2u);
    EXPECT_STREQ(md2->pRaidList->pInfo->szUuid, "1a2b0001:00000002:00000007:0000000d");

    // The meta file reads back by reference, and finds by reuse identifier.
    SPACE_META *meta = nullptr;
    ASSERT_EQ(VELMSpaceMetaGet("/dev/vg1/volume_2", &meta), 0);
    EXPECT_STREQ(meta->szDesc, "family \"photos\"");
    VELMSpaceMetaFree(meta);
    meta = nullptr;
    EXPECT_EQ(VELMSpaceMetaGet("/dev/md9", &meta), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SECTION_NOT_FOUND);
    SPACE_META_FILTER byReuse{nullptr, const_cast<char *>("reuse_2"), nullptr};
    EXPECT_EQ(VELMSpaceMetaEnum(&byReuse, &meta), 1);
    EXPECT_STREQ(meta->szReference, "/dev/vg1");
    VELMSpaceMetaFree(meta);
}

TEST_F(SpaceMap, HistoryKeepsTheNewestTwentyAndLineBreaksNeverStartASection) {
    make_dir("/etc/space", 0700);
    for (int i = 0; i < 20; ++i) write_file("/etc/space/space_history_2001010" + std::to_string(i / 10) + "_00000" + std::to_string(i % 10) + ".xml", "old");
    write_file("/etc/space/space_histor", "short name");
    write_file("/etc/space/vspace_layer.conf", "other prefix");
    write_file("/tmp/space/space_meta.status", "[/dev/md2]\n\t desc=\"before\"\n");
    // A description with a line break: written with blanks, the space keeps
    // its reuse identifier and every other space its entry.
    set_block({"/dev/sda5", "/dev/sdb5"}, 1, "/volume1", "music\n[/dev/vg1]\r", "reuse_1");
    ASSERT_EQ(VELMSpaceMapFileDump(), 4);
    std::vector<std::string> names = history_files();
    ASSERT_EQ(names.size(), 22u);
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string &n) { return n.starts_with("space_history_"); }), 20);
    EXPECT_EQ(std::find(names.begin(), names.end(), "space_history_20010100_000000.xml"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "space_histor"), names.end());
    EXPECT_EQ(read_file("/tmp/space/space_meta.status"),
              "[/dev/md103]\n\t desc=\"\"\n\t reuse_space_id=\"\"\n"
              "[/dev/vg1/volume_2]\n\t desc=\"family \"photos\"\"\n\t reuse_space_id=\"\"\n"
              "[/dev/vg1]\n\t desc=\"the pool\"\n\t reuse_space_id=\"reuse_2\"\n"
              "[/dev/md2]\n\t desc=\"music [/dev/vg1] \"\n\t reuse_space_id=\"reuse_1\"\n");
    EXPECT_TRUE(syslog_contains("description of [/dev/md2] holds a line break, written with blanks"));
    EXPECT_FALSE(syslog_contains("Failed to dump space meta data"));
}

// An array that cannot be read is no missing array: it keeps its record
// from the map being replaced, and the others are brought up to date. Only
// when the map has no record of it does the dump fail, leaving its history
// and the descriptions as the last dump left them.
TEST_F(SpaceMap, ADumpThatCannotReadAnArrayKeepsItsRecordOrThePreviousFiles) {
    ASSERT_EQ(VELMSpaceMapFileDump(), 4);
    const std::string map = read_file("/tmp/space/space_mapping.xml");
    const std::string meta = read_file("/tmp/space/space_meta.status");
    inject_fault("BLKGETSIZE64", "/dev/md2", 0, EIO);
    EXPECT_EQ(VELMSpaceMapFileDump(), 4);
    EXPECT_TRUE(syslog_contains("The state of '/dev/md2' cannot be read"));
    EXPECT_EQ(read_file("/tmp/space/space_mapping.xml"), map);
    EXPECT_EQ(read_file("/tmp/space/space_meta.status"), meta);

    remove_path("/tmp/space/space_mapping.xml");
    const std::vector<std::string> history = history_files();
    EXPECT_EQ(VELMSpaceMapFileDump(), -1);
    EXPECT_FALSE(exists("/tmp/space/space_mapping.xml"));
    EXPECT_EQ(read_file("/tmp/space/space_meta.status"), meta);
    EXPECT_EQ(history_files(), history);
}

// A reference or reuse identifier with a line break is no name of ours:
// that entry alone is left out.
TEST(SpaceMetaDump, AnEntryWhoseNamesHoldALineBreakIsLeftOutAlone) {
    SPACE_META metas[3]{};
    snprintf(metas[0].szReference, sizeof metas[0].szReference, "/dev/md2\n[/dev/md3]");
    snprintf(metas[1].szReference, sizeof metas[1].szReference, "/dev/md4");
    snprintf(metas[1].szReuseSpaceId, sizeof metas[1].szReuseSpaceId, "reuse_4\r");
    snprintf(metas[2].szReference, sizeof metas[2].szReference, "/dev/md5");
    snprintf(metas[2].szDesc, sizeof metas[2].szDesc, "kept");
    snprintf(metas[2].szReuseSpaceId, sizeof metas[2].szReuseSpaceId, "reuse_5");
    metas[0].pNext = &metas[1];
    metas[1].pNext = &metas[2];
    ASSERT_EQ(VELMSpaceMetaDump2file(metas), 0);
    EXPECT_EQ(read_file("/tmp/space/space_meta.status"), "[/dev/md5]\n\t desc=\"kept\"\n\t reuse_space_id=\"reuse_5\"\n");
    EXPECT_TRUE(syslog_contains("space meta of [/dev/md2] holds a line break, left out of /tmp/space/space_meta.status"));
}

// A folder another user made at "/tmp/space" is never written into nor a
// reason to refuse: it is moved aside, left to its owner, and the map goes
// into root's own folder.
TEST_F(SpaceMap, AFolderMadeByAnotherUserIsNotWrittenInto) {
    remove_path("/tmp/space");
    make_dir("/tmp/space", 0777);
    chown("/tmp/space", 65534, 65534);
    EXPECT_GE(VELMSpaceMapFileDump(), 0);
    EXPECT_TRUE(exists("/tmp/space/space_mapping.xml"));
    struct stat st {};
    ASSERT_EQ(lstat("/tmp/space", &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    int asides = 0;
    for (const std::string &name : dir_entries("/tmp")) {
        if (!name.starts_with("space.aside.")) continue;
        ++asides;
        EXPECT_TRUE(dir_entries("/tmp/" + name).empty()) << "nothing written into it";
    }
    EXPECT_EQ(asides, 1);
}

// Root writes only into its own folder closed to others: whatever stands
// at "/tmp/space" before (another user's folder, one others may write, a
// link) is moved aside or removed and root's folder made, never written
// into or through, and never a reason to refuse.
TEST(SpaceMetaDump, WritesOnlyIntoAFolderOfThisUserClosedToOthers) {
    SPACE_META meta{};
    snprintf(meta.szReference, sizeof meta.szReference, "/volume1");
    snprintf(meta.szDesc, sizeof meta.szDesc, "music");
    snprintf(meta.szReuseSpaceId, sizeof meta.szReuseSpaceId, "reuse_1");
    make_dir("/tmp/elsewhere", 0755);
    const struct {
        const char *what;
        mode_t mode;
        uid_t owner;
        bool link;
        bool moved_aside;
    } cases[] = {
        {"another user's folder", 0755, 65534, false, true},
        {"a folder others may write", 0777, 0, false, true},
        {"a link to a folder", 0755, 0, true, false},
        {"root's own folder", 0755, 0, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        remove_path("/tmp/space");
        remove_path("/tmp/elsewhere/space_meta.status");
        if (c.link) {
            ASSERT_EQ(symlink("/tmp/elsewhere", "/tmp/space"), 0);
        } else {
            make_dir("/tmp/space", c.mode);
            ASSERT_EQ(chown("/tmp/space", c.owner, c.owner), 0);
            ASSERT_EQ(chmod("/tmp/space", c.mode), 0);
        }
        EXPECT_EQ(VELMSpaceMetaDump2file(&meta), 0);
        EXPECT_EQ(read_file("/tmp/space/space_meta.status"),
                  "[/volume1]\n\t desc=\"music\"\n\t reuse_space_id=\"reuse_1\"\n");
        struct stat st {};
        ASSERT_EQ(lstat("/tmp/space", &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        EXPECT_FALSE(exists("/tmp/elsewhere/space_meta.status"));
        int asides = 0;
        for (const std::string &name : dir_entries("/tmp")) {
            if (!name.starts_with("space.aside.")) continue;
            ++asides;
            EXPECT_TRUE(dir_entries("/tmp/" + name).empty()) << "nothing written into it";
            remove_path("/tmp/" + name);
        }
        EXPECT_EQ(asides, c.moved_aside ? 1 : 0);
    }
}

// A cache reference that is not "@ssd_cache:<id>" (another separator, or an
// identifier that itself begins with "@ssd_cache") is kept whole, as the
// writer writes such a path back as it stands: what is read is what is
// written again.
TEST(SpaceMapParse, CacheReferencesReadAsTheyAreWritten) {
    write_file("/tmp/map.xml", map_text({space_xml("/dev/md5", "@ssd_cache.id-2", ""),
                                         space_xml("/dev/md6", "@ssd_cache:@ssd_cache-3", ""),
                                         space_xml("/dev/md7", "@ssd_cache:id-4", "")}));
    SPACE_INFO *raw = nullptr;
    ASSERT_EQ(VELMSpaceMapFileParse("/tmp/map.xml", &raw), 3);
    List list(raw);
    const char *paths[] = {"@ssd_cache.id-2", "@ssd_cache:@ssd_cache-3", "id-4"};
    int i = 0;
    for (const SPACE_INFO *s = raw; s; s = s->pNext, ++i) {
        EXPECT_EQ(s->type, SPACE_TYPE_SSD_CACHE);
        EXPECT_STREQ(s->szPath, paths[i]);
    }
}

TEST(SpaceMapParse, OddMapsStillParse) {
    struct Case {
        const char *what;
        std::string text;
        int count;
    } cases[] = {
        {"another root", "<?xml version=\"1.0\"?>\n<volumes></volumes>\n", 0},
        {"cache identifiers",
         map_text({space_xml("/dev/md5", "@ssd_cache", ""), space_xml("/dev/md6", "@ssd_cachex", ""),
                   space_xml("/dev/md7", "@ssd_cache:", ""), space_xml("/dev/md8", "@ssd_cache:id-1", "")}),
         4},
        {"bad raid and group attributes",
         map_text({space_xml("/dev/md2", "/volume1", "<raid path=\"/dev/md2\" size=\"1\"></raid>"),
                   space_xml("/dev/vg1", "@storage_pool", "<lvm path=\"/dev\" uuid=\"u\"></lvm>"),
                   space_xml("/dev/vg2", "@storage_pool", "<lvm path=\"vg2\"></lvm>")}),
         3},
        // Attributes that came loose into the element's text: no path, no group.
        {"group without a path",
         map_text({space_xml("/dev/vg3", "@storage_pool",
                             "<lvm >path=\"/dev/vg3\" uuid=\"u3\"><raids>" + raid_xml("/dev/md3") + "</raids></lvm>")}),
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_file("/tmp/map.xml", c.text);
        SPACE_INFO *raw = nullptr;
        EXPECT_EQ(VELMSpaceMapFileParse("/tmp/map.xml", &raw), c.count);
        List list(raw);
        if (c.count == 4) {
            const char *paths[] = {"", "", "", "id-1"};
            int i = 0;
            for (const SPACE_INFO *s = raw; s; s = s->pNext, ++i) {
                EXPECT_EQ(s->type, SPACE_TYPE_SSD_CACHE);
                EXPECT_STREQ(s->szPath, paths[i]);
            }
        }
        if (c.count == 1) {
            EXPECT_EQ(raw->pVg, nullptr);
            EXPECT_EQ(raw->pRaidList, nullptr);
        }
        if (c.count == 3) {
            EXPECT_EQ(raw->pRaidList, nullptr);
            EXPECT_STREQ(raw->pNext->pVg->szName, "");
            EXPECT_EQ(raw->pNext->pNext->pVg, nullptr);
        }
    }
    EXPECT_TRUE(syslog_contains("Unknown attr: 'size'"));
    // Escapes come undone exactly, a literal "&#38;" included.
    write_file("/tmp/map.xml", map_text({space_xml("/dev/md2", "iqn.a&amp;#38;b&quot;&lt;&amp;", raid_xml("/dev/md2"))}));
    SPACE_INFO *lun = nullptr;
    ASSERT_EQ(VELMSpaceMapFileParse("/tmp/map.xml", &lun), 1);
    EXPECT_STREQ(lun->szPath, "iqn.a&#38;b\"<&");
    VELMSpaceInfoFree(lun);
    EXPECT_TRUE(syslog_contains("Bad vg path: vg2"));
    SPACE_INFO *raw = nullptr;
    EXPECT_EQ(VELMSpaceMapFileParse("/tmp/none.xml", &raw), 0);
    EXPECT_EQ(VELMSpaceMapFileParse("/tmp/map.txt", &raw), -1);
}

namespace {

// Outside text with blanks other than the space, and a value cut to its
// field in the middle of a character: the map written from such spaces
// still reads back, with the same text (the cut character left out).
TEST(SpaceMapDocument, OutsideTextReadsBackAsWritten) {
    std::string accents;
    for (int i = 0; i < 40; ++i) accents += "\u00e9";
    write_file("/tmp/map.xml", map_text({space_xml("/dev/md2", "iqn.a&#10;b&#9;c&#13;", raid_xml("/dev/md2", accents))}));
    SPACE_INFO *raw = nullptr;
    ASSERT_EQ(VELMSpaceMapFileParse("/tmp/map.xml", &raw), 1);
    List first(raw);
    ASSERT_STREQ(raw->szPath, "iqn.a\nb\tc\r");
    // A byte that is no UTF-8 (a disk's own text) is written as '?'.
    std::strcpy(raw->szDevice, "/dev/md2\xff");

    write_file("/tmp/map.xml", velm::storage::space::map_document(raw, false));
    SPACE_INFO *again = nullptr;
    ASSERT_EQ(VELMSpaceMapFileParse("/tmp/map.xml", &again), 1);
    List second(again);
    EXPECT_STREQ(again->szPath, "iqn.a\nb\tc\r");
    EXPECT_STREQ(again->szDevice, "/dev/md2?");
    EXPECT_EQ(std::string(raw->pRaidList->pInfo->szUuid), accents.substr(0, 62));
    EXPECT_EQ(std::string(again->pRaidList->pInfo->szUuid), accents.substr(0, 62));
}

}  // namespace
