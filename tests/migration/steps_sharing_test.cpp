// File-sharing and directory-service migration steps. Each step runs twice
// in its test: the second run must leave every file as the first left it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "../accounts/share_test_util.h"
#include "sandbox.h"
#include "velm/accounts/domain.h"
#include "velm/accounts/share.h"
#include "velm/core/error.h"
#include "velm/core/lock.h"
#include "velm/migration.h"

using namespace velm::test;

namespace {

constexpr char kSmbConf[] = "/usr/velm/etc/smb.conf";
constexpr char kSmbDefaults[] = "/usr/velm/etc.defaults/smb.conf";

// A file that does not exist gets a marker text instead of an empty string, so a run that deletes
// a file or creates an empty one still shows up as a difference.
std::map<std::string, std::string> snapshot(const std::vector<std::string> &files) {
    std::map<std::string, std::string> contents;
    for (const auto &file : files) contents[file] = exists(file) ? read_file(file) : "<missing>";
    return contents;
}

// Runs the step twice: the result of the first run, after checking that the
// second gave the same result and changed no byte of the files.
int twice(int (*step)(), const std::vector<std::string> &files) {
    // The caller compares the returned code with its own expectation, so a step that is meant to
    // fail can be run through here too: it only has to fail the same way twice.
    const int first = step();
    const auto after_first = snapshot(files);
    EXPECT_EQ(step(), first) << "second run";
    EXPECT_EQ(snapshot(files), after_first) << "the second run changed a file";
    return first;
}

TEST(SharingSteps, MaxProtocolLeavesGlobalOfBothFiles) {
    // Each row holds the defaults file and the live file before and after the step, with one
    // return code for both. The first row also covers a key written with spaces around the equals
    // sign and a value in capitals.
    struct Case {
        const char *defaults, *live;
        int rc;
        const char *defaults_after, *live_after;
    } cases[] = {
        {"[global]\n\tmax protocol=smb2\n\tworkgroup=WG\n", "[global]\n\tworkgroup=WG\n\tmax protocol = SMB2\n[s]\n\tpath=/v\n",
         0, "[global]\n\tworkgroup=WG\n", "[global]\n\tworkgroup=WG\n[s]\n\tpath=/v\n"},
        // Without the key the file stays byte for byte as it was.
        {"[global]\n  workgroup = WG   \n", "[global]\n# max protocol=smb2\n workgroup=WG\n", 0,
         "[global]\n  workgroup = WG   \n", "[global]\n# max protocol=smb2\n workgroup=WG\n"},
        // A file without [global] fails the step; the other file is still done.
        {"[global]\n\tmax protocol=smb2\n\tworkgroup=WG\n", "[s]\n\tpath=/v\n", -1, "[global]\n\tworkgroup=WG\n",
         "[s]\n\tpath=/v\n"},
    };
    // Both files are written anew for every row, since the step has already changed them in the
    // row before.
    for (const Case &c : cases) {
        write_file(kSmbDefaults, c.defaults);
        write_file(kSmbConf, c.live);
        const std::vector<std::string> files = {kSmbDefaults, kSmbConf};
        EXPECT_EQ(twice(MigrateRemoveSmbMaxProtocol, files), c.rc) << c.live;
        EXPECT_EQ(read_file(kSmbDefaults), c.defaults_after);
        EXPECT_EQ(read_file(kSmbConf), c.live_after);
    }
}

// Runs one ip command and checks its exit status. The assertion returns only from this helper, so
// a failed command marks the test as failed but does not stop it.
void ip(const std::vector<std::string> &args) {
    std::vector<std::string> argv{"/sbin/ip"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
}

TEST(SharingSteps, RegisteredInterfacesThatAreGoneLeaveTheList) {
    // A veth pair stands in for a card (dummy links need a module the
    // build machine may lack); only eth0 is listed.
    ip({"link", "add", "eth0", "type", "veth", "peer", "name", "peer0"});
    ip({"link", "set", "eth0", "up"});
    // Builds an interface table with two header lines and a row each for eth0 and eth9. No link
    // was created for eth9, and the expected lists drop it although it has a row here.
    std::string dev = "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n";
    for (const char *n : {"eth0", "eth9"}) dev += std::string("  ") + n + ": 1 1 0 0 0 0 0 0 2 2 0 0 0 0 0 0\n";
    write_file("/proc/net/dev", dev);
    // A null result means the file must stay byte for byte as written, while an empty string means
    // the list was rewritten with nothing left in it.
    struct Case {
        const char *list, *after;
    } cases[] = {
        {"eth0,eth9", "eth0"},
        {"eth9", ""},
        {"eth0", nullptr},  // nothing to drop: the file is not written
        {"", nullptr},
    };
    for (const Case &c : cases) {
        // The four-space indent and the second key are there to be preserved: the first for the
        // rows that must not write the file, the second to show that a rewrite keeps its
        // neighbours.
        const std::string before = std::string("[global]\n    register nic=") + c.list + "\n    log level=1\n";
        write_file(VELM_WIN_SMBINFO_CONF, before);
        EXPECT_EQ(twice(MigrateCheckWinsNicList, {VELM_WIN_SMBINFO_CONF}), 0) << c.list;
        if (!c.after) {
            EXPECT_EQ(read_file(VELM_WIN_SMBINFO_CONF), before);
            continue;
        }
        // A rewritten file is read back through the configuration reader, so these rows check the
        // values and not the layout. For eth0,eth9 the list must come back as eth0 alone.
        VELM_WIN_ADVCONF conf;
        ASSERT_EQ(VELMWinGetAdvConf(&conf), 0);
        EXPECT_STREQ(conf.szRegisterNic, c.after) << c.list;
        EXPECT_EQ(conf.logLevel, 1) << "the other keys stay";
    }
}

TEST(SharingSteps, DomainMembershipLeftOnlyWhereDomainsAreUnsupported) {
    const std::string joined = "[global]\n\tsecurity=ads\n\tworkgroup=CORP\n\trealm=CORP.EXAMPLE\n\tpassword server=10.0.0.1\n";
    // Leaving the domain takes both conditions: no supportdomain setting in the defaults and a
    // configuration that is joined. The first two rows each miss one of them, and only the third
    // has both.
    struct Case {
        const char *defaults, *global;
        bool leaves;
    } cases[] = {
        {"supportdomain=\"YES\"\n", joined.c_str(), false},
        {"", "[global]\n\tsecurity=user\n\tworkgroup=WG\n", false},
        {"", joined.c_str(), true},
    };
    // All four inputs are reset for each row, because the row that leaves the domain rewrites
    // three of them.
    for (const Case &c : cases) {
        write_file("/etc.defaults/velminfo.conf", c.defaults);
        write_file("/etc/velminfo.conf", "enableduserhome=\"yes\"\ndomainjoined=\"yes\"\n");
        write_file("/etc/nsswitch.conf", "passwd: files winbind\ngroup: files winbind\nshadow: files winbind\n");
        write_file(kSmbConf, c.global);
        const std::vector<std::string> files = {kSmbConf, "/etc/velminfo.conf", "/etc/nsswitch.conf", VELM_WIN_STATE_FILE};
        EXPECT_EQ(twice(MigrateCheckDomainConf, files), 0);
        if (!c.leaves) {
            EXPECT_EQ(read_file(kSmbConf), c.global);
            EXPECT_TRUE(syslog_contains("Skip removing domain config"));
            continue;
        }
        // Leaving drops the password server line, puts the workgroup and realm back to neutral
        // values and sets security to user. The exact text also fixes the order, with security now
        // last.
        EXPECT_EQ(read_file(kSmbConf), "[global]\n\tworkgroup=WORKGROUP\n\trealm=*\n\tsecurity=user\n");
        // User homes are switched off together with the membership flag, even though the row
        // started with both set to yes.
        EXPECT_EQ(read_file("/etc/velminfo.conf"), "enableduserhome=\"no\"\ndomainjoined=\"no\"\n");
        EXPECT_EQ(read_file("/etc/nsswitch.conf"), "passwd: files\ngroup: files\nshadow: files\n");
        EXPECT_TRUE(syslog_contains("[MigrateCheckDomainConf] Success to removing config of domain"));
    }
}

TEST(SharingSteps, NfsV4StaysOnWhereTheSettingIsMissing) {
    constexpr char kNfs[] = "/etc/nfs/velm_nfs_conf";
    // A null before stands for a configuration file that does not exist. The other rows show that
    // a missing key is appended as yes and an explicit no is respected.
    struct Case {
        const char *before, *after;
    } cases[] = {
        {"nfs_enable=yes\n", "nfs_enable=yes\nnfsv4_enable=yes\n"},
        {"nfsv4_enable=no\n", "nfsv4_enable=no\n"},
        {nullptr, nullptr},
    };
    for (const Case &c : cases) {
        // Removes what the previous row left, since the null row writes nothing itself and would
        // otherwise start from the file of the row before it.
        remove_path(kNfs);
        if (c.before) write_file(kNfs, c.before);
        EXPECT_EQ(twice(UpdateNfsV4Enable, {kNfs}), 0);
        EXPECT_EQ(exists(kNfs) ? read_file(kNfs) : "", c.after ? c.after : "");
    }
}

TEST(SharingSteps, DefaultIndexFoldersBecomeNamedFolders) {
    constexpr char kIndex[] = "/usr/velm/etc/index_folder.conf";
    // In the first row every default flag ends up false, but only the /photo entry changes its
    // name, from Photo to photo; Data and x stay. The remaining rows are an array without objects,
    // an object instead of an array, and text that is not JSON, and all of them must stay
    // untouched.
    struct Case {
        const char *before, *after;
    } cases[] = {
        {R"([{"path":"/photo","name":"Photo","default":true},{"path":"/data","name":"Data","default":true},)"
         R"({"path":"/music","name":"x","default":false}])",
         // json-c's pretty form, which escapes '/'.
         "[\n  {\n    \"path\":\"\\/photo\",\n    \"name\":\"photo\",\n    \"default\":false\n  },\n"
         "  {\n    \"path\":\"\\/data\",\n    \"name\":\"Data\",\n    \"default\":false\n  },\n"
         "  {\n    \"path\":\"\\/music\",\n    \"name\":\"x\",\n    \"default\":false\n  }\n]"},
        {"[1, \"a\", null]", "[1, \"a\", null]"},
        {"{\"path\":\"/photo\",\"default\":true}", "{\"path\":\"/photo\",\"default\":true}"},
        {"not json", "not json"},
    };
    for (const Case &c : cases) {
        // The mode is set explicitly so that a rewrite which replaced the file with a newly
        // created one would show in the mode check below.
        write_file(kIndex, c.before, 0640);
        EXPECT_EQ(twice(UpdateIndexFolderConf, {kIndex}), 0);
        EXPECT_EQ(read_file(kIndex), c.after);
        struct stat st {};
        ASSERT_EQ(stat(kIndex, &st), 0);
        // The mask keeps the permission bits and the setuid, setgid and sticky bits, and drops the
        // file type that stat reports in the same field.
        EXPECT_EQ(st.st_mode & 07777, 0640u) << "the file keeps its mode";
    }
}

TEST(SharingSteps, ShareDatabaseRebuiltFromTheConfigurationOnce) {
    // Puts a share in the database that the configuration does not name, so its absence afterwards
    // proves a rebuild and not a merge.
    shares::store({{.name = "old", .path = "/volume1/old"}});
    const std::string old_db = read_file(VELM_SHARE_DB_PATH);
    // Besides two real shares this has the global and printers sections, a comment value with
    // spaces around it that must come back as Songs, and a comment line inside a share.
    const std::string conf =
        "[global]\n\tworkgroup=WG\n[music]\n\tpath=/volume1/music\n\tcomment = Songs \n"
        "[photo]\n\t# taken by the camera\n\tpath=/volume1/photo\n[printers]\n\tpath=/x\n";
    write_file(kSmbConf, conf);
    const std::vector<std::string> files = {VELM_SHARE_DB_PATH, VELM_SHARE_DB_PATH ".bak", "/usr/velm/etc/smb.conf.updater.4344"};
    EXPECT_EQ(twice(UpdateShareDB, files), 0);
    // Read after both runs, so it also shows that the second run did not replace the backup of the
    // old database with a copy of the rebuilt one.
    EXPECT_EQ(read_file(VELM_SHARE_DB_PATH ".bak"), old_db);
    EXPECT_EQ(read_file("/usr/velm/etc/smb.conf.updater.4344"), conf);
    EXPECT_EQ(std::string(VELMSharePathGet(shares::stored("music").get())), "/volume1/music");
    EXPECT_EQ(std::string(shares::stored("music")->szComment), "Songs");
    EXPECT_EQ(std::string(VELMSharePathGet(shares::stored("photo").get())), "/volume1/photo")
        << "a comment line keeps its share";
    // The lookups must fail for old, which was only in the former database, and for printers,
    // which has a path in the configuration but is not a share.
    VELM_SHARE *gone = nullptr;
    EXPECT_NE(VELMShareGet("old", &gone), 0);
    EXPECT_NE(VELMShareGet("printers", &gone), 0);
}

// A share named twice is the first one, and smb.conf kept as root's own
// link is read through it, both by a run that succeeds once.
TEST(SharingSteps, ShareDatabaseRebuiltFromTheFirstOfTwinSectionsThroughRootsLink) {
    // The same configuration is tried first as a plain file and then behind a symbolic link, with
    // the same results expected from both.
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "root's link" : "file");
        // Clears the directory that holds the step's completion mark, so that the check at the end
        // of each round cannot be met by a mark from the round before.
        remove_path("/usr/velm/etc/.migrated");
        // The first round leaves a plain file under this name, and creating the link in the second
        // round would fail while it is there.
        remove_path(kSmbConf);
        const std::string real = linked ? "/usr/velm/etc/samba/smb.conf" : kSmbConf;
        // The music section appears twice with another share between the two, so the later section
        // could win if the rebuild simply overwrote what it had stored.
        write_file(real, "[music]\n\tpath=/volume1/music\n\tcomment=first\n[video]\n\tpath=/volume1/video\n"
                         "[music]\n\tpath=/volume1/other\n\tcomment=second\n");
        if (linked) {
            ASSERT_EQ(symlink(real.c_str(), kSmbConf), 0);
        }
        EXPECT_EQ(twice(UpdateShareDB, {VELM_SHARE_DB_PATH}), 0);
        EXPECT_EQ(std::string(VELMSharePathGet(shares::stored("music").get())), "/volume1/music");
        EXPECT_EQ(std::string(shares::stored("music")->szComment), "first");
        EXPECT_EQ(std::string(VELMSharePathGet(shares::stored("video").get())), "/volume1/video");
        EXPECT_TRUE(exists("/usr/velm/etc/.migrated/UpdateShareDB"));
    }
    EXPECT_TRUE(syslog_contains("share [music] stands more than once"));
}

