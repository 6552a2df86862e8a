/*
 * Exercises the database wrapper from opening through records, cursors and time stamps to lists
 * stored as records. Most tests open a database through open_db, fill it with set and look at it
 * through get or walk, which turn the library's buffers into strings. Keys are compared by length,
 * so a key that includes its NUL differs from one that does not, and the tests spell the length
 * out where it matters. Buffers that the library hands out go back through VLIBCBdbDataFree.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/owners.h"
#include "sandbox.h"
#include "stderr_capture.h"
#include "velm/core/bdb.h"
#include "velm/core/error.h"
#include "velm/core/strlist.h"

using velm::test::exists;
using velm::test::make_dir;
using velm::test::read_file;
using velm::test::write_file;

namespace {

using Db = velm::BdbOwner;

// The directory has to exist before the open, because O_CREAT makes just the file. The function
// returns a value and so cannot use ASSERT: a failed open is recorded, and the caller goes on with
// a null handle.
Db open_db(const char *path, int type = 0) {
    make_dir("/var/db");
    Db db(VLIBCBdbOpen(path, O_RDWR | O_CREAT, type));
    EXPECT_NE(db, nullptr) << std::hex << VLIBCErrGet();
    return db;
}

// Stores exactly size() bytes, without a NUL unless the string holds one. A failed ASSERT leaves
// only this helper; the test that called it continues.
void set(VLIBC_BDB *db, const std::string &key, const std::string &value) {
    ASSERT_EQ(VLIBCBdbSet(db, key.data(), static_cast<int>(key.size()), value.data(), static_cast<int>(value.size())), 0);
}

// Get as a string; nullopt-like "<err>" with the code on failure.
std::string get(VLIBC_BDB *db, const std::string &key) {
    // Starting from null and 0 leaves the allocation to the library. The bytes are copied into the
    // string before the buffer is released.
    void *data = nullptr;
    size_t size = 0;
    if (VLIBCBdbGet(db, key.data(), static_cast<int>(key.size()), &data, &size) != 0) {
        return "<err>";
    }
    std::string value(static_cast<char *>(data), size);
    VLIBCBdbDataFree(data);
    return value;
}

// Every record in the cursor's direction from `type`, as "key=value".
std::vector<std::string> walk(VLIBC_BDB *db, int type, int next, int skip) {
    std::vector<std::string> records;
    // One pair of buffers serves the whole walk: each call may replace them, and they are released
    // once, after the loop.
    void *key = nullptr, *value = nullptr;
    size_t cbKey = 0, cbValue = 0;
    EXPECT_EQ(VLIBCBdbCursorSetType(db, type), 0);
    while (VLIBCBdbCursorGet(db, skip, &key, &cbKey, &value, &cbValue) == 0) {
        records.push_back(std::string(static_cast<char *>(key), cbKey) + "=" +
                          std::string(static_cast<char *>(value), cbValue));
        // The first type only picks where the walk starts; from the second record on, `next` gives
        // the direction.
        VLIBCBdbCursorSetType(db, next);
    }
    // Any failure ends the loop, so the code has to tell the regular end from an error. It is read
    // before the releases that follow.
    EXPECT_EQ(VLIBCErrGet(), VELMERR_DB_END);
    VLIBCBdbDataFree(key);
    VLIBCBdbDataFree(value);
    return records;
}

// Includes the NUL, so a value built from it survives only if it is handled by length and not as C
// text.
std::string every_byte_value() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        bytes.push_back(static_cast<char>(i));
    }
    return bytes;
}

}  // namespace

TEST(Bdb, ValuesReadBackIdenticalButAreStoredScrambled) {
    const std::string marker = "a plain marker text that must not be in the file";
    const std::string value = every_byte_value() + marker;
    {
        // The inner scope ends this handle before the raw file is searched and opened again.
        // Reading the value once here and once through a new read-only handle shows that it comes
        // from the file and not just from memory.
        Db db = open_db("/var/db/t.db");
        set(db.get(), std::string("ALICE", 6), value);
        EXPECT_EQ(get(db.get(), std::string("ALICE", 6)), value);
    }
    EXPECT_EQ(read_file("/var/db/t.db").find(marker), std::string::npos);
    Db again(VLIBCBdbOpen("/var/db/t.db", O_RDONLY, 0));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(get(again.get(), std::string("ALICE", 6)), value);
}

TEST(Bdb, BookkeepingKeysHoldOneRecordEvenWithDuplicates) {
    Db db = open_db("/var/db/dup.db", VLIBC_BDB_TYPE_DUP);
    set(db.get(), "#MARK", "1");
    set(db.get(), "#MARK", "2");
    set(db.get(), "user", "a");
    set(db.get(), "user", "b");
    // The second value of "#MARK" replaces the first, while "user" collects both. '#' sorts before
    // the letters, so the bookkeeping record comes first in a walk that does not skip it.
    EXPECT_EQ(walk(db.get(), VLIBC_BDB_CURSOR_FIRST, VLIBC_BDB_CURSOR_NEXT, 0),
              (std::vector<std::string>{"#MARK=2", "user=a", "user=b"}));
}

TEST(Bdb, WalksSkipBookkeepingRecordsInBothDirections) {
    Db db = open_db("/var/db/w.db");
    set(db.get(), "b", "2");
    set(db.get(), "a", "1");
    ASSERT_EQ(VLIBCBdbConfSyncTimeSet(db.get(), 7), 0);
    set(db.get(), "c", "3");
    // Records come back in key order, not in the order of the sets. The time stamp set in between
    // is a bookkeeping record: left out here, and the fourth record when skip is 0.
    EXPECT_EQ(walk(db.get(), VLIBC_BDB_CURSOR_FIRST, VLIBC_BDB_CURSOR_NEXT, 1),
              (std::vector<std::string>{"a=1", "b=2", "c=3"}));
    EXPECT_EQ(walk(db.get(), VLIBC_BDB_CURSOR_LAST, VLIBC_BDB_CURSOR_PREV, 1),
              (std::vector<std::string>{"c=3", "b=2", "a=1"}));
    EXPECT_EQ(walk(db.get(), VLIBC_BDB_CURSOR_FIRST, VLIBC_BDB_CURSOR_NEXT, 0).size(), 4u);
}

TEST(Bdb, CursorAtAKeyStartsThere) {
    Db db = open_db("/var/db/at.db");
    for (const char *k : {"a", "b", "d"}) {
        set(db.get(), k, k);
    }
    ASSERT_EQ(VLIBCBdbCursorSetType(db.get(), VLIBC_BDB_CURSOR_AT), 0);
    // The key buffer carries the wanted key in and the found key out, and is then released by the
    // library, so it is heap memory and not a literal. "c" is absent, and the cursor settles on
    // the next key, "d".
    void *key = malloc(1);
    memcpy(key, "c", 1);
    size_t cbKey = 1;
    void *value = nullptr;
    size_t cbValue = 0;
    ASSERT_EQ(VLIBCBdbCursorGet(db.get(), 1, &key, &cbKey, &value, &cbValue), 0);
    EXPECT_EQ(std::string(static_cast<char *>(key), cbKey), "d");
    VLIBCBdbDataFree(key);
    VLIBCBdbDataFree(value);
    EXPECT_EQ(VLIBCBdbCursorSetType(db.get(), 6), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(Bdb, GetGrowsTheCallersBuffer) {
    Db db = open_db("/var/db/g.db");
    const std::string value(100, 'v');
    set(db.get(), "k", value);
    // The two bytes are far too few for 100, so the call has to enlarge the block. It may move,
    // which is why the pointer is passed by address and only the updated one is used and released.
    void *data = malloc(2);
    size_t size = 2;
    ASSERT_EQ(VLIBCBdbGet(db.get(), "k", 1, &data, &size), 0);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(std::string(static_cast<char *>(data), size), value);
    VLIBCBdbDataFree(data);
}

TEST(Bdb, MissingKeysAndRecords) {
    Db db = open_db("/var/db/m.db");
    EXPECT_EQ(get(db.get(), "nobody"), "<err>");
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NOT_FOUND);
    EXPECT_EQ(VLIBCBdbDelete(db.get(), "nobody", 6), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NOT_FOUND);
    set(db.get(), "k", "v");
    EXPECT_EQ(VLIBCBdbDelete(db.get(), "k", 1), 0);
    EXPECT_EQ(get(db.get(), "k"), "<err>");
    // A value of length zero is refused as a bad parameter; it does not create an empty record.
    EXPECT_EQ(VLIBCBdbSet(db.get(), "k", 1, "v", 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    EXPECT_EQ(VLIBCBdbClose(nullptr), -1);
}

TEST(BdbOpen, Failures) {
    make_dir("/var/db");
    VLIBCErrSetCode(0);
    // Without O_CREAT an absent file is an error of its own, distinct from the empty path below,
    // which is refused even with O_CREAT.
    EXPECT_EQ(VLIBCBdbOpen("/var/db/none.db", O_RDWR, 0), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NOT_EXIST);
    EXPECT_EQ(VLIBCBdbOpen("", O_RDWR | O_CREAT, 0), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);

}

// A file the database library cannot read is moved out of its owner's way
// (so that the owner makes a new one) but kept: an earlier damaged copy is
// never overwritten.
TEST(BdbOpen, ADamagedFileIsMovedAsideAndKept) {
    make_dir("/var/db");
    // Different fillings tell the two copies apart: the first pass has to end up in .damaged.1 and
    // the second in .damaged.2, with the first still intact.
    for (const char *fill : {"x", "y"}) {
        SCOPED_TRACE(fill);
        write_file("/var/db/bad.db", std::string(8192, fill[0]));
        VLIBCErrSetCode(0);
        // The library reports a damaged file on stderr itself: expected here,
        // kept out of the suite's output.
        velm::test::stderr_of([] { EXPECT_EQ(VLIBCBdbOpen("/var/db/bad.db", O_RDWR, 0), nullptr); });
        EXPECT_EQ(VLIBCErrGet(), VELMERR_DB_CORRUPT);
        EXPECT_FALSE(exists("/var/db/bad.db"));
    }
    EXPECT_EQ(read_file("/var/db/bad.db.damaged.1"), std::string(8192, 'x'));
    EXPECT_EQ(read_file("/var/db/bad.db.damaged.2"), std::string(8192, 'y'));
    EXPECT_TRUE(velm::test::syslog_contains("[/var/db/bad.db] format error, moved aside to /var/db/bad.db.damaged.2."));
    // The owner's next open makes a new database.
    Db db = open_db("/var/db/bad.db");
    EXPECT_NE(db.get(), nullptr);
}

TEST(BdbOpen, WriteOnlyAccessIsRefusedWithoutTouchingTheFile) {
    { Db db = open_db("/var/db/keep.db"); set(db.get(), "k", "v"); }
    // The handle needs read access as well. O_WRONLY counts as a bad parameter, not as damage, so
    // the file keeps its name.
    EXPECT_EQ(VLIBCBdbOpen("/var/db/keep.db", O_WRONLY, 0), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    EXPECT_TRUE(exists("/var/db/keep.db"));
}

TEST(BdbOpen, FilesUseFixedPagesAndTheCreationMode) {
    // The mode of a new file depends on the process mask, so it is fixed before the database is
    // created.
    umask(022);
    { Db db = open_db("/var/db/p.db"); for (int i = 0; i < 50; ++i) set(db.get(), "key" + std::to_string(i), std::string(60, 'v')); }
    struct stat st {};
    ASSERT_EQ(stat("/var/db/p.db", &st), 0);
    EXPECT_EQ(st.st_size % 4096, 0);
    EXPECT_GE(st.st_size, 8192);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(BdbSyncTime, ConfigurationStamp) {
    Db db = open_db("/var/db/s.db");
    // Three answers: -1 when no stamp is stored, 0 when the stored stamp equals the given one, 1
    // when it differs, as with 100 against 101.
    EXPECT_EQ(VLIBCBdbIsNeedToRebuild(db.get(), 100), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NOT_FOUND);
    ASSERT_EQ(VLIBCBdbConfSyncTimeSet(db.get(), 100), 0);
    EXPECT_EQ(VLIBCBdbIsNeedToRebuild(db.get(), 100), 0);
    EXPECT_EQ(VLIBCBdbIsNeedToRebuild(db.get(), 101), 1);
    void *stamp = nullptr;
    ASSERT_EQ(VLIBCBdbConfSyncTimeGet(db.get(), &stamp), 0);
    int32_t value = 0;
    // The stamp is four bytes in the machine's own order behind an untyped pointer, hence the copy
    // into an int32_t.
    memcpy(&value, stamp, sizeof(value));
    EXPECT_EQ(value, 100);
    VLIBCBdbDataFree(stamp);
    // Stored under the key without its NUL.
    EXPECT_NE(get(db.get(), "#VELM@SYNC@TIME"), "<err>");
}

TEST(BdbSyncTime, SourceFileStamp) {
    Db db = open_db("/var/db/f.db");
    write_file("/etc/ldap_user", "x\n");
    struct stat st {};
    ASSERT_EQ(stat("/etc/ldap_user", &st), 0);
    ASSERT_EQ(VLIBCBdbFileSyncTimeSet(db.get(), "/etc/ldap_user"), 0);
    // 16 characters of prefix, 14 of path and the NUL make 31. Unlike the configuration stamp,
    // this key is stored with its NUL.
    const std::string stored = get(db.get(), std::string("#VELM@SYNC@TIME@/etc/ldap_user", 31));
    ASSERT_EQ(stored.size(), 4u);
    int32_t mtime = 0;
    memcpy(&mtime, stored.data(), sizeof(mtime));
    EXPECT_EQ(mtime, static_cast<int32_t>(st.st_mtime));

    // 16 + 239 + 1 fill 256 bytes. The file does not exist, so the error from stat shows that the
    // length check was passed; one character more fails on the length instead.
    const std::string longest = "/" + std::string(238, 'a');  // 239 characters: the key just fits
    EXPECT_EQ(VLIBCBdbFileSyncTimeSet(db.get(), longest.c_str()), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_STAT);
    EXPECT_EQ(VLIBCBdbFileSyncTimeSet(db.get(), (longest + "a").c_str()), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BUFFER_SMALL);
    EXPECT_EQ(VLIBCBdbFileSyncTimeSet(db.get(), nullptr), -1);
    EXPECT_TRUE(velm::test::syslog_contains("Invaild Argument (NULL != szFileName)=[0]"));
}

TEST(BdbDbt, EncodeRefusesAShortOutput) {
    DBT dbt{};
    ASSERT_EQ(VLIBCBdbDbtSet(&dbt, "abcd", 4), 0);
    // One byte short of the four in the DBT.
    unsigned char out[3];
    size_t size = sizeof(out);
    EXPECT_EQ(VLIBCBdbDbtEncode(&dbt, out, &size), -1);
    EXPECT_TRUE(velm::test::syslog_contains("iLen is not enough!!"));
    EXPECT_EQ(VLIBCBdbDbtSet(nullptr, "a", 1), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(ListDb, StoresTheListInItsBigEndianFormUnderTheUpperCasedKey) {
    VLIBCSzList *list = VLIBCSzListAlloc(512);
    ASSERT_NE(list, nullptr);
    ASSERT_GE(VLIBCSzListPush(&list, "one"), 0);
    ASSERT_GE(VLIBCSzListPush(&list, "two"), 0);
    Db db = open_db("/var/db/l.db");
    // The last argument decides on the '#' in front, which VLIBCListDBSetPrefixed adds by itself.
    // In each of the three forms the key is upper-cased and stored with its NUL, so "Admins"
    // becomes the 8 bytes of "#ADMINS".
    ASSERT_EQ(VLIBCListDBSet1(db.get(), "Admins", list, 1), 0);
    ASSERT_EQ(VLIBCListDBSetPrefixed(db.get(), "users", list), 0);
    ASSERT_EQ(VLIBCListDBSet1(db.get(), "plain", list, 0), 0);
    EXPECT_NE(get(db.get(), std::string("#USERS", 7)), "<err>");
    EXPECT_NE(get(db.get(), std::string("PLAIN", 6)), "<err>");
    const std::string stored = get(db.get(), std::string("#ADMINS", 8));
    ASSERT_EQ(stored.size(), 512u);
    // Copies the four bytes at an offset and converts them from network order, so the checks below
    // hold on any host.
    auto word = [&](size_t offset) {
        uint32_t v;
        memcpy(&v, stored.data() + offset, 4);
        return ntohl(v);
    };
    EXPECT_EQ(word(0), 512u);
    EXPECT_EQ(word(4), 2u);
    // 472 bytes remain of the 512: 24 go to the leading words, 8 to the two offsets at 24 and 28,
    // and 8 to "one" and "two" with their NULs. The offsets count from the start of the record,
    // and the word at 16 holds the lower one.
    EXPECT_EQ(word(8), 512u - 24 - 8 - 8);
    EXPECT_EQ(word(12), 0u);
    EXPECT_EQ(word(20), 511u);
    EXPECT_STREQ(stored.data() + word(24), "one");
    EXPECT_STREQ(stored.data() + word(28), "two");
    EXPECT_EQ(word(16), std::min(word(24), word(28)));
    VLIBCSzListFree(list);
}

TEST(ListDb, BadArgumentsAreRecordedWithoutALogLine) {
    VLIBCSzList *list = VLIBCSzListAlloc(512);
    ASSERT_NE(list, nullptr);
    Db db = open_db("/var/db/q.db");
    struct Case {
        VLIBC_BDB *db;
        const char *key;
        const VLIBCSzList *list;
    };
    // Each case has exactly one null argument, so every check is reached by itself.
    for (const Case &c : {Case{nullptr, "k", list}, Case{db.get(), nullptr, list}, Case{db.get(), "k", nullptr}}) {
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCListDBSet1(c.db, c.key, c.list, 0), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    }
    VLIBCErrSetCode(0);
    // 1024 does not match the 512 bytes the list was allocated with, and packing is refused.
    EXPECT_EQ(VLIBCListDBPack(list, 1024), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    EXPECT_FALSE(velm::test::syslog_contains("Invaild Argument"));
    VLIBCSzListFree(list);
}
