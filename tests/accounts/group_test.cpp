/*
 * Exercises the group databases end to end: each test writes the account source files, opens the
 * databases through the public calls, and checks either the raw records or the lookup result.
 * Opening brings the databases up to date first, so the sources must be in place before the open.
 * The handle's owner closes it at the end of its scope. The cases cover member filtering, when a
 * rebuild happens, the current gid record, a folder in a database's place, and the lookup's buffer
 * rules.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/owners.h"
#include "db_test_util.h"
#include "local_user.h"
#include "sandbox.h"
#include "stderr_capture.h"
#include "velm/accounts/group.h"
#include "velm/accounts/user.h"
#include "velm/core/error.h"

using velm::test::exists;
using velm::test::accounts::get;
using velm::test::write_file;

namespace {

using GroupDb = velm::GroupDbOwner;

// Only Admin, root and nobody exist as local users, which decides the members that can survive a
// build. The passwd spelling is "Admin", so a list naming "admin" shows whether names are
// normalised.
void write_sources(const std::string &group) {
    write_file("/etc/passwd",
               "root:x:0:0::/root:/bin/sh\nAdmin:x:1024:100::/:/bin/sh\nnobody:x:65534:65534::/:/bin/false\n");
    write_file("/etc/shadow", "root:*:1:0:99999:7:::\n", 0600);
    write_file("/etc/velmuser.conf", "");
    write_file("/etc/velmappprivilege.conf", "");
    write_file("/etc/group", group);
    write_file("/etc/group_desc", "users:All users\n");
}

// Records include their terminating NUL, and std::string compares by length, so a record stored
// without it would not match.
std::string stored(const char *text) { return std::string(text, strlen(text) + 1); }

TEST(GroupDb, MemberListsKeepExistingLocalUsersOnce) {
    write_sources(
        "administrators:x:101:admin,ADMIN,nobody,DOM\\joe,ghost,u@ldap,@staff,,root\n"
        "users:x:100:\n"
        "broken:x:1x:admin\n");
    GroupDb db(VELMGroupDbOpen());
    ASSERT_NE(db, nullptr) << std::hex << VLIBCErrGet();
    // Both "admin" and "ADMIN" become one "Admin". The unknown, domain, directory, "@" and empty
    // entries go, and so does nobody although passwd lists it.
    EXPECT_EQ(get(db->pdbName, "ADMINISTRATORS"), stored("administrators:x:101:Admin,root"));
    EXPECT_EQ(get(db->pdbName, "USERS"), stored("users:x:100:"));
    EXPECT_EQ(get(db->pdbName, "BROKEN"), "<missing>");
    // The id key is the gid padded with zeros to 16 digits. Its value is the upper-case name,
    // which is the key into the name database.
    EXPECT_EQ(get(db->pdbId, "0000000000000100"), stored("USERS"));
    EXPECT_EQ(get(db->pdbDesc, "USERS"), stored("users:All users"));
    // The private user databases of the build are gone with their folder.
    EXPECT_TRUE(velm::test::accounts::tmp_entries(".db.build.").empty());
    EXPECT_TRUE(velm::test::syslog_contains("/etc/group format error, skip this line"));
}

TEST(GroupDb, TouchingTheDescriptionsRebuilds) {
    write_sources("users:x:100:\n");
    ASSERT_NE(GroupDb(VELMGroupDbOpen()), nullptr);
    struct stat before {};
    ASSERT_EQ(stat("/etc/group", &before), 0);
    write_file("/etc/group", "users:x:100:\nlate:x:102:\n");
    // Writing the file changed its modification time, so the old one is put back afterwards. The
    // new content then goes unnoticed, and the next open still lacks "late".
    const struct timespec keep[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, "/etc/group", keep, 0), 0);
    {
        GroupDb db(VELMGroupDbOpen());
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(VELMGroupDbCheckExist(db.get(), "LATE", nullptr, 0), 0);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_GROUP_NOT_FOUND);
    }
    // A time 100 seconds ahead is newer than the databases even if they were built within this
    // same second.
    const struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 100, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, "/etc/group_desc", later, 0), 0);
    GroupDb db(VELMGroupDbOpen());
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(VELMGroupDbCheckExist(db.get(), "LATE", nullptr, 0), 1);
}

TEST(GroupDb, CurrentGidComesFromTheMarkerWhenInRange) {
    struct Case {
        const char *marker;
        uint32_t expected;
    } cases[] = {
        {"#$_@GID__INDEX@_$70000$\n", 70000},
        {"#$_@GID__INDEX@_$65536$\n", 65536},  // both bounds are in the range
        {"#$_@GID__INDEX@_$95536$\n", 95536},
        {"#$_@GID__INDEX@_$65535$\n", 101},  // out of range: the largest id
        {"#$_@GID__INDEX@_$95537$\n", 101},
        {"#$_@GID__INDEX@_$1000$\n", 101},
    };
    for (const Case &c : cases) {
        write_sources(std::string(c.marker) + "users:x:100:\nadmins:x:101:\n");
        // Rebuilt explicitly, so no case depends on the timestamp of the file it just wrote.
        ASSERT_EQ(VELMGroupDbRebuild(), 0) << c.marker;
        GroupDb db(VELMGroupDbOpen());
        ASSERT_NE(db, nullptr);
        const std::string value = get(db->pdbId, VELM_GROUP_CURRENT_GID_KEY);
        ASSERT_EQ(value.size(), 4u);
        const auto *b = reinterpret_cast<const unsigned char *>(value.data());
        // The value is four big-endian bytes without a NUL: 70000 is 00 01 11 70.
        EXPECT_EQ(static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3], c.expected) << c.marker;
    }
}

// The group databases are missing until their first use: a folder a local
// user makes at a name is moved aside and groups can be looked up. Neither
// the build nor its private user databases print anything.
TEST(GroupDb, AFolderALocalUserMakesAtANameIsMovedAside) {
    write_sources("users:x:100:Admin\n");
    ASSERT_TRUE(velm::test::as_user(velm::test::kLocalUser, [] { return mkdir(VELM_GROUP_DB_ID, 0777) == 0; }));
    const std::string printed = velm::test::stderr_of([] {
        GroupDb db(VELMGroupDbOpen());
        // A failed ASSERT leaves only this lambda; the checks after it still run.
        ASSERT_NE(db, nullptr) << std::hex << VLIBCErrGet();
        EXPECT_EQ(get(db->pdbName, "USERS"), stored("users:x:100:Admin"));
        EXPECT_EQ(get(db->pdbId, "0000000000000100"), stored("USERS"));
    });
    EXPECT_EQ(printed, "");
    struct stat st {};
    ASSERT_EQ(lstat(VELM_GROUP_DB_ID, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The folder is kept under a new name rather than deleted.
    EXPECT_EQ(velm::test::accounts::tmp_entries(".db.group.id.4418.aside.").size(), 1u);
    EXPECT_TRUE(velm::test::syslog_contains(std::string(VELM_GROUP_DB_ID) + " was a folder of uid 1000"));
}

TEST(GroupDb, LookupGivesTheStoredSpellingWhenItFits) {
    write_sources("Users:x:100:\n");
    GroupDb db(VELMGroupDbOpen());
    ASSERT_NE(db, nullptr);
    struct Case {
        const char *name;
        int size;
        int result;
        int code;
        const char *out;
    } cases[] = {
        {"USERS", 6, 1, 0, "Users"},
        {"USERS", 5, 0, VELMERR_BUFFER_SMALL, ""},
        {"DOM\\USERS", 64, 0, VELMERR_BAD_PARAMETERS, "x"},
        {"NONE", 64, 0, VELMERR_GROUP_NOT_FOUND, "x"},
    };
    for (const Case &c : cases) {
        char name[64] = "x";
        VLIBCErrSetCode(0);
        EXPECT_EQ(VELMGroupDbCheckExist(db.get(), c.name, name, c.size), c.result) << c.name << c.size;
        EXPECT_EQ(VLIBCErrGet(), c.code) << c.name << c.size;
        EXPECT_STREQ(name, c.out) << c.name << c.size;
    }
}

}  // namespace