TEST(SharingSteps, MalformedShareSectionIsLeftOutAndReported) {
    // The bad section has a valid path before its broken line, so a rebuild that kept what it had
    // parsed so far would store it as a half-read share.
    write_file(kSmbConf, "[a]\n\tpath=/volume1/a\n[bad]\n\tpath=/volume1/bad\n\tno equals sign\n\tcomment=x\n"
                         "[c]\n\tpath=/volume1/c\n");
    // The step reports failure for the whole run although the sections on both sides of the bad
    // one are stored, as the lookups below confirm.
    EXPECT_EQ(UpdateShareDB(), -1);
    EXPECT_TRUE(syslog_contains("Failed to set section data. section[bad]"));
    VELM_SHARE *share = nullptr;
    EXPECT_NE(VELMShareGet("bad", &share), 0);
    EXPECT_EQ(std::string(VELMSharePathGet(shares::stored("a").get())), "/volume1/a");
    EXPECT_EQ(std::string(VELMSharePathGet(shares::stored("c").get())), "/volume1/c");
}

TEST(SharingSteps, NameServiceSwitchFollowsTheBoundDirectory) {
    // With both flags set, ldap comes before winbind; with only domainjoined the order is
    // reversed; with neither flag the lines stay at files alone.
    struct Case {
        const char *settings, *after;
    } cases[] = {
        // The switch puts the other source back after the one switched on.
        {"ldapbinded=\"yes\"\ndomainjoined=\"yes\"\n",
         "passwd: files ldap winbind\ngroup: files ldap winbind\nshadow: files ldap winbind\n"},
        {"domainjoined=\"yes\"\n", "passwd: files winbind ldap\ngroup: files winbind ldap\nshadow: files winbind ldap\n"},
        {"", "passwd: files\ngroup: files\nshadow: files\n"},
    };
    for (const Case &c : cases) {
        write_file("/etc/velminfo.conf", c.settings);
        // Every row starts from the same plain lines, since the order of the sources depends on
        // which one is switched on and must not be influenced by the row before.
        write_file("/etc/nsswitch.conf", "passwd: files\ngroup: files\nshadow: files\n");
        EXPECT_EQ(twice(UpdateNsswitchConf, {"/etc/nsswitch.conf"}), 0) << c.settings;
        EXPECT_EQ(read_file("/etc/nsswitch.conf"), c.after) << c.settings;
    }
}

