/*
 * Follows a share record from its name and configuration section to its packed value, the database
 * and the listings. Allocation fixes the packed length, packing writes thirteen NUL-terminated
 * texts, and unpacking must give back an equal share. The database tests go through the library
 * for ordinary records and write straight to the underlying table for damaged ones, which lookups
 * refuse and listings skip. The last test parses volume paths, whose kinds decide where a share is
 * located.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sandbox.h"
#include "share_test_util.h"
#include "velm/accounts/share.h"
#include "velm/core/bdb.h"
#include "velm/core/error.h"
#include "velm/core/strlist.h"
#include "velm/storage/volume.h"

using namespace velm::test::shares;
using velm::test::write_file;

namespace {

// Splits a packed value into its texts. An empty text still takes up its NUL and counts as an
// item. The value has to end in a NUL within size, or the last read would run past it.
std::vector<std::string> texts_of(const char *value, size_t size) {
    std::vector<std::string> out;
    for (size_t pos = 0; pos < size;) {
        out.emplace_back(value + pos);
        pos += out.back().size() + 1;
    }
    return out;
}

std::vector<std::string> list_items(VLIBCSzList *list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->nItem; ++i) out.emplace_back(VLIBCSzListGet(list, i));
    return out;
}

TEST(ShareNames, LegalAndValidNames) {
    // 16 one-byte and 16 two-byte characters make 32 characters in 48 bytes. The name is accepted
    // and one more letter is not, so the limit of 32 counts characters, not bytes.
    const std::string accented32 = std::string(16, 'a') + [] {
        std::string s;
        for (int i = 0; i < 16; ++i) s += "\xC3\xA9";  // é
        return s;
    }();
    // legal is about the form of a name: length, characters, and blanks or a dash at the edges.
    // valid also refuses reserved names, in any case, so HOME and "." are legal but not valid,
    // while homes passes both.
    struct Case {
        std::string name;
        int legal, valid;
    } cases[] = {
        {std::string(32, 'x'), 1, 1}, {std::string(33, 'x'), 0, 0}, {accented32, 1, 1},
        {accented32 + "b", 0, 0},     {"-x", 0, 0},                 {"x ", 0, 0},
        {" x", 0, 0},                 {"a/b", 0, 0},                {"a:b", 0, 0},
        {"my docs_1.2-3", 1, 1},      {"", 0, 0},                   {"HOME", 1, 0},
        {"Printers", 1, 0},           {"lost+found", 0, 0},         {".", 1, 0},
        {"..", 1, 0},                 {".hidden", 1, 0},            {"homes", 1, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(VELMShareNameIsLegal(c.name.c_str()), c.legal) << c.name;
        EXPECT_EQ(VELMShareNameIsValid(c.name.c_str()), c.valid) << c.name;
    }
    // Allocation refuses what is not legal with the validation code.
    for (const char *bad : {"-x", "x ", "a/b"}) {
        EXPECT_EQ(make_share({.name = bad, .path = "/volume1/x"}), nullptr) << bad;
        EXPECT_EQ(VLIBCErrGet(), VELMERR_SHARE_INVALID) << bad;
    }
    // A relative path has an error code of its own, apart from the one for names.
    EXPECT_EQ(make_share({.name = "x", .path = "volume1/x"}), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_PATH_NOT_ABSOLUTE);
}

TEST(ShareNames, SpecialNamesSectionsAndSectionHeaders) {
    EXPECT_EQ(VELMShareIsSpecialName("netbackup"), 1);
    EXPECT_EQ(VELMShareIsSpecialName("docs"), 0);
    EXPECT_EQ(VELMShareDefaultStatusGet("PHOTO"), 0x20);
    EXPECT_EQ(VELMShareDefaultStatusGet("web"), 0);
    EXPECT_EQ(VELMShareSectionTypeGet("Global"), 1);
    EXPECT_EQ(VELMShareSectionTypeGet("homes"), 0);
    EXPECT_EQ(VELMShareSectionTypeGet(nullptr), -1);
    char buf[16];
    // Just the outermost brackets are removed, so the one inside the name stays; text without
    // brackets comes back unchanged.
    ASSERT_EQ(VELMShareParseSectionName("[a]b]", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "a]b");
    ASSERT_EQ(VELMShareParseSectionName("plain", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "plain");
}

TEST(ShareFromConf, StatusBrowseableAndListsFromTheSection) {
    // A recognised encryption value decides visibility and overrides browseable: yes and show make
    // the share visible, hide and no hide it, so "yes" with browseable "no" gives 1. yes and hide
    // set 0x2, show and no set 0x3. An unknown value such as "maybe" is ignored and browseable
    // applies again. For photo, mediaindex "no" does not take 0x20 away.
    struct Case {
        const char *name, *encryption, *browseable, *mediaindex;
        int status, shown;
    } cases[] = {
        {"Photo", nullptr, nullptr, nullptr, 0x20, 1},
        {"pHoTo", nullptr, nullptr, "no", 0x20, 1},
        {"docs", nullptr, "no", "yes", 0x20, 0},
        {"docs", "yes", "no", nullptr, 0x2, 1},
        {"docs", "hide", "yes", nullptr, 0x2, 0},
        {"docs", "show", "no", nullptr, 0x3, 1},
        {"docs", "no", "yes", nullptr, 0x3, 0},
        {"docs", "maybe", "no", nullptr, 0x0, 0},
        {"photo", "yes", "yes", nullptr, 0x20, 1},  // special shares are never encrypted
    };
    for (const Case &c : cases) {
        velm::SzHashOwner conf = hash_of({{"path", "/volume1/x"}});
        // A null in the table leaves the key out altogether, which is not the same as an empty
        // value.
        if (c.encryption) VLIBCSzHashSetValue(conf.addr(), "encryption", c.encryption);
        if (c.browseable) VLIBCSzHashSetValue(conf.addr(), "browseable", c.browseable);
        if (c.mediaindex) VLIBCSzHashSetValue(conf.addr(), "mediaindex", c.mediaindex);
        velm::ShareOwner share(VLIBShareAllocFromConf(c.name, conf.get(), 0));
        ASSERT_NE(share, nullptr) << c.name;
        EXPECT_EQ(share->status, c.status) << c.name << " " << (c.encryption ? c.encryption : "-");
        EXPECT_EQ(share->browseable, c.shown) << c.name << " " << (c.encryption ? c.encryption : "-");
    }

    velm::SzHashOwner conf = hash_of({{"path", "/volume1/enc"},
                         {"comment", "Encrypted"},
                         {"encryption", "yes"},
                         {"autodecrypt", "yes"},
                         {"lenEncKey", "16"},
                         {"fileindex", "yes"},
                         {"win share", "YES"},
                         {"ftp disable list", "yes"},
                         {"ftp disable download", "yes"},
                         {"invalid users", "nobody,joe,nobody"},
                         {"forbidden", "nobody,ann,nobody"},
                         {"write list", "nobody,nobody"},
                         {"read list", "nobody,x,y"}});
    velm::ShareOwner share(VLIBShareAllocFromConf("enc", conf.get(), 0));
    ASSERT_NE(share, nullptr);
    // 0x2 comes from encryption, 0x4 from autodecrypt and 0x40 from fileindex; "YES" for win share
    // adds nothing.
    EXPECT_EQ(share->status, 0x2 | 0x4 | 0x40);  // values compare case-sensitively
    EXPECT_EQ(share->keyLength, 16);
    // Two of the restrictions are switched on, and each contributes one bit.
    EXPECT_EQ(share->ftpRestrict, 0x5);
    // When both keys are present, forbidden wins over invalid users, so ann is listed and joe is
    // not.
    EXPECT_STREQ(share->szInvalidUsers, "ann");
    EXPECT_STREQ(share->szWriteList, "");
    // With 0 as the last argument the names are not checked against the accounts, so x and y stay
    // although no such accounts were set up here.
    EXPECT_STREQ(share->szReadList, "x,y");
    EXPECT_STREQ(share->szComment, "Encrypted");

    // A section without a path cannot become a share.
    EXPECT_EQ(VLIBShareAllocFromConf("x", hash_of({}).get(), 0), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(ShareFromConf, NormalisedListsKeepStoredSpellingsOnce) {
    // The accounts must exist before the call, which looks every name up. Here nobody goes in
    // either case, as do the empty item, the repeated ADMIN and the unknown ghost and @nogroup.
    write_accounts();
    char *list = VLIBShareGetValidUGList("nobody,admin,,ADMIN,@staff,ghost,@nogroup,bob,DOM\\joe,NOBODY");
    ASSERT_NE(list, nullptr) << std::hex << VLIBCErrGet();
    // Not joined to a domain: domain names are dropped too.
    EXPECT_STREQ(list, "Admin,@Staff,Bob");
    // The list is allocated for the caller, who has to free it.
    std::free(list);

    velm::SzHashOwner conf = hash_of({{"path", "/volume1/d"}, {"write list", "nobody,admin,Admin,ghost,nobody"}});
    velm::ShareOwner share(VLIBShareAllocFromConf("d", conf.get(), 1));
    ASSERT_NE(share, nullptr);
    EXPECT_STREQ(share->szWriteList, "Admin");
}

TEST(SharePack, RecordBytesAreFixed) {
    // Other programs read this value: every field at its place, and each
    // field with a value of its own so that a swap shows.
    static constexpr char kRecord[] =
        "docs\0v1\0Shared docs\0/volume1/docs\0Eve\0Admin\0@staff\0"
        "2\0000\0005\0004416\00068\00016";
    // sizeof counts the literal's own closing NUL, which is the terminator of the last field,
    // "16". An octal escape takes at most three digits, so "\0004416" is a NUL followed by 4416,
    // the decimal form of 0x1140. The field before "16" is the length of the whole value, 68,
    // including its own digits.
    const std::string record(kRecord, sizeof kRecord);
    ASSERT_EQ(record.size(), 68u);
    velm::ShareOwner share = make_share({.name = "docs",
                              .path = "/volume1/docs",
                              .comment = "Shared docs",
                              .invalid = "Eve",
                              .write = "Admin",
                              .read = "@staff",
                              .status = 0x1140,
                              .browseable = 0,
                              .ftp = 5,
                              .key = 16});
    ASSERT_NE(share, nullptr);
    // The length is known before packing, since allocation works it out.
    ASSERT_EQ(share->cbPacked, record.size());
    char *packed = VELMShareDBPack(share.get());
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(std::string(packed, share->cbPacked), record);
    std::free(packed);

    VELM_SHARE *raw = nullptr;
    // Unpacking gets no length and finds the end by counting texts, so the value must be complete.
    ASSERT_EQ(VELMShareDBUnPack(record.data(), &raw), 0);
    velm::ShareOwner back(raw);
    EXPECT_STREQ(back->szName, "docs");
    EXPECT_STREQ(back->szComment, "Shared docs");
    EXPECT_STREQ(back->szPath, "/volume1/docs");
    EXPECT_STREQ(back->szInvalidUsers, "Eve");
    EXPECT_STREQ(back->szWriteList, "Admin");
    EXPECT_STREQ(back->szReadList, "@staff");
    EXPECT_EQ(back->version, 2);
    EXPECT_EQ(back->browseable, 0);
    EXPECT_EQ(back->ftpRestrict, 5);
    EXPECT_EQ(back->status, 0x1140);
    EXPECT_EQ(back->cbPacked, 68u);
    EXPECT_EQ(back->keyLength, 16);
}

TEST(SharePack, LengthIsExactAcrossDigitBoundariesAndRoundTrips) {
    // The fixed texts and numbers add 46 bytes: these comments put the
    // length on both sides of 99/100 and 999/1000.
    std::vector<int> comments;
    // The 46 bytes leave out the digits of the length itself. A comment of 51 gives 97 + 2 = 99;
    // one of 52 would give 98 + 2 = 100, which needs a third digit and becomes 101. In the same
    // way 950 gives 996 + 3 = 999, and 951 gives 1001.
    for (int c = 48; c <= 58; ++c) comments.push_back(c);
    for (int c = 948; c <= 958; ++c) comments.push_back(c);
    std::vector<uint32_t> lengths;
    for (int comment : comments) {
        velm::ShareOwner share = make_share({.name = "docs", .path = "/volume1/docs", .comment = std::string(comment, 'c'),
                                  .invalid = "a", .write = "@g,b", .read = "", .status = 0x1040, .browseable = 0,
                                  .ftp = 7, .key = 16});
        ASSERT_NE(share, nullptr);
        char *packed = VELMShareDBPack(share.get());
        ASSERT_NE(packed, nullptr);
        const std::vector<std::string> texts = texts_of(packed, share->cbPacked);
        ASSERT_EQ(texts.size(), 13u) << comment;
        EXPECT_EQ(packed[share->cbPacked - 1], '\0');
        // The twelfth text is the length field, which must agree with the real size of the value.
        EXPECT_EQ(texts[11], std::to_string(share->cbPacked)) << comment;
        EXPECT_EQ(texts[1], "v1");
        VELM_SHARE *back = nullptr;
        ASSERT_EQ(VELMShareDBUnPack(packed, &back), 0);
        velm::ShareOwner round(back);
        EXPECT_EQ(VELMShareIsEqual(round.get(), share.get()), 1) << comment;
        // Compared separately, because equality of two shares disregards the packed length.
        EXPECT_EQ(round->cbPacked, share->cbPacked);
        EXPECT_EQ(round->version, 2);
        lengths.push_back(share->cbPacked);
        std::free(packed);
    }
    // A value can never be 100 or 1000 bytes long: one more digit makes it longer.
    for (uint32_t len : {99u, 101u, 999u, 1001u}) EXPECT_NE(std::find(lengths.begin(), lengths.end(), len), lengths.end()) << len;
    for (uint32_t len : {100u, 1000u}) EXPECT_EQ(std::find(lengths.begin(), lengths.end(), len), lengths.end()) << len;
}

TEST(ShareDb, NewNamesRenamesAndReplacements) {
    store({{.name = "Docs", .path = "/volume1/Docs"}, {.name = "music", .path = "/volume1/music"}});
    Db db(VELMShareDBOpen());
    ASSERT_NE(db, nullptr);

    // A new share under a taken name, in another case.
    velm::ShareOwner docs2 = make_share({.name = "DOCS", .path = "/volume1/DOCS"});
    // A null old name means a new share, so a record already under that name is a conflict; names
    // are compared without regard to case.
    EXPECT_EQ(VELMShareDBSet(db.get(), nullptr, docs2.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SHARE_EXISTS);
    // The same name as its old name replaces the record.
    velm::ShareOwner edited = make_share({.name = "Docs", .path = "/volume1/Docs", .comment = "edited"});
    ASSERT_EQ(VELMShareDBSet(db.get(), "docs", edited.get()), 0);
    // A rename onto another share is refused and changes nothing.
    velm::ShareOwner onto = make_share({.name = "Music", .path = "/volume1/Docs"});
    EXPECT_EQ(VELMShareDBSet(db.get(), "Docs", onto.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SHARE_EXISTS);
    // A rename to a free name moves the record.
    velm::ShareOwner moved = make_share({.name = "Papers", .path = "/volume1/Docs", .comment = "edited"});
    ASSERT_EQ(VELMShareDBSet(db.get(), "Docs", moved.get()), 0);

    VELM_SHARE *raw = nullptr;
    // After the move the old name must lead nowhere, or the share would exist twice.
    EXPECT_EQ(VELMShareDBGet(db.get(), "docs", &raw), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SHARE_NOT_FOUND);
    ASSERT_EQ(VELMShareDBGet(db.get(), "PAPERS", &raw), 0);
    velm::ShareOwner papers(raw);
    EXPECT_STREQ(papers->szComment, "edited");
    // raw still points at the record that papers now owns.
    raw = nullptr;
    ASSERT_EQ(VELMShareDBGet(db.get(), "music", &raw), 0);
    velm::ShareOwner music(raw);
    EXPECT_STREQ(music->szPath, "/volume1/music");

    char name[8];
    // The name length is passed without its NUL, and the stored spelling comes back in the buffer.
    // "Papers" needs 7 bytes, so with a buffer of 4 the answer below is 0, the same as for a share
    // that does not exist.
    EXPECT_EQ(VELMShareDBCheckExists(db.get(), "PAPERS", 6, name, sizeof name), 1);
    EXPECT_STREQ(name, "Papers");
    EXPECT_EQ(VELMShareDBCheckExists(db.get(), "PAPERS", 6, name, 4), 0);
    EXPECT_EQ(VELMShareDBDelete(db.get(), "papers"), 0);
    // Deleting twice is reported as an error and not passed over.
    EXPECT_EQ(VELMShareDBDelete(db.get(), "papers"), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SHARE_NOT_FOUND);
}

TEST(ShareDb, ValuesWrittenOneByteShortStillRead) {
    store({});
    velm::ShareOwner share = make_share({.name = "old", .path = "/volume1/old", .key = 16});
    char *packed = VELMShareDBPack(share.get());
    ASSERT_NE(packed, nullptr);
    {
        // These values go straight into the table, past the library's own packing. The key is the
        // upper-case name with its NUL counted, so "OLD" is 4 bytes long. The block closes the
        // database before it is opened again for reading.
        Db db(VELMShareDBOpen());
        // The final NUL is missing, as older writers stored it.
        ASSERT_EQ(VLIBCBdbSet(db->pBdb, "OLD", 4, packed, static_cast<int>(share->cbPacked - 1)), 0);
        // A value cut inside its numbers does not read.
        ASSERT_EQ(VLIBCBdbSet(db->pBdb, "CUT", 4, packed, static_cast<int>(share->cbPacked - 4)), 0);
    }
    std::free(packed);
    Db db(VELMShareDBOpen());
    VELM_SHARE *raw = nullptr;
    ASSERT_EQ(VELMShareDBGet(db.get(), "old", &raw), 0);
    velm::ShareOwner back(raw);
    EXPECT_EQ(VELMShareIsEqual(back.get(), share.get()), 1);
    EXPECT_EQ(back->keyLength, 16);
    // Cutting 4 bytes takes away "16" and the NUL on either side of it. Twelve of the thirteen
    // texts are left, and unlike a missing final NUL this cannot be made up for.
    EXPECT_EQ(VELMShareDBGet(db.get(), "cut", &raw), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SHARE_VALUE);
}

TEST(ShareDb, ListingByKindSkipsADamagedRecord) {
    // One share for each kind the flags can pick: a plain one, an encrypted one shown and one
    // hidden, and three on external or Gluster volumes.
    store({{.name = "plain", .path = "/volume1/plain"},
           {.name = "shown", .path = "/volume1/shown", .status = 0x3},
           {.name = "hidden", .path = "/volume1/hidden", .status = 0x2},
           {.name = "usb", .path = "/volumeUSB1/usbshare1-2"},
           {.name = "sata", .path = "/volumeSATA1/satashare1-1"},
           {.name = "gluster", .path = "/volumeGluster1/g"}});
    {
        Db db(VELMShareDBOpen());
        // A single byte cannot hold the fields of a record, so every listing below has to pass
        // over this entry without failing.
        ASSERT_EQ(VLIBCBdbSet(db->pBdb, "BROKEN", 7, "x", 1), 0);
    }
    // Flags combine, and 0x30F asks for all the kinds at once. The names are expected in sorted
    // order, not in the order they were stored.
    struct Case {
        int flags;
        std::vector<std::string> names;
    } cases[] = {
        {0x1, {"plain"}},
        {0x200, {"hidden"}},
        {0x100, {"shown"}},
        {0x2 | 0x4 | 0x8, {"gluster", "sata", "usb"}},
        {0x30F, {"gluster", "hidden", "plain", "sata", "shown", "usb"}},
    };
    for (const Case &c : cases) {
        VLIBCSzList *list = VLIBCSzListAlloc(512);
        // The return value is the number of names, so the damaged record must not be counted
        // either.
        ASSERT_EQ(VELMShareEnum(&list, c.flags), static_cast<int>(c.names.size())) << c.flags;
        EXPECT_EQ(list_items(list), c.names) << c.flags;
        VLIBCSzListFree(list);
    }
    VLIBCSzList *list = VLIBCSzListAlloc(512);
    // An unknown flag is refused instead of giving an empty list.
    EXPECT_EQ(VELMShareEnum(&list, 0x400), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    VLIBCSzListFree(list);
    EXPECT_TRUE(velm::test::syslog_contains("Skip damaged share record [BROKEN]"));
}

// The listing reads only the name, the path and the status of a record, in
// one pass, but a record of the wrong shape or with an unreadable status is
// still skipped.
TEST(ShareDb, ListingTakesRecordsByTheirShapeAndStatus) {
    using namespace std::string_literals;
    // The suffix s keeps the NULs inside the literals. head starts with the NUL that ends the
    // name, and its last text is completed by the name again, giving "/volume1/whole". lists
    // starts with the NUL that ends the path, followed by an empty invalid-users list.
    const std::string head = "\0v1\0A comment\0/volume1/"s, lists = "\0\0admin\0bob\0"s;
    auto record = [&](const std::string &name, const std::string &numbers) { return name + head + name + lists + numbers; };
    // The numbers are split into separate literals because "\01" would be read as one octal
    // escape. Status 64 is 0x40, the file index, which leaves a share an ordinary local one. In
    // "cut" the status is readable, but the fields after it are missing, so the shape alone rules
    // the record out.
    struct Case {
        std::string value;
        bool listed;
    } cases[] = {
        {record("whole", "1\0" "1\0" "0\0" "64\0" "60\0" "16\0"s), true},
        {record("short", "1\0" "1\0" "0\0" "64\0" "60\0" "16"s), true},  // older writers dropped the final NUL
        {record("hidden", "1\0" "1\0" "0\0" "2\0" "60\0" "16\0"s), false},  // encrypted and hidden: not local
        {record("badstatus", "1\0" "1\0" "0\0" "6x\0" "60\0" "16\0"s), false},
        {record("nokey", "1\0" "1\0" "0\0" "64\0" "60\0"s), false},  // a field missing
        {record("cut", "1\0" "1\0" "0\0" "64"s), false},
    };
    // No share is stored through the helpers here, so the test makes this folder itself before it
    // opens the database.
    velm::test::make_dir("/usr/velm/etc");
    {
        Db db(VELMShareDBOpen());
        ASSERT_TRUE(db);
        for (const Case &c : cases) {
            // The key is the text before the first NUL of the value, and it is stored with its own
            // NUL, hence size + 1.
            const std::string key = c.value.substr(0, c.value.find('\0'));
            ASSERT_EQ(VLIBCBdbSet(db->pBdb, key.c_str(), static_cast<int>(key.size() + 1), c.value.data(),
                                  static_cast<int>(c.value.size())),
                      0);
        }
    }
    VLIBCSzList *list = VLIBCSzListAlloc(512);
    ASSERT_EQ(VELMShareEnum(&list, 0x1), 2);
    EXPECT_EQ(list_items(list), (std::vector<std::string>{"short", "whole"}));
    VLIBCSzListFree(list);
    // The hidden share is absent from this loop: its record is intact and just not of the kind
    // asked for.
    for (const char *damaged : {"badstatus", "nokey", "cut"})
        EXPECT_TRUE(velm::test::syslog_contains("Skip damaged share record ["s + damaged + "]")) << damaged;
}

TEST(VolumeSharePath, RootsAndKinds) {
    // The root of a USB or SATA path includes the folder below the mount name, and a snapshot
    // suffix is dropped: "/volume1.snap_3/docs" has the root "/volume1". The volume number must be
    // digits alone, so "+1", " 1" and "1abc" are refused, though common number parsing would
    // accept a sign or a leading blank.
    struct Case {
        const char *path, *root;
        int kind;
    } cases[] = {
        {"/volume2/share/dir", "/volume2", 1},
        {"/volume2", "/volume2", 1},
        {"/volume1.snap_3/docs", "/volume1", 1},
        {"/volumeGluster4/g", "/volumeGluster4", 64},
        {"/volumeX3/a", "/volumeX3", 2},
        {"/volumeUSB1/usbshare1-2/photos", "/volumeUSB1/usbshare1-2", 4},
        {"/volumeUSB1/usbshare/x", "/volumeUSB1/usbshare", 4},
        {"/volumeSATA2/satashare2-1/x", "/volumeSATA2/satashare2-1", 8},
        {"/volumeSATA2/satashare", "/volumeSATA2/satashare", 8},
        {"/volumeSATA/satashare1-3/a", "/volumeSATA/satashare1-3", 8},
        {"/volumeSATA/satashare", "/volumeSATA/satashare", 8},
        {"/volumeUSB1/other/x", nullptr, 0},
        {"/volume", nullptr, 0},
        {"/volume1abc/x", nullptr, 0},
        {"/volume+1/x", nullptr, 0},
        {"/volume 1/x", nullptr, 0},
        {"/volumeX2b", nullptr, 0},
        {"/tmp/x", nullptr, 0},
    };
    for (const Case &c : cases) {
        VOLUME_PATH_INFO info{};
        const int ret = VELMVolumeSharePathParse(c.path, &info);
        if (!c.root) {
            // The function must fail and not return a guess at the root; info is not looked at in
            // that case.
            EXPECT_EQ(ret, -1) << c.path;
            continue;
        }
        ASSERT_EQ(ret, 0) << c.path;
        EXPECT_STREQ(info.szVolPath, c.root) << c.path;
        EXPECT_EQ(info.kind, c.kind) << c.path;
        // Several kinds share one location type: 1 and 2 are internal and give 1, 64 gives 4, and
        // the removable kinds 4 and 8 give 2.
        EXPECT_EQ(VELMShareLocTypeGet(c.path), c.kind == 1 || c.kind == 2 ? 1 : c.kind == 64 ? 4 : 2) << c.path;
    }
    // The "@sharestore" folder sets this path apart from other paths on the same removable volume,
    // which give 2.
    EXPECT_EQ(VELMShareLocTypeGet("/volumeUSB1/usbshare1-1/@sharestore/a"), 3);
    EXPECT_EQ(VELMShareLocTypeGet("/tmp"), 0);
}

}  // namespace
