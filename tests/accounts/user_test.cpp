/*
 * Builds the account databases from small source files and checks what is stored, who may read it
 * and when it is built anew. The UserDb tests lay down their sources with write_sources, then call
 * VELMUserDbRebuild or VELMUserDbOpen, and read records back either raw through get or through
 * VELMUserDbCheckExist. After a failed call VLIBCErrGet holds the reason, so it is read before the
 * next library call. The tests change owners and effective users and therefore need to start as
 * root. The last tests cover file replacement, line unpacking and name classification without
 * opening the set.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/owners.h"
#include "db_test_util.h"
#include "local_user.h"
#include "sandbox.h"
#include "stderr_capture.h"
#include "velm/accounts/user.h"
#include "velm/core/error.h"

using velm::test::as_user;
using velm::test::exists;
using velm::test::kLocalUser;
using velm::test::read_file;
using velm::test::stderr_of;
using velm::test::syslog_contains;
using velm::test::write_file;
using velm::test::accounts::get;
using velm::test::accounts::tmp_entries;

namespace {

using UserDb = velm::UserDbOwner;

// Admin is in mixed case so that the upper-case key and the stored spelling can be told apart.
// 1025 is the largest id here, which the test of the current uid relies on as its fallback value.
constexpr char kPasswd[] =
    "root:x:0:0:root:/root:/bin/sh\n"
    "Admin:x:1024:100:admin:/home/admin:/bin/sh\n"
    "guest:x:1025:100::/nonexist:/sbin/nologin\n";
// Admin fills the ageing fields with values that differ from the stored defaults, while guest
// leaves several empty and has -1 as expiry. Between them they show which fields are kept,
// replaced or dropped.
constexpr char kShadow[] =
    "root:$1$hash:17000:0:99999:7:::\n"
    "Admin:$1$hash:17001:1:90:14:3:20000:\n"
    "guest::17002:0::::-1:\n";

// Gives the file a modification time `seconds` from now, so that a change
// is seen even within the same second.
void set_mtime(const char *path, int seconds) {
    // The first entry is the access time, which UTIME_OMIT leaves alone; only the second, the
    // modification time, is set.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) + seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path, times, 0), 0) << path;
}

// The default marker gives 1500 as the current uid, and the Admin line is the one expected in
// pdbMisc. A caller that passes its own text replaces both.
void write_sources(const std::string &user_conf = "#$_@UID__INDEX@_$1500$\nAdmin:a:b\n") {
    write_file("/etc/passwd", kPasswd);
    write_file("/etc/shadow", kShadow, 0600);
    write_file("/etc/velmuser.conf", user_conf);
    write_file("/etc/velmappprivilege.conf", "Admin:web,ftp,afp\n");
}

// Reads the stored counter as four bytes, highest first: 1500 is kept as 00 00 05 DC, and 5 << 8 |
// 220 gives 1500 again.
uint32_t current_uid(VELM_USER_DB *db) {
    const std::string value = get(db->pdbUid, VELM_USER_CURRENT_UID_KEY);
    EXPECT_EQ(value.size(), 4u);
    const auto *b = reinterpret_cast<const unsigned char *>(value.data());
    // The top byte is widened to unsigned before the shift, because a value of 128 or more shifted
    // by 24 does not fit a signed int. The other bytes fit after theirs.
    return static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
}

TEST(UserDb, OpenBuildsEveryDatabaseFromTheSources) {
    write_sources();
    UserDb db(VELMUserDbOpen());
    ASSERT_NE(db, nullptr) << std::hex << VLIBCErrGet();
    // Stored values include their closing NUL, so the expected strings are built with an explicit
    // length: the line has 42 characters and the record 43 bytes.
    EXPECT_EQ(get(db->pdbName, "ADMIN"), std::string("Admin:x:1024:100:admin:/home/admin:/bin/sh", 43));
    // The uid key is padded with zeros to 16 digits, and its value is the upper-case name, which
    // is in turn the key for the other databases.
    EXPECT_EQ(get(db->pdbUid, "0000000000001025"), std::string("GUEST", 6));
    EXPECT_EQ(get(db->pdbMisc, "ADMIN"), std::string("Admin:a:b", 10));
    // The hash between the first two colons is gone, so this database can have the same open mode
    // as the others checked below.
    EXPECT_EQ(get(db->pdbShadow, "ROOT"), std::string("root::17000:0:99999:7:::", 25));
    EXPECT_NE(get(db->pdbAppPrivilege, "ADMIN"), "<missing>");
    for (const char *path : {VELM_USER_DB_NAME, VELM_USER_DB_UID, VELM_USER_DB_MISC, VELM_USER_DB_APPPRIVILEGE,
                             VELM_USER_DB_SHADOW}) {
        struct stat st {};
        ASSERT_EQ(stat(path, &st), 0) << path;
        EXPECT_EQ(st.st_mode & 07777, 0644u) << path;
    }
}

TEST(UserDb, LookupIsCaseInsensitiveAndGivesTheStoredSpelling) {
    write_sources();
    UserDb db(VELMUserDbOpen());
    ASSERT_NE(db, nullptr);
    char name[64] = "x";
    // The name is passed in upper case, as the keys are; the buffer receives the spelling from the
    // passwd line.
    EXPECT_EQ(VELMUserDbCheckExist(db.get(), "ADMIN", name, sizeof(name)), 1);
    EXPECT_STREQ(name, "Admin");
    // A null buffer with size 0 asks only whether the name exists. The same size with a real
    // buffer is a bad parameter, as the last case below shows.
    EXPECT_EQ(VELMUserDbCheckExist(db.get(), "ADMIN", nullptr, 0), 1);

    // "Admin" needs 6 bytes with its NUL, so a size of 5 is the largest that is still too small.
    struct Case {
        const char *name;
        int size;
        int code;
    } cases[] = {
        {"NOBODY", 64, VELMERR_USER_NOT_FOUND},
        {"DOMAIN\\ADMIN", 64, VELMERR_BAD_PARAMETERS},
        {"ADMIN", 5, VELMERR_BUFFER_SMALL},  // no room for the NUL
        {"ADMIN", 0, VELMERR_BAD_PARAMETERS},
    };
    for (const Case &c : cases) {
        // The buffer is filled again before each call, so that an emptied buffer can be told from
        // an untouched one.
        strcpy(name, "x");
        EXPECT_EQ(VELMUserDbCheckExist(db.get(), c.name, name, c.size), 0) << c.name;
        EXPECT_EQ(VLIBCErrGet(), c.code) << c.name;
        if (c.code == VELMERR_BUFFER_SMALL) {
            EXPECT_STREQ(name, "");
        }
    }
    // Logged for the name with a backslash. The text is compared exactly as spelled, so it has to
    // stay in step with the message the library writes.
    EXPECT_TRUE(syslog_contains("Invaild Argument (!(AUTH_DOMAIN & VELMGetAuthType(szNameUpper)))"));
}

TEST(UserDb, ASourceChangeRebuildsButTheLdapListDoesNot) {
    write_sources();
    // The temporary owner closes the set at once; this line is here only to get the databases
    // built.
    ASSERT_NE(UserDb(VELMUserDbOpen()), nullptr);
    // New content in passwd without a new time: only a rebuild would show it.
    struct stat before {};
    ASSERT_EQ(stat("/etc/passwd", &before), 0);
    write_file("/etc/passwd", std::string(kPasswd) + "late:x:1026:100::/:/bin/sh\n");
    // Restoring the old modification time hides the added line from a check by time. LATE thus
    // serves as a probe: it is found only if something else caused a rebuild.
    const struct timespec keep[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, "/etc/passwd", keep, 0), 0);
    write_file("/etc/velminfo.conf", "ldapbinded=\"yes\"\n");
    write_file("/usr/velm/etc/private/ldap_user", "someone@ldap:\n");
    // The LDAP list is now clearly newer than the databases, yet the open below must still not
    // find LATE.
    set_mtime("/usr/velm/etc/private/ldap_user", 100);
    {
        UserDb db(VELMUserDbOpen());
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(VELMUserDbCheckExist(db.get(), "LATE", nullptr, 0), 0);
    }
    // One newer source is enough: the whole set is rebuilt, which brings in both the hidden passwd
    // line and the LDAP name.
    set_mtime("/etc/shadow", 100);
    UserDb db(VELMUserDbOpen());
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(VELMUserDbCheckExist(db.get(), "LATE", nullptr, 0), 1);
    // An LDAP name comes from the list without ids, so its record is made up with -1 for both uid
    // and gid.
    EXPECT_EQ(get(db->pdbName, "SOMEONE@LDAP"), std::string("someone@ldap:x:-1:-1:::", 24));
}

TEST(UserDb, ADamagedFileRebuildsTheSet) {
    write_sources();
    ASSERT_NE(UserDb(VELMUserDbOpen()), nullptr);
    // The sources keep their times, so only the state of the database file itself can lead to the
    // rebuild.
    ASSERT_EQ(truncate(VELM_USER_DB_SHADOW, 4096), 0);
    struct stat st {};
    UserDb db(VELMUserDbOpen());
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(stat(VELM_USER_DB_SHADOW, &st), 0);
    // At least twice the length it was cut to, which shows that the file was written again and not
    // merely accepted.
    EXPECT_GE(st.st_size, 8192);
    // Empty ageing fields become 99999 and 7, and the expiry of -1 is stored as an empty field.
    EXPECT_EQ(get(db->pdbShadow, "GUEST"), std::string("guest::17002:0:99999:7:::", 26));
}

TEST(UserDb, MalformedLinesAreSkippedAndTheRestIsBuilt) {
    write_sources();
    // The bad lines stand before the good ones, so a build that stopped at the first error would
    // lose guest and fail below. One has a uid that is not a number, the other only three fields.
    write_file("/etc/passwd", "bad:x:12a:100::/:/bin/sh\nshort:x:1\n" + std::string(kPasswd));
    UserDb db(VELMUserDbOpen());
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(VELMUserDbCheckExist(db.get(), "BAD", nullptr, 0), 0);
    EXPECT_EQ(VELMUserDbCheckExist(db.get(), "SHORT", nullptr, 0), 0);
    EXPECT_EQ(VELMUserDbCheckExist(db.get(), "GUEST", nullptr, 0), 1);
    EXPECT_TRUE(syslog_contains("/etc/passwd format error, skip this line [0x4000"));
    EXPECT_TRUE(syslog_contains("Format error in /etc/passwd, skip this line"));
}

TEST(UserDb, ShadowValuesKeepNoPasswordAndFixedAgeing) {
    write_sources();
    UserDb db(VELMUserDbOpen());
    ASSERT_NE(db, nullptr);
    // A line needs nine fields. The password and the inactivity days are dropped, the maximum and
    // warning days become 99999 and 7, and an expiry date is kept. An empty last change becomes 1
    // and an empty minimum 0, as row b shows; row d loses its 3 but keeps 19000.
    struct Case {
        const char *line;
        int result;
        const char *stored;
    } cases[] = {
        {"a:$6$x:100:2:30:5:1::", 1, "a::100:2:99999:7:::"},
        {"b::::::::", 1, "b::1:0:99999:7:::"},
        {"c:!:5:0:::::", 1, "c::5:0:99999:7:::"},
        {"d:*:5:0:::3:19000:", 1, "d::5:0:99999:7::19000:"},
        {"e:*:5:0:::", 0, nullptr},         // too few fields
        {":*:5:0:::::", 0, nullptr},        // no name
        {"f:*:five:0:::::", 0, nullptr},    // not a number
    };
    for (const Case &c : cases) {
        const std::string key(1, static_cast<char>(toupper(c.line[0] ? c.line[0] : '_')));
        // Both lengths count the closing NUL: 2 for a key of one letter, and strlen plus 1 for the
        // line.
        EXPECT_EQ(VELMUserInsertShadow(db->pdbShadow, key.c_str(), 2, c.line, static_cast<int>(strlen(c.line) + 1)),
                  c.result)
            << c.line;
        if (c.stored) {
            EXPECT_EQ(get(db->pdbShadow, key), std::string(c.stored, strlen(c.stored) + 1)) << c.line;
        }
    }
    // Clearing again gives the same records.
    EXPECT_EQ(VELMUserDbClearPassword(db->pdbShadow), 0);
    // Clearing goes over the whole database, so one record inserted above and one built from the
    // source file are compared. For Admin, 90 and 14 became 99999 and 7, the 3 is gone, and 20000
    // stayed.
    EXPECT_EQ(get(db->pdbShadow, "D"), std::string("d::5:0:99999:7::19000:", 23));
    EXPECT_EQ(get(db->pdbShadow, "ADMIN"), std::string("Admin::17001:1:99999:7::20000:", 31));
}

TEST(UserDb, CurrentUidComesFromTheMarkerWhenInRange) {
    struct Case {
        const char *conf;
        uint32_t expected;
    } cases[] = {
        {"#$_@UID__INDEX@_$1500$\n", 1500},
        {"#$_@UID__INDEX@_$1024$\n", 1024},  // both bounds are in the range
        {"#$_@UID__INDEX@_$5120$\n", 5120},
        {"#$_@UID__INDEX@_$1023$\n", 1025},  // out of range: the largest id
        {"#$_@UID__INDEX@_$5121$\n", 1025},
        {"#$_@UID__INDEX@_$9000$\n", 1025},
        {"x:y:z\n", 1025},                   // no marker
    };
    for (const Case &c : cases) {
        write_sources(c.conf);
        // The rebuild is asked for directly, since the new conf may carry the same second as the
        // last one and an open might then see no change.
        ASSERT_EQ(VELMUserDbRebuild(), 0) << c.conf;
        UserDb db(VELMUserDbOpen());
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(current_uid(db.get()), c.expected) << c.conf;
    }
}

TEST(UserDb, RebuildNeverFollowsALink) {
    write_sources();
    write_file("/etc/victim", "keep");
    // This name can be worked out in advance from the process id, so a link is laid there as well
    // as at the live name. A build that opened either one for writing would overwrite the victim.
    const std::string old_temp = std::string(VELM_USER_DB_NAME) + ".tmp." + std::to_string(getpid());
    ASSERT_EQ(symlink("/etc/victim", old_temp.c_str()), 0);
    ASSERT_EQ(symlink("/etc/victim", VELM_USER_DB_NAME), 0);
    UserDb db(VELMUserDbOpen());
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(VELMUserDbCheckExist(db.get(), "ROOT", nullptr, 0), 1);
    EXPECT_EQ(read_file("/etc/victim"), "keep");
    struct stat st {};
    // lstat looks at the name itself; stat would follow a remaining link and report the regular
    // file behind it.
    ASSERT_EQ(lstat(VELM_USER_DB_NAME, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(tmp_entries(".db.build.").empty());  // the private folder is gone
}

// Until the first open after a restart the databases are missing, and any
// local user may put a folder (or a FIFO, or a link) at their names. The
// rename of a rebuild cannot replace a folder: it is moved aside, so that
// users can still be looked up.
TEST(UserDb, AnythingALocalUserPutsAtTheNamesIsReplaced) {
    write_sources();
    ASSERT_TRUE(as_user(kLocalUser, [] {
        // The folder is given content so that it cannot simply be removed with rmdir. The FIFO and
        // the link cover two other kinds of entry that a rebuild has to replace.
        return mkdir(VELM_USER_DB_NAME, 0777) == 0 && mkdir(VELM_USER_DB_NAME "/inside", 0777) == 0 &&
               mkfifo(VELM_USER_DB_UID, 0666) == 0 && symlink("/etc/passwd", VELM_USER_DB_SHADOW) == 0;
    }));
    // The first open has to clear the names, the second has to work with what the first left.
    // Exactly one folder set aside, counted below, shows that the second moved nothing more.
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        UserDb db(VELMUserDbOpen());
        ASSERT_NE(db, nullptr) << std::hex << VLIBCErrGet();
        EXPECT_EQ(VELMUserDbCheckExist(db.get(), "ADMIN", nullptr, 0), 1);
    }
    for (const char *path : {VELM_USER_DB_NAME, VELM_USER_DB_UID, VELM_USER_DB_SHADOW}) {
        struct stat st {};
        ASSERT_EQ(lstat(path, &st), 0) << path;
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0) << path;
    }
    const auto aside = tmp_entries(".db.user.name.4418.aside.");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(exists(aside[0] + "/inside"));  // left to its owner
    // The 1000 in the text has to agree with kLocalUser, who made the folder.
    EXPECT_TRUE(
        syslog_contains(std::string(VELM_USER_DB_NAME) + " was a folder of uid 1000, moved aside to " + aside[0]));
}

// The library reports an empty file it is given to fill as damaged: the
// rebuild lets it make its files itself, so nothing is printed.
TEST(UserDb, RebuildPrintsNothing) {
    write_sources();
    write_file("/usr/velm/etc/private/smbpasswd", "Admin:1024:XXXX:HASH:[U          ]:LCT-00000000:\n", 0600);
    const std::string printed = stderr_of([] {
        EXPECT_EQ(VELMUserDbRebuild(), 0);
        EXPECT_EQ(VELMUserSecretDbRebuild(), 0);
        UserDb db(VELMUserDbOpen());
        EXPECT_NE(db, nullptr);
    });
    EXPECT_EQ(printed, "");
}

// The databases lie in "/tmp", where any user may make a file first: one
// that another user owns or may write is never read, the set is rebuilt.
TEST(UserDb, AFileThatAnotherUserOwnsOrMayWriteIsRebuilt) {
    // A second name of the file (a hard link a user made to some root file)
    // is not opened either: the library would write that other file.
    constexpr char kOther[] = "/tmp/root_file";
    // The first row is the control: with a proper owner and mode the planted record is found, so
    // its absence in the other rows comes from the refusal. Those rows change one thing each: the
    // owner, group write, write for others, and a second name.
    const struct {
        uid_t uid;
        mode_t mode;
        bool trusted;
        bool second_name = false;
    } cases[] = {{0, 0644, true}, {1000, 0644, false}, {0, 0664, false}, {0, 0646, false}, {0, 0644, false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.uid << " " << std::oct << c.mode << (c.second_name ? " second name" : ""));
        write_sources();
        ASSERT_EQ(VELMUserDbRebuild(), 0);
        VLIBC_BDB *planted = VLIBCBdbOpen(VELM_USER_DB_NAME, O_RDWR, 0);
        ASSERT_NE(planted, nullptr);
        const char line[] = "evil:x:0:0::/:/bin/sh";
        // The record is put straight into the database and is in no source file, so it is found
        // only if this very file is read; a rebuild loses it.
        ASSERT_EQ(VLIBCBdbSet(planted, "EVIL", 5, line, sizeof line), 0);
        VLIBCBdbClose(planted);
        ASSERT_EQ(chown(VELM_USER_DB_NAME, c.uid, 0), 0);
        ASSERT_EQ(chmod(VELM_USER_DB_NAME, c.mode), 0);
        std::string other;
        if (c.second_name) {
            ASSERT_EQ(link(VELM_USER_DB_NAME, kOther), 0);
            // Both names lead to the same file, so these bytes are what the rebuild must leave
            // untouched under the other name.
            other = velm::test::read_file(kOther);
        }

        UserDb db(VELMUserDbOpen());
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(VELMUserDbCheckExist(db.get(), "EVIL", nullptr, 0), c.trusted ? 1 : 0);
        EXPECT_EQ(VELMUserDbCheckExist(db.get(), "ADMIN", nullptr, 0), 1);
        struct stat st {};
        ASSERT_EQ(stat(VELM_USER_DB_NAME, &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        if (!c.trusted) {
            EXPECT_EQ(st.st_mode & 07777, 0644u);
        }
        if (c.second_name) {
            // A link count of 1 means that the live name now belongs to a new file; writing into
            // the old one would have left the count at 2.
            EXPECT_EQ(st.st_nlink, 1u);
            EXPECT_EQ(velm::test::read_file(kOther), other);
            velm::test::remove_path(kOther);
        }
    }
}

// While a rebuild fills its temporaries, no other user may read them (they
// hold the account lines before their final mode is given). The build is
// held inside by a FIFO in place of a source file.
TEST(UserDb, TemporariesArePrivateWhileTheyAreFilled) {
    write_sources();
    velm::test::remove_path("/etc/velmappprivilege.conf");
    // Opening a FIFO waits for the other end. The build stops when it opens this source until the
    // child opens it for writing, and then waits for data until the child writes and exits.
    ASSERT_EQ(mkfifo("/etc/velmappprivilege.conf", 0644), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        const int fifo = open("/etc/velmappprivilege.conf", O_WRONLY);  // the build is reading now
        const auto folders = tmp_entries(".db.build.");
        struct stat st {};
        std::string seen = "folders " + std::to_string(folders.size());
        if (folders.size() == 1 && stat(folders[0].c_str(), &st) == 0) {
            char text[64];
            snprintf(text, sizeof text, " mode %o uid %u files", st.st_mode & 07777, st.st_uid);
            seen += text;
            for (const char *live : {VELM_USER_DB_NAME, VELM_USER_DB_UID, VELM_USER_DB_MISC, VELM_USER_DB_APPPRIVILEGE,
                                     VELM_USER_DB_SHADOW}) {
                // strrchr gives the last part with its slash, so the temporary has the same file
                // name as the live database, inside the build folder.
                const std::string temp = folders[0] + strrchr(live, '/');
                const bool there = exists(temp);
                const bool readable = as_user(kLocalUser, [&] { return open(temp.c_str(), O_RDONLY) >= 0; });
                // A temporary that does not exist counts as reachable, so the test cannot pass
                // merely because the files were not there yet.
                seen += there && !readable ? " private" : " reachable";
            }
        }
        // The report goes first, because the line into the FIFO lets the build go on. It is short
        // enough for the pipe to take without a reader, while the parent is still busy in the
        // rebuild.
        if (write(report[1], seen.data(), seen.size()) < 0 || write(fifo, "Admin:web\n", 10) < 0) _exit(1);
        // _exit ends the child without running the test program's own cleanup a second time.
        _exit(0);
    }
    // With the parent's copy of the write end closed, the read below ends instead of waiting
    // forever if the child dies without a report.
    close(report[1]);
    EXPECT_EQ(VELMUserDbRebuild(), 0);
    char seen[256] = {};
    EXPECT_GT(read(report[0], seen, sizeof seen - 1), 0);
    close(report[0]);
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(seen, "folders 1 mode 700 uid 0 files private private private private private");
    struct stat st {};
    ASSERT_EQ(stat(VELM_USER_DB_SHADOW, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);  // the final mode
    EXPECT_TRUE(tmp_entries(".db.build.").empty());
}

// A built file takes its mode and replaces the live one, or the live one
// stays and the built one goes.
TEST(FileReplace, ModeGivenOrTargetKept) {
    write_file("/etc/live.db", "old", 0600);
    write_file("/etc/built.db", "new", 0600);
    ASSERT_EQ(VELMFileReplace("/etc/live.db", "/etc/built.db", 0644), 0);
    EXPECT_EQ(read_file("/etc/live.db"), "new");
    struct stat st {};
    ASSERT_EQ(stat("/etc/live.db", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_FALSE(exists("/etc/built.db"));

    // A folder cannot be replaced by renaming a file over it, which makes the rename itself fail
    // in the third case.
    ASSERT_EQ(mkdir("/etc/folder.db", 0755), 0);
    write_file("/etc/folder.db/inside", "x");
    ASSERT_EQ(symlink("/etc/live.db", "/etc/link.db"), 0);
    struct Case {
        const char *target;
        const char *built;  // null: none is made
        int code;
    } cases[] = {
        {"/etc/live.db", nullptr, VELMERR_NOT_EXIST},
        {"/etc/live.db", "/etc/link.db", VELMERR_ACCESS},
        {"/etc/folder.db", "/etc/built.db", VELMERR_RENAME},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target + std::string(" from ") + (c.built ? c.built : "nothing"));
        // The built file is made only for the case that needs it. There the check at the end of
        // the loop proves that it was removed after the failed rename; in the first case it never
        // existed.
        if (c.built && std::strcmp(c.built, "/etc/built.db") == 0) write_file(c.built, "new", 0600);
        EXPECT_EQ(VELMFileReplace(c.target, c.built ? c.built : "/etc/built.db", 0644), -1);
        EXPECT_EQ(VLIBCErrGet(), c.code);
        EXPECT_EQ(read_file("/etc/live.db"), "new");
        EXPECT_EQ(read_file("/etc/folder.db/inside"), "x");
        EXPECT_FALSE(exists("/etc/built.db"));
    }
    EXPECT_EQ(lstat("/etc/link.db", &st), 0) << "a link is not taken over";
}

TEST(UserDb, TheCallersEffectiveUserIsBackAfterwards) {
    write_sources();
    // Only the effective user changes, so the process can take root back at the end.
    ASSERT_EQ(seteuid(1000), 0);
    UserDb db(VELMUserDbOpen());
    EXPECT_EQ(geteuid(), 1000u);
    // This check does not stop the test: leaving here would skip the return to root and let later
    // tests run as user 1000.
    EXPECT_NE(db, nullptr);
    velm::UserSecretDbOwner secret(VELMUserSecretDbOpen());
    EXPECT_EQ(geteuid(), 1000u);
    ASSERT_EQ(seteuid(0), 0);
}

TEST(UserSecretDb, IsBuiltForRootOnly) {
    write_file("/usr/velm/etc/private/smbpasswd", "Admin:1024:XXXX:HASH:[U          ]:LCT-00000000:\n", 0600);
    velm::UserSecretDbOwner db(VELMUserSecretDbOpen());
    ASSERT_NE(db, nullptr) << std::hex << VLIBCErrGet();
    struct stat st {};
    ASSERT_EQ(stat(VELM_USER_DB_SMB, &st), 0);
    // Unlike the other databases, which are 0644, this one is closed to everyone but its owner, as
    // its source is.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_NE(get(db->pdbSmb, "ADMIN"), "<missing>");
}

TEST(UserUnpack, SplitsExactlyTheFields) {
    velm::MallocOwner<VELM_USER> user(VELMUserUnpack("Admin:x:1024:100:c:/home:/bin/sh"));
    ASSERT_NE(user, nullptr);
    EXPECT_STREQ(user->szName, "Admin");
    EXPECT_EQ(user->uid, 1024u);
    EXPECT_EQ(user->gid, 100u);
    EXPECT_STREQ(user->szShell, "/bin/sh");
    // The ids of an LDAP record are -1 and must be accepted; in the unsigned uid_t this becomes
    // the largest value.
    velm::MallocOwner<VELM_USER> ldap(VELMUserUnpack("u@l:x:-1:-1:::"));
    ASSERT_NE(ldap, nullptr);
    EXPECT_EQ(ldap->uid, static_cast<uid_t>(-1));

    // Exactly seven fields are required: six and eight are both format errors, as is a uid in
    // words. An empty name has a code of its own.
    struct Case {
        const char *line;
        int code;
    } cases[] = {{"a:x:1:2:c:/h", VELMERR_FORMAT},
                 {"a:x:1:2:c:/h:/s:extra", VELMERR_FORMAT},
                 {":x:1:2:c:/h:/s", VELMERR_USER_UNPACK},
                 {"a:x:one:2:c:/h:/s", VELMERR_FORMAT}};
    for (const Case &c : cases) {
        EXPECT_EQ(VELMUserUnpack(c.line), nullptr) << c.line;
        EXPECT_EQ(VLIBCErrGet(), c.code) << c.line;
    }
    velm::MallocOwner<VELM_USER_SEVEN_FIELDS> seven(VELMUserUnpackSevenFields("n:42:a:b:c:d:e"));
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->lSecond, 42);
    // The text fields are counted from the third part of the line: a is 0, b is 1, c is 2 and d is
    // 3.
    EXPECT_STREQ(seven->rgszField[3], "d");
}

TEST(UserAuthType, ByTheNamesMarks) {
    EXPECT_EQ(VELMGetAuthType(nullptr), 0);
    EXPECT_EQ(VELMGetAuthType("admin"), AUTH_LOCAL);
    EXPECT_EQ(VELMGetAuthType("DOM\\user"), AUTH_DOMAIN);
    EXPECT_EQ(VELMGetAuthType("user@ldap"), AUTH_LDAP);
    // With both marks in the name, the backslash decides. Null gives 0, which matches none of the
    // kinds, and a name without marks is local.
    EXPECT_EQ(VELMGetAuthType("DOM\\user@x"), AUTH_DOMAIN);
}

}  // namespace
