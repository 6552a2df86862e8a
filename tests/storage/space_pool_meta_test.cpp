/*
 * Exercises a pool's key/value store, kept as fixed slots behind a short header, and the naming
 * and deletion of logical volumes that rely on its records. A test writes the raw bytes, opens the
 * store to get a handle and a table of operations, works through that table, and then checks the
 * bytes or an enumeration. Opening checks magic and version before any operation can be used. The
 * deletion tests replace the system tools with fakes, so that failures can be staged and the
 * commands run can be compared.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "space_support.h"
#include "velm/core/error.h"
#include "velm/core/strhash.h"
#include "velm/storage/space_block.h"

using namespace velm::test;
using namespace velm::test::space;

namespace {

// The raw reads in this file spell out the same group in their paths, so changing it here means
// changing them too.
constexpr char kVg[] = "/dev/vg1";

// Ties an open store to a scope: it is closed at the end of the block even when an expectation
// failed in between. Adding and setting need the read-write default.
struct Store {
    POOL_META_HANDLE handle{};
    POOL_META_OPERATOR op{};
    // EXPECT rather than ASSERT, because the ASSERT macros return from the function, which a
    // constructor does not permit.
    explicit Store(int flags = O_RDWR) { EXPECT_EQ(VELMSpacePoolMetaOpen(kVg, flags, &handle, &op), 0); }
    ~Store() { VELMSpacePoolMetaClose(&handle); }
};

// Opens the store by path, independently of any handle. The map is sorted, so comparisons do not
// depend on slot order.
std::map<std::string, std::string> enum_all() { return pool_store(kVg); }

// Reads the key straight from the bytes: 72 bytes of header, then 2048 per slot, key first and
// value 1024 bytes later. Slot 1 thus begins at 2120. The text is cut at its first zero byte, so a
// never-written slot gives an empty key.
std::string slot_key(int i) {
    std::string key = read_at("/dev/vg1/velm_vg_reserved_area", 72 + 2048 * i, 1024);
    return key.substr(0, key.find('\0'));
}

}  // namespace

TEST(PoolMetaStore, FreedSlotIsReusedAndKeysStayUnique) {
    // The count covers live records, not slots: 2 for a and b, with the deleted slot lying between
    // them.
    write_pool_store(kVg, pool_store_bytes(2, {{"a", "1"}, {"@deleted", "x"}, {"b", "2"}}));
    char buf[64] = {};
    {
        // Each step opens its own store, so it works from what the previous one left in the file
        // and not from state held in a handle.
        Store s;
        // Look-ups return 1 when found and 0 when absent, whereas add returns 0 on success.
        EXPECT_EQ(s.op.get(&s.handle, "b", buf, sizeof buf), 1);
        EXPECT_STREQ(buf, "2");
    }
    {
        Store s;
        EXPECT_EQ(s.op.add(&s.handle, "c", "3"), 0);
    }
    EXPECT_EQ(slot_key(1), "c");
    {
        Store s;
        VLIBCErrSetCode(0);
        EXPECT_EQ(s.op.add(&s.handle, "b", "9"), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_POOL_META);
    }
    // The header is rewritten exactly: magic, version 1, count 3.
    std::string header;
    put_text(header, 0, 64, "KORVALEN_POOL_META_SUPER_BLOCK");
    put_u32(header, 64, 1, false);
    // Stored big-endian. The count went from 2 to 3 with c, and the refused second b did not raise
    // it.
    put_u32(header, 68, 3, false);
    EXPECT_EQ(read_at("/dev/vg1/velm_vg_reserved_area", 0, 72), header);
    EXPECT_EQ(enum_all(), (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}, {"c", "3"}}));

    {
        Store s;
        EXPECT_EQ(s.op.getKeyByValue(&s.handle, "3", buf, sizeof buf), 1);
        EXPECT_STREQ(buf, "c");
        EXPECT_EQ(s.op.get(&s.handle, "zz", buf, sizeof buf), 0);
    }
    {
        Store s;
        EXPECT_EQ(s.op.set(&s.handle, "a", "one"), 1);
    }
    {
        Store s;
        // Setting an absent key reports 0 and does not create it: the store is empty once a, b and
        // c are deleted below.
        EXPECT_EQ(s.op.set(&s.handle, "zz", "v"), 0);
    }
    // Delete everything: the count reaches 0 and enum is empty.
    for (const char *key : {"a", "b", "c"}) EXPECT_EQ(VELMSpacePoolMetaDelete(kVg, key), 0) << key;
    // Deletion leaves a marker key in the slot instead of zeros.
    EXPECT_EQ(slot_key(0), "@deleted");
    EXPECT_EQ(read_at("/dev/vg1/velm_vg_reserved_area", 68, 4), std::string(4, '\0'));
    EXPECT_TRUE(enum_all().empty());
    // An absent key is no error for the wrapper.
    EXPECT_EQ(VELMSpacePoolMetaDelete(kVg, "a"), 0);
}

TEST(PoolMetaStore, NeverWrittenSlotsAreFreeAndOversizedTextsRefused) {
    // A stale count of 3 over {a, never written, b}: the empty slot is not a
    // live record, and a new key takes it.
    write_pool_store(kVg, pool_store_bytes(3, {{"a", "1"}, {"", ""}, {"b", "2"}, {"c", "3"}}));
    // c lies in the fourth slot, so a reader that stopped after as many slots as the count says
    // would lose it.
    EXPECT_EQ(enum_all(), (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
    {
        Store s;
        EXPECT_EQ(s.op.add(&s.handle, "d", "4"), 0);
    }
    EXPECT_EQ(slot_key(1), "d");

    // These 1024 characters fill a whole field and leave no room for the closing zero byte.
    const std::string big(1024, 'k');
    Store s;
    VLIBCErrSetCode(0);
    EXPECT_EQ(s.op.add(&s.handle, big.c_str(), "v"), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    EXPECT_EQ(s.op.add(&s.handle, "e", big.c_str()), -1);
    // The key exists, so the refusal is due to the value; an absent key would have given 0.
    EXPECT_EQ(s.op.set(&s.handle, "a", big.c_str()), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(PoolMetaStore, OpenRefusesOtherVersionsAndMagics) {
    POOL_META_HANDLE h{};
    POOL_META_OPERATOR op{};
    write_pool_store(kVg, pool_store_bytes(0, {}, 2));
    EXPECT_EQ(VELMSpacePoolMetaOpen(kVg, O_RDONLY, &h, &op), -1);
    // The handle started zeroed, and 0 is a valid descriptor, so a failed open has to mark it -1.
    EXPECT_EQ(h.fd, -1);
    EXPECT_TRUE(syslog_contains("failed to init pool meta operators, version: 2"));

    std::string bytes = pool_store_bytes(0, {});
    bytes[0] = 'X';
    write_pool_store(kVg, bytes);
    EXPECT_EQ(VELMSpacePoolMetaOpen(kVg, O_RDONLY, &h, &op), -1);
    EXPECT_TRUE(syslog_contains("bad magic number: XORVALEN_POOL_META_SUPER_BLOCK"));

    EXPECT_EQ(VELMSpacePoolMetaOpen("/dev/vg9", O_RDONLY, &h, &op), -1);
    VLIBCErrSetCode(0);
    EXPECT_EQ(VELMSpacePoolMetaOpen(nullptr, O_RDONLY, &h, &op), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(PoolLvName, NamesTellWhatTheVolumeServes) {
    write_pool_store(kVg, pool_store_bytes(1, {{"iscsi_0", "iqn.2000-01.com.example:t0"}}));
    VELM_BLOCK block{};
    block.type = 1;
    strcpy(block.szReference, "/volume4");
    // The path comes from a different place for each name: the block's reference for lv, the
    // number in the name for volume_3, the store for iscsi_0. The reserved area is recognised as
    // serving nothing, while an unknown name is an error.
    struct Case {
        const char *name;
        int rc, type;
        const char *path;
    } cases[] = {
        {"lv", 0, 1, "/volume4"},
        {"volume_3", 0, 1, "/volume3"},
        {"iscsi_0", 0, 2, "iqn.2000-01.com.example:t0"},
        {"iscsi_7", 0, 2, ""},  // no stored target: an empty path
        {"velm_vg_reserved_area", 0, 0, ""},
        {"swap", -1, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LVM_LV_INFO lv{};
        strcpy(lv.szName, c.name);
        POOL_LV_CONTEXT ctx{&block, &lv, kVg};
        char buf[257] = {};
        int type = 0;
        EXPECT_EQ(VELMSpacePoolLvNameParse(&ctx, buf, sizeof buf, &type), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(type, c.type);
            EXPECT_STREQ(buf, c.path);
        }
    }
    EXPECT_TRUE(syslog_contains("Unknown lv name 'swap'"));
}

TEST(PoolLvDelete, FailedLvremoveFallsBackToForcedRemovalAndDropsTheRecord) {
    raid::write_defaults();
    write_pool_store(kVg, pool_store_bytes(2, {{"volume_2", "media"}, {"iscsi_0", "iqn.t"}}));
    write_file("/dev/vg1/volume_2", "");
    // The failing exit status is what sends the deletion down the forced path; the overall result
    // is still 0.
    auto lvremove = install_fake("/sbin/lvremove", "exit 5");
    auto dmsetup = install_fake("/sbin/dmsetup", "echo removing; exit 0");
    EXPECT_EQ(VELMSpacePoolLvDelete(kVg, "/dev/vg1/volume_2"), 0);
    EXPECT_EQ(raid::runs(lvremove), (std::vector<std::vector<std::string>>{{"-f", "/dev/vg1/volume_2"}}));
    // The mapper name joins group and volume with a dash: vg1 and volume_2 give vg1-volume_2.
    EXPECT_EQ(raid::runs(dmsetup), (std::vector<std::vector<std::string>>{{"remove", "/dev/mapper/vg1-volume_2"}}));
    EXPECT_FALSE(exists("/dev/vg1/volume_2"));
    EXPECT_EQ(read_file("/var/log/dmsetup_remove_log"), "removing\n");
    EXPECT_TRUE(syslog_contains("forced removal of lv 'volume_2': rm -rf /dev/vg1/volume_2 done, "
                                "dmsetup remove /dev/mapper/vg1-volume_2 done"));
    EXPECT_EQ(enum_all(), (std::map<std::string, std::string>{{"iscsi_0", "iqn.t"}}));
}

TEST(PoolLvDelete, ForcedRemovalAcceptsOnlyAGroupAndAVolumeName) {
    auto dmsetup = install_fake("/sbin/dmsetup");
    write_file("/etc/keep", "x");
    // Each pair breaks one rule: the group must be directly under /dev with a number after vg, and
    // the volume must be a single path component that cannot be read as an option. Joined as they
    // stand, the first pair would reach /etc/keep and the third /etc.
    const char *bad[][2] = {{"/dev/../etc", "keep"}, {"/dev", "etc"}, {"/dev/vg1", "../../etc"},
                            {"/dev/vg1", "a/b"},     {"/dev/vg1", "-rf"}, {"/dev/vgx", "lv"}, {"/devx/vg1", "lv"}};
    for (const auto &b : bad) {
        SCOPED_TRACE(std::string(b[0]) + " " + b[1]);
        VELMSpacePoolLvForceRemove(b[0], b[1]);
    }
    EXPECT_TRUE(exists("/etc/keep"));
    // The refusal comes before either half of the removal, so the mapper tool is not run.
    EXPECT_TRUE(dmsetup.calls().empty());
}