TEST(SharingSteps, ArchivedFoldersGetMetadataMarkers) {
    shares::store({{.name = "backup", .path = "/volume1/backup"}});
    // Lays out one backup task: the @app directory for its database, the velmbkpinfo.db file, and
    // folders that mirror archived paths without their volume part.
    make_dir("/volume1/backup/task1/@app");
    write_file("/volume1/backup/task1/velmbkpinfo.db", "");
    for (const char *d : {"/volume1/backup/task1/photo/2019", "/volume1/backup/task1/docs"}) make_dir(d);
    // A link planted where an archived folder should be is not followed.
    make_dir("/etc/private");
    ASSERT_EQ(symlink("/etc/private", "/volume1/backup/task1/trap"), 0);
    // A marker name made a hard link to another file is not made writable.
    write_file("/volume1/private.txt", "mine\n", 0600);
    make_dir("/volume1/backup/task1/photo/2020");
    // A hard link shares its inode with the original, so changing the mode through the marker name
    // would show up on private.txt, which starts as 0600.
    ASSERT_EQ(link("/volume1/private.txt", "/volume1/backup/task1/photo/2020/.MetaUpdate"), 0);
    const std::string db_path = "/volume1/backup/task1/@app/_Velm_NetShareArchive.db";
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
    // One row for each kind of path: a folder inside a share, a share itself, a path through the
    // planted link, one that climbs out with dot-dot, and one whose marker is already the hard
    // link. For example, /volume1/photo/2019 belongs to photo/2019 under the task folder.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE share_archive_tb(path TEXT, size INTEGER);"
                           "INSERT INTO share_archive_tb VALUES('/volume1/photo/2019', 1), ('/volume1/docs', 2),"
                           "('/volume1/trap/x', 3), ('/volume1/photo/../../etc', 4), ('/volume1/photo/2020', 5);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed before the step runs, so the step opens the database without a connection of the test
    // still attached to it.
    sqlite3_close(db);
    const std::string marker = "/volume1/backup/task1/photo/2019/.MetaUpdate";
    const std::vector<std::string> files = {marker, db_path};
    // The step returns success although some of the rows must be refused; the refusals are checked
    // through the files and the log.
    EXPECT_EQ(twice(UpdateFolderBaseMetadata, files), 0);
    struct stat st {};
    ASSERT_EQ(stat(marker.c_str(), &st), 0);
    // The exact mode shows that the marker does not depend on the umask, which would normally take
    // bits away from a newly created file.
    EXPECT_EQ(st.st_mode & 07777, 0777u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_FALSE(exists("/volume1/backup/task1/docs/.MetaUpdate")) << "a share itself gets no marker";
    // This path is where the marker would land if the step went through the trap link, and the
    // next one is where the dot-dot row leads when it is resolved as written.
    EXPECT_FALSE(exists("/etc/private/x/.MetaUpdate"));
    EXPECT_FALSE(exists("/etc/.MetaUpdate"));
    // The refused hard link must leave the other file at its original mode, and the log has to
    // name the marker that was turned down.
    ASSERT_EQ(stat("/volume1/private.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(syslog_contains("(/volume1/backup/task1/photo/2020/.MetaUpdate)"));
    EXPECT_TRUE(syslog_contains("Fail to mark folder base backup"));
}

}  // namespace

namespace {

TEST(SharingSteps, RecycleBinSwitchBecomesEachSharesSetting) {
    shares::appliance();
    for (const char *d : {"/volume1/a", "/volume1/b"}) make_dir(d);
    shares::store({{.name = "a", .path = "/volume1/a"}, {.name = "b", .path = "/volume1/b"}});
    // User homes are off here, yet the old switch still has to carry over to the home share
    // setting, as the expected file text below shows.
    write_file("/etc/velminfo.conf", "cifs_recycle_bin_enabled=\"yes\"\nenableuserhome=\"no\"\n");
    const std::vector<std::string> files = {"/etc/velminfo.conf", VELM_SHARE_SMB_CONF};
    EXPECT_EQ(twice(UpdateRecycleBinConf, files), 0);
    for (const char *name : {"a", "b"}) {
        // Starts at zero so that a status call which left it alone could not pass for a recycle
        // bin that is switched on.
        int on = 0;
        EXPECT_EQ(VELMShareRecycleStatusGet(shares::stored(name).get(), &on), 0);
        EXPECT_EQ(on, 1) << name;
    }
    // The old key is gone, the unrelated one keeps its place, and the new key is added at the end.
    EXPECT_EQ(read_file("/etc/velminfo.conf"), "enableuserhome=\"no\"\nenable_homeshare_recyclebin=\"yes\"\n");

    // When the switch was off, the old key is removed and nothing is added in its place, which
    // leaves the file empty.
    write_file("/etc/velminfo.conf", "cifs_recycle_bin_enabled=\"no\"\n");
    EXPECT_EQ(twice(UpdateRecycleBinConf, files), 0);
    EXPECT_EQ(read_file("/etc/velminfo.conf"), "");
}

}  // namespace

namespace {

TEST(SharingSteps, ShareDatabaseStaysWhereItIsWhileTheShareLockIsHeld) {
    shares::store({{.name = "old", .path = "/volume1/old"}});
    const std::string old_db = read_file(VELM_SHARE_DB_PATH);
    write_file(kSmbConf, "[music]\n\tpath=/volume1/music\n");
    // Two pipes order the processes: the child reports on held once it has tried to take the lock,
    // and done keeps it waiting until the parent has finished its checks.
    int held[2], done[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(done), 0);
    // The lock is taken in another process, so the step has to compete with a holder that is not
    // itself.
    pid_t holder = fork();
    if (holder == 0) {
        // The child must drop its own copy of the write end, or its read on done would never see
        // end of file when the parent closes its copy.
        close(done[1]);
        char c = VLIBCFileLock(VLIBC_LOCK_SMB | VLIBC_LOCK_MODE_EXCLUSIVE, 5) == 0 ? 'y' : 'n';
        (void)!write(held[1], &c, 1);
        (void)!read(done[0], &c, 1);
        // Leaves without running the exit handlers or flushing the buffers the child inherited
        // from the test process.
        _exit(0);
    }
    close(done[0]);
    char c = 0;
    // Blocks until the child has answered, so the step cannot start before the lock is held. An n
    // means the child did not get it, and the test stops.
    ASSERT_EQ(read(held[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    speed_up_sleeps();
    EXPECT_EQ(UpdateShareDB(), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_LOCK);
    // The old database and the missing backup together show that the step gave up before it had
    // moved or rewritten anything.
    EXPECT_EQ(read_file(VELM_SHARE_DB_PATH), old_db);
    EXPECT_FALSE(exists(VELM_SHARE_DB_PATH ".bak"));
    // Closing the last write end of done ends the child's read, which lets it exit and drop the
    // lock; the wait then reaps it.
    close(done[1]);
    waitpid(holder, nullptr, 0);
}

}  // namespace
