/*
 * Checks the list of confined FTP users and the default passive port range by writing the
 * configuration files, calling the library and comparing results and files. The list mixes local,
 * domain and directory users, and the join settings in velminfo.conf decide which of the latter
 * two kinds a call works on. Enumeration only reads the list, while the delete calls rewrite it,
 * so tests that delete in a loop write it anew each round. Failure cases also check the error code
 * and that the list was left as it was.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "sandbox.h"
#include "string_blocks.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/core/strlist.h"
#include "velm/services/ftp.h"

using velm::test::exists;
using velm::test::make_dir;
using velm::test::read_file;
using velm::test::write_file;

namespace {

using Strings = std::vector<std::string>;

// Kept as a std::string because the file helpers and the messages work on strings; system calls
// take c_str().
const std::string kConf = VELM_FTP_CHROOT_CONF;
// The form of a line tells its kind: a backslash after the domain marks a domain user, an at sign
// a directory user, neither a local one. The comment and the empty line must never come back as
// users.
constexpr char kUsers[] =
    "# confined users\n"
    "alice\n"
    "CORP\\bob\n"
    "\n"
    "carol@dc=example,dc=com\n"
    "OTHER\\dave\n";

using List = velm::test::StringList;

// The flags index the array, false giving no and true giving yes. Each flag sets both keys of its
// pair, so a joined domain here also means that its user homes are enabled.
void settings(bool domain, bool ldap) {
    std::string yes_no[] = {"no", "yes"};
    write_file("/etc/velminfo.conf", "domainjoined=\"" + yes_no[domain] + "\"\nenableduserhome=\"" + yes_no[domain] +
                                         "\"\nldapbinded=\"" + yes_no[ldap] + "\"\nenableluserhome=\"" +
                                         yes_no[ldap] + "\"\n");
}

// Names of the files in the folder of the chroot list.
Strings folder_entries() {
    Strings out;
    velm::test::StringList names;
    VLIBCFileEnumDir("/usr/velm/etc", nullptr, names.addr(), VLIBC_LINE_ENUM_FILE | VLIBC_LINE_ENUM_DIR);
    return names.items();
}

}  // namespace

// The types add up as bits: 1 asks for local users, 2 for domain users and 8 for directory users,
// so 11 asks for all three. When both 2 and 8 are asked and both settings are on, the domain wins;
// 8 alone still lists directory users.
TEST(FtpChrootUserEnum, KindsSettingsAndFiltersTable) {
    // A null name or dom means no such filter. The name is matched as a part of the user name
    // without its domain, ignoring case, while dom must equal the domain exactly.
    struct Case {
        const char *what;
        int type;
        bool domain, ldap;
        const char *name, *dom;
        Strings expected;
    };
    const Case cases[] = {
        {"local only", 1, true, false, nullptr, nullptr, {"alice"}},
        {"domain and directory asked, joined", 10, true, false, nullptr, nullptr, {"CORP\\bob", "OTHER\\dave"}},
        {"all kinds, joined", 11, true, false, nullptr, nullptr, {"alice", "CORP\\bob", "OTHER\\dave"}},
        {"joined wins over bound", 11, true, true, nullptr, nullptr, {"alice", "CORP\\bob", "OTHER\\dave"}},
        {"bound only", 11, false, true, nullptr, nullptr, {"alice", "carol@dc=example,dc=com"}},
        {"directory asked alone", 8, true, true, nullptr, nullptr, {"carol@dc=example,dc=com"}},
        {"neither joined nor bound", 10, false, false, nullptr, nullptr, {}},
        {"domain filter", 2, true, false, nullptr, "CORP", {"CORP\\bob"}},
        {"domain filter is exact", 2, true, false, nullptr, "corp", {}},
        {"name filter ignores case", 11, true, false, "BO", nullptr, {"CORP\\bob"}},
        {"name filter skips the domain part", 2, true, false, "corp", nullptr, {}},
        {"name filter on directory users", 8, false, true, "CAROL", nullptr, {"carol@dc=example,dc=com"}},
        {"name filter on local users", 1, false, false, "LIC", nullptr, {"alice"}},
    };
    write_file(kConf, kUsers);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        settings(c.domain, c.ldap);
        // A new list for each case, because the call adds to what the list already holds and a
        // leftover would change both the count and the items.
        List list;
        EXPECT_EQ(VELMFTPChrootUserEnum(list.addr(), c.type, c.name, c.dom), static_cast<int>(c.expected.size()));
        EXPECT_EQ(list.items(), c.expected);
    }
}

// The result counts the whole list after the join, not the users added: alice is already there, so
// nothing is new and the answer is still 2. The items come back sorted, alice before zed.
TEST(FtpChrootUserEnum, JoinsIntoTheCallersListWithoutDuplicates) {
    write_file(kConf, kUsers);
    List list({"zed", "alice"});
    EXPECT_EQ(VELMFTPChrootUserEnum(list.addr(), 1, nullptr, nullptr), 2);
    EXPECT_EQ(list.items(), (Strings{"alice", "zed"}));
}

// With no list file the answer is 0 even though the caller's list holds one item, and that item
// stays. A null address and the address of a null list also give 0 instead of failing.
TEST(FtpChrootUserEnum, NothingToListGivesZero) {
    List list({"zed"});
    EXPECT_EQ(VELMFTPChrootUserEnum(list.addr(), 11, nullptr, nullptr), 0) << "missing file";
    EXPECT_EQ(list.items(), Strings{"zed"});
    EXPECT_EQ(VELMFTPChrootUserEnum(nullptr, 11, nullptr, nullptr), 0);
    VLIBCSzList *none = nullptr;
    EXPECT_EQ(VELMFTPChrootUserEnum(&none, 11, nullptr, nullptr), 0);
}

// Both names differ in case from the file, in the domain part as well as the user part. The
// rewrite also drops the comment and the empty line, so just the two users not named remain.
TEST(FtpDeleteChrootUser, DropsListedUsersIgnoringCaseAndKeepsMode) {
    write_file(kConf, kUsers, 0640);
    List gone({"ALICE", "corp\\BOB"});
    ASSERT_EQ(VELMFTPDeleteChrootUser(gone.get()), 0);
    EXPECT_EQ(read_file(kConf), "carol@dc=example,dc=com\nOTHER\\dave\n");
    struct stat st;
    ASSERT_EQ(stat(kConf.c_str(), &st), 0);
    // The mask strips the file type and leaves the permission bits. Mode 0640 must survive
    // although the content is rewritten.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(folder_entries(), Strings{"ftpchroot.conf"}) << "no temporary file left";
}

// A name in another encoding (Latin-1 "é") is no UTF-8 the collator can
// take: it is still matched ignoring case, in ASCII.
TEST(FtpDeleteChrootUser, NamesThatAreNoUtf8StillIgnoreCase) {
    // The byte e9 is the same in both spellings; only the ASCII letters around it differ in case,
    // so Caf and CAF match while alice stays.
    write_file(kConf, "Caf\xe9\nalice\nCORP\\Ren\xe9\n");
    List gone({"CAF\xe9", "corp\\ren\xe9"});
    ASSERT_EQ(VELMFTPDeleteChrootUser(gone.get()), 0);
    EXPECT_EQ(read_file(kConf), "alice\n");
}

// An empty list is a valid request and still rewrites the file; a null one is refused, as the next
// test shows.
TEST(FtpDeleteChrootUser, EmptyListStillDropsCommentsAndEmptyLines) {
    write_file(kConf, "#a\n\nalice\n#b\n");
    List none;
    ASSERT_EQ(VELMFTPDeleteChrootUser(none.get()), 0);
    EXPECT_EQ(read_file(kConf), "alice\n");
}

TEST(FtpDeleteChrootUser, MissingFileAndBadArguments) {
    List gone({"alice"});
    EXPECT_EQ(VELMFTPDeleteChrootUser(gone.get()), 0);
    EXPECT_FALSE(exists(kConf)) << "nothing to remove creates nothing";
    EXPECT_EQ(VELMFTPDeleteChrootUser(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

// A list that cannot be read must not be replaced by what was read of it.
TEST(FtpDeleteChrootUser, ReadFailureLeavesTheListAlone) {
    // A folder at the file's path makes reading fail even for root, whom permission bits would not
    // stop.
    make_dir(kConf);
    List gone({"alice"});
    EXPECT_EQ(VELMFTPDeleteChrootUser(gone.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_READ);
    struct stat st;
    ASSERT_EQ(stat(kConf.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(folder_entries(), Strings{"ftpchroot.conf"});
    EXPECT_EQ(VELMFTPDeleteAllChrootDomainUser(), -1);
}

// A joined domain removes the domain users, even when a directory is bound as well. A bound
// directory alone removes the directory users, and with neither setting on no user goes, though
// the comment and empty line still do.
TEST(FtpDeleteAllChrootDomainUser, RemovesTheKindTheSettingsSelect) {
    struct Case {
        bool domain, ldap;
        const char *left;
    };
    const Case cases[] = {
        {true, false, "alice\ncarol@dc=example,dc=com\n"},
        {true, true, "alice\ncarol@dc=example,dc=com\n"},
        {false, true, "alice\nCORP\\bob\nOTHER\\dave\n"},
        {false, false, "alice\nCORP\\bob\ncarol@dc=example,dc=com\nOTHER\\dave\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "domain " << c.domain << " ldap " << c.ldap);
        write_file(kConf, kUsers);
        settings(c.domain, c.ldap);
        EXPECT_EQ(VELMFTPDeleteAllChrootDomainUser(), 0);
        EXPECT_EQ(read_file(kConf), c.left);
    }
}

// The rows follow last = 55535 + 2 * (maxservices / 32) in whole numbers: 256 gives 8 pairs and
// 55551, while 31 gives none and 55535, one below the first port. A missing, non-numeric or
// negative value counts as 128, but 0 is taken as it is. The result is capped at 65535, which
// 1000000 would exceed.
TEST(FtpDefaultPasvPortGet, RangeFromMaxServicesTable) {
    struct Case {
        const char *maxservices;  // null: no such key
        int last;
    };
    const Case cases[] = {
        {nullptr, 55543}, {"128", 55543}, {"256", 55551}, {"31", 55535}, {"32", 55537},
        {"0", 55535},     {"abc", 55543}, {"-64", 55543}, {"1000000", 65535},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.maxservices ? c.maxservices : "(absent)");
        write_file("/etc.defaults/velminfo.conf",
                   c.maxservices ? std::string("maxservices=\"") + c.maxservices + "\"\n" : "unique=\"x\"\n");
        int first = 0, last = 0;
        ASSERT_EQ(VELMFTPDefaultPasvPortGet(&first, &last), 0);
        EXPECT_EQ(first, 55536);
        EXPECT_EQ(last, c.last);
    }
}

// Either output being null refuses the call, whichever of the two it is.
TEST(FtpDefaultPasvPortGet, MissingOutputIsRefused) {
    int port = 0;
    EXPECT_EQ(VELMFTPDefaultPasvPortGet(nullptr, &port), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    EXPECT_EQ(VELMFTPDefaultPasvPortGet(&port, nullptr), -1);
}
