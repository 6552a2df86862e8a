// The package and service steps: each runs twice, and the second run
// changes no byte.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "local_user.h"
#include "sandbox.h"
#include "steps_setting_support.h"
#include "velm/core/base64.h"
#include "velm/core/file.h"
#include "velm/migration.h"

using namespace velm::test;
using Strings = std::vector<std::string>;

namespace {

// Gives "<absent>" when the read returns non-zero, so a comparison tells a key that could not be
// read from one whose value is empty.
std::string section_value(const char *file, const char *section, const char *key) {
    char value[4096] = "";
    return VLIBCFileGetSectionValue(file, section, key, value, sizeof value) == 0 ? value : "<absent>";
}

// md5sum prints the hash, blanks and the file name, so the text is cut at the first blank. Output
// with no blank comes back whole, and an md5sum that prints nothing gives an empty string, which
// then fails the comparison.
std::string md5_of(const std::string &path) {
    const RunResult r = run({"/usr/bin/md5sum", path});
    return r.out.substr(0, r.out.find(' '));
}

}  // namespace

TEST(PackageSteps, DpkgStatusIsEmptiedButALinkIsNotFollowed) {
    write_file("/var/lib/dpkg/status", "Package: old\n");
    EXPECT_EQ(run_twice(MigrateTruncateDpkgStatus, {"/var/lib/dpkg/status"}), 0);
    EXPECT_EQ(read_file("/var/lib/dpkg/status"), "");

    write_file("/etc/victim", "keep\n");
    // symlink() fails with EEXIST on a name already taken, so the file emptied above has to go
    // before the link can stand in its place.
    remove_path("/var/lib/dpkg/status");
    ASSERT_EQ(symlink("/etc/victim", "/var/lib/dpkg/status"), 0);
    // With a link at the status path the step must report failure and log it; success with the
    // target intact would hide that nothing was emptied.
    EXPECT_EQ(MigrateTruncateDpkgStatus(), -1);
    EXPECT_EQ(read_file("/etc/victim"), "keep\n");
    EXPECT_TRUE(syslog_contains("Failed to truncate the file [/var/lib/dpkg/status]"));
}

namespace {

constexpr char kPgData[] = "/volume1/@database/pgsql";

// Builds the data folder, the service link that points to it, and a PG_VERSION holding the version
// and a line feed. It returns void because ASSERT_EQ leaves the function it stands in without a
// value.
void pgsql_setup(const char *version) {
    make_dir(kPgData);
    make_dir("/var/services");
    remove_path("/var/services/pgsql");
    ASSERT_EQ(symlink(kPgData, "/var/services/pgsql"), 0);
    write_file(std::string(kPgData) + "/PG_VERSION", std::string(version) + "\n");
}

// Body of the fake pg_dumpall. It exits with 2 unless /run/pg.up exists, takes the output path
// from the argument after -f, writes eight statements there and prints "dump done" to standard
// output. Six statements name the role admin; the last two are bait that an edit must leave alone.
const char kDumpAll[] = R"SH([ -f /run/pg.up ] || { echo "could not connect to server" >&2; exit 2; }
while [ $# -gt 0 ]; do [ "$1" = -f ] && out=$2; shift; done
printf '%s\n' 'CREATE ROLE admin;' 'ALTER ROLE admin WITH SUPERUSER;' 'CREATE DATABASE shop WITH OWNER = admin;' \
  'ALTER TABLE t OWNER TO admin;' 'REVOKE ALL ON t FROM admin;' 'GRANT ALL ON t TO admin;' \
  'INSERT INTO other VALUES (1);' 'GRANT ALL ON u TO administrators;' > "$out"
echo "dump done"
)SH";

// What the eight statements become. CREATE ROLE and ALTER ROLE turn into the two empty lines at
// the top, and the next four have admin replaced by postgres. The name matches as a whole word:
// "administrators" starts with admin and still stays as it is.
constexpr char kEditedDump[] = "\n\nCREATE DATABASE shop WITH OWNER = postgres;\nALTER TABLE t OWNER TO postgres;\n"
                               "REVOKE ALL ON t FROM postgres;\nGRANT ALL ON t TO postgres;\n"
                               "INSERT INTO other VALUES (1);\nGRANT ALL ON u TO administrators;\n";

}  // namespace

TEST(PackageSteps, PgsqlDumpOfTheOldVersionEditedAndSummed) {
    pgsql_setup("8.3");
    // start creates /run/pg.up and stop removes it, so the fake dump program works only between
    // the two calls. A step that dumped before the start or after the stop would fail here.
    const FakeProgram server =
        install_fake("/usr/velm/etc.defaults/rc.d/S20pgsql.sh", "case $1 in start) : > /run/pg.up;; stop) rm -f /run/pg.up;; esac");
    install_fake("/usr/velm/pgsql/bin/pg_dumpall", kDumpAll);
    // Answers as openssl does for standard input, "(stdin)= " and then the hash. The .md5 file is
    // later compared with the bare hash and a line feed, so the prefix must not reach it.
    install_fake("/usr/velm/bin/openssl", "[ \"$1\" = md5 ] && echo \"(stdin)= $(md5sum | cut -d' ' -f1)\"");
    // Something planted at the script's name is replaced, never followed.
    write_file("/etc/victim", "keep\n");
    ASSERT_EQ(symlink("/etc/victim", "/tmp/.@DDPGDUMP.sh"), 0);

    const std::string dump = std::string(kPgData) + "/pgsql-8.3.sql";
    EXPECT_EQ(run_twice(UpdatePgsqlDump, {dump, dump + ".md5", std::string(kPgData) + "/pg_upgrade_dump.log"}), 0);
    EXPECT_EQ(read_file(dump), kEditedDump);
    EXPECT_EQ(read_file(dump + ".md5"), md5_of(dump) + "\n");
    // One "dump done" after two runs shows that the log is written afresh each time; an appended
    // log would hold the line twice.
    EXPECT_EQ(read_file(std::string(kPgData) + "/pg_upgrade_dump.log"), "dump done\n");
    EXPECT_EQ(read_file("/etc/victim"), "keep\n");
    EXPECT_FALSE(exists("/tmp/.@DDPGDUMP.sh"));
    EXPECT_FALSE(exists(dump + ".tmp"));
    // Two runs give two start and stop pairs: the second run makes the dump again and arrives at
    // the same bytes, and each run stops the server it started.
    const std::vector<Strings> runs = {{server.path, "start"}, {server.path, "stop"}, {server.path, "start"}, {server.path, "stop"}};
    EXPECT_EQ(server.calls(), runs);

    // The server does not come up: the dump fails and the good one stays.
    install_fake("/usr/velm/etc.defaults/rc.d/S20pgsql.sh", "exit 1");
    // The last stop removed /run/pg.up and this start does not create it, so pg_dumpall exits with
    // 2. The dump of the earlier runs must survive that, with neither a partial file nor the
    // script left behind.
    EXPECT_EQ(UpdatePgsqlDump(), -1);
    EXPECT_TRUE(syslog_contains("failed to dump database"));
    EXPECT_EQ(read_file(dump), kEditedDump);
    EXPECT_FALSE(exists(dump + ".tmp"));
    EXPECT_FALSE(exists("/tmp/.@DDPGDUMP.sh"));
}

TEST(PackageSteps, PgsqlDumpLeavesAnotherVersionAlone) {
    pgsql_setup("9.3");
    const FakeProgram server = install_fake("/usr/velm/etc.defaults/rc.d/S20pgsql.sh");
    EXPECT_EQ(UpdatePgsqlDump(), 0);
    // The version decides before anything is started: with 9.3 the server script is not called at
    // all, and the step still counts as done.
    EXPECT_TRUE(server.calls().empty());
    EXPECT_FALSE(exists(std::string(kPgData) + "/pgsql-8.3.sql"));
}

// The data folder belongs to the database user, who may put links at every
// name the step writes there (and a FIFO or a link at PG_VERSION): root
// writes through none of them, never waits on the FIFO, and the outputs are
// fresh files of root's in place of the links.
TEST(PackageSteps, PgsqlDumpWritesThroughNothingTheDatabaseUserPlants) {
    using velm::test::as_user;
    using velm::test::kLocalUser;
    pgsql_setup("8.3");
    // The database user owns the folder, so it can create and replace names in it without any help
    // from root.
    ASSERT_EQ(chown(kPgData, kLocalUser, kLocalUser), 0);
    ASSERT_EQ(chmod(kPgData, 0700), 0);
    install_fake("/usr/velm/etc.defaults/rc.d/S20pgsql.sh",
                 "case $1 in start) : > /run/pg.up;; stop) rm -f /run/pg.up;; esac");
    install_fake("/usr/velm/pgsql/bin/pg_dumpall", kDumpAll);
    install_fake("/usr/velm/bin/openssl", "[ \"$1\" = md5 ] && echo \"(stdin)= $(md5sum | cut -d' ' -f1)\"");
    // Both the final names and the .tmp names beside them, so a link is met whether the step
    // writes an output directly or through a working file.
    const Strings names = {"pg_upgrade_dump.log", "pgsql-8.3.sql.tmp", "pgsql-8.3.sql.md5.tmp", "pgsql-8.3.sql",
                           "pgsql-8.3.sql.md5"};
    const std::string data = kPgData;
    // One target for each link, so a changed file tells which name was written through. Mode 0600
    // keeps the targets closed to other users.
    for (const auto &name : names) write_file("/etc/victim-" + name, "keep\n", 0600);
    ASSERT_TRUE(as_user(kLocalUser, [&] {
        for (const auto &name : names)
            if (symlink(("/etc/victim-" + name).c_str(), (data + "/" + name).c_str()) != 0) return false;
        return true;
    }));
    // The planted links must not stop the step either: it has to succeed and still produce its
    // three outputs.
    EXPECT_EQ(UpdatePgsqlDump(), 0);
    for (const auto &name : names) EXPECT_EQ(read_file("/etc/victim-" + name), "keep\n") << name;
    struct stat st {};
    for (const char *name : {"pgsql-8.3.sql", "pgsql-8.3.sql.md5", "pg_upgrade_dump.log"}) {
        // lstat looks at the name itself. stat would follow a link left in place and report its
        // target, a regular file, and the check would pass wrongly.
        ASSERT_EQ(lstat((data + "/" + name).c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
        EXPECT_EQ(st.st_uid, 0u) << name;
    }
    EXPECT_EQ(read_file(data + "/pgsql-8.3.sql"), kEditedDump);
    EXPECT_EQ(read_file(data + "/pg_upgrade_dump.log"), "dump done\n");
    // Only the user's own links and what the step made are left.
    EXPECT_EQ(dir_entries(data),
              (std::set<std::string>{"PG_VERSION", "pg_upgrade_dump.log", "pgsql-8.3.sql", "pgsql-8.3.sql.md5",
                                     "pgsql-8.3.sql.md5.tmp", "pgsql-8.3.sql.tmp"}));

    // PG_VERSION a FIFO or a link to a file that says "8.3": nothing to do.
    write_file("/etc/version", "8.3\n", 0600);
    // First the FIFO, then the link. Opening a FIFO for reading normally blocks until a writer
    // comes, and following the link would read "8.3" and start the server; the empty call list
    // rules out the second.
    for (const bool fifo : {true, false}) {
        remove_path(data + "/PG_VERSION");
        ASSERT_TRUE(as_user(kLocalUser, [&] {
            return fifo ? mkfifo((data + "/PG_VERSION").c_str(), 0600) == 0
                        : symlink("/etc/version", (data + "/PG_VERSION").c_str()) == 0;
        }));
        const FakeProgram server = install_fake("/usr/velm/etc.defaults/rc.d/S20pgsql.sh");
        alarm(30);  // a wait on the FIFO fails the test instead of hanging it
        EXPECT_EQ(UpdatePgsqlDump(), 0);
        // Cancels the pending alarm, whose signal would otherwise end the process in the middle of
        // a later test.
        alarm(0);
        EXPECT_TRUE(server.calls().empty());
    }
}

TEST(PackageSteps, MailBackupKeepsTheFirstCopies) {
    const Strings names = {"aliases", "main.cf", "master.cf", "dovecot.conf"};
    Strings kept;
    for (const auto &name : names) {
        write_file("/usr/velm/wendrick/etc/" + name, "old " + name + "\n");
        kept.push_back("/usr/velm/etc/packages/Quillpost/OldConf/" + name);
    }
    // The first run saves the "old" files. The sources are then changed to "new" and the step runs
    // twice more, so a step that refreshed its copies would lose the original settings and fail
    // the comparison below.
    EXPECT_EQ(UpdateMailConfBackup(), 0);
    for (const auto &name : names) write_file("/usr/velm/wendrick/etc/" + name, "new " + name + "\n");
    EXPECT_EQ(run_twice(UpdateMailConfBackup, kept), 0);
    for (const auto &name : names) {
        EXPECT_EQ(read_file("/usr/velm/etc/packages/Quillpost/OldConf/" + name), "old " + name + "\n");
    }
}

TEST(PackageSteps, SyslogSettingsMoveAndThePackageGoes) {
    // The three flags up front say which files exist before the step: the former client file, the
    // client file at its new place, and the package with its settings. The last two fields are the
    // expected result and whether the package is uninstalled.
    struct Case {
        const char *name;
        bool old_client, new_client, package;
        int result;
        bool uninstalled;
    };
    const Case cases[] = {
        {"client and server to move", true, false, true, 0, true},
        {"no client settings at all", false, false, true, 0, true},
        {"moved before", false, true, false, 0, false},
    };
    const Strings files = {"/etc/velmsyslog/client.conf", "/etc/velmsyslog/server.conf", "/etc/velmsyslog/notify.conf",
                           "/etc/velmsyslog/notify.filter", "/etc/velmsyslog.conf"};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left. Without this the client.conf moved in the first case
        // would still be there in the second, which is meant to have no client settings.
        for (const char *p : {"/etc/velmsyslog", "/etc/velmsyslog.conf", "/var/packages", "/usr/velm/etc/velmsyslog"})
            remove_path(p);
        if (c.old_client) write_file("/etc/velmsyslog.conf", "server=\"10.0.0.1\"\n");
        if (c.new_client) write_file("/etc/velmsyslog/client.conf", "server=\"10.0.0.1\"\n");
        if (c.package) {
            for (const char *f : {"setting.conf", "notify.conf", "notify.filter"}) {
                // Each file holds its own name, so the content shows where a moved file came from:
                // server.conf must end up with "setting.conf".
                write_file(std::string("/var/packages/Tallybrook/etc/") + f, std::string(f) + "\n");
            }
        }
        make_dir("/usr/velm/etc/velmsyslog/syslog.d");
        write_file("/usr/velm/etc/velmsyslog/system.conf", "x\n");
        // Stands in for the package manager by deleting the folder named by its second argument.
        // The first run thus removes the package, and the second finds none and makes no call,
        // which is why two runs expect one call.
        const FakeProgram pkg = install_fake("/usr/velm/bin/velmpkg", "rm -rf \"/var/packages/$2\"");
        EXPECT_EQ(run_twice(UpdateSyslogConf, files), c.result);
        EXPECT_EQ(pkg.calls().size(), c.uninstalled ? 1u : 0u);
        // These leftovers must go in all three cases, also where the settings were moved before
        // and no package is installed.
        EXPECT_FALSE(exists("/usr/velm/etc/velmsyslog/syslog.d"));
        EXPECT_FALSE(exists("/usr/velm/etc/velmsyslog/system.conf"));
        if (c.old_client) {
            EXPECT_EQ(read_file("/etc/velmsyslog/client.conf"), "server=\"10.0.0.1\"\n");
        }
        if (c.package) {
            EXPECT_EQ(read_file("/etc/velmsyslog/server.conf"), "setting.conf\n");
            EXPECT_EQ(read_file("/etc/velmsyslog/notify.filter"), "notify.filter\n");
        }
    }
}

TEST(PackageSteps, PackageStartScriptsGoWhereThePackageStartsItself) {
    write_file("/usr/local/etc/rc.d/a.sh", "#!/bin/sh\n", 0755);
    write_file("/usr/local/etc/rc.d/b.sh", "#!/bin/sh\n", 0755);
    // Only a has a folder under /var/packages, and the script's name without ".sh" is what ties
    // the two together. So a.sh goes, while b.sh, which has no such package, stays.
    make_dir("/var/packages/a");
    EXPECT_EQ(run_twice(UpdateRemovePkgRcScripts, {"/usr/local/etc/rc.d/a.sh", "/usr/local/etc/rc.d/b.sh"}), 0);
    EXPECT_FALSE(exists("/usr/local/etc/rc.d/a.sh"));
    EXPECT_TRUE(exists("/usr/local/etc/rc.d/b.sh"));
    // Nothing to remove is no failure.
    remove_path("/usr/local/etc/rc.d");
    EXPECT_EQ(UpdateRemovePkgRcScripts(), 0);
    EXPECT_TRUE(syslog_contains("no package start scripts in /usr/local/etc/rc.d"));
}

TEST(PackageSteps, SnmpLocalAccessLineOnce) {
    struct Case {
        const char *name;
        const char *settings;
        const char *defaults;
        const char *before;
        const char *after;
    };
    // The agent's state decides what happens to the old content: with runsnmpd "yes" the line is
    // added after a blank line, with "no" it replaces everything. The community is looked for in
    // the defaults file too; "a b;" holds a blank and a semicolon, is refused, and "hunb" is used
    // as when none is set.
    const Case cases[] = {
        {"agent running keeps its settings", "runsnmpd=\"yes\"\n", "", "syslocation here\n",
         "syslocation here\n\nrocommunity hunb localhost\n"},
        {"agent off gets only the line", "runsnmpd=\"no\"\n", "", "syslocation here\n", "rocommunity hunb localhost\n"},
        {"community from the defaults", "", "snmp_local_community=\"qwer\"\n", nullptr, "rocommunity qwer localhost\n"},
        {"a bad community setting", "", "snmp_local_community=\"a b;\"\n", nullptr, "rocommunity hunb localhost\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file("/etc/velminfo.conf", c.settings);
        write_file("/etc.defaults/velminfo.conf", c.defaults);
        remove_path("/usr/velm/etc/snmpd.conf");
        // A null "before" means no snmpd.conf at all. The folder is still made, so the step has a
        // place to create the file in.
        if (c.before)
            write_file("/usr/velm/etc/snmpd.conf", c.before);
        else
            make_dir("/usr/velm/etc");
        EXPECT_EQ(run_twice(UpdateSnmpdConf, {"/usr/velm/etc/snmpd.conf"}), 0);
        EXPECT_EQ(read_file("/usr/velm/etc/snmpd.conf"), c.after);
    }
    // An SNMP community works as a password, so the configured one must not show up in the log.
    for (const auto &line : syslog_lines()) EXPECT_EQ(line.text.find("qwer"), std::string::npos) << line.text;
}

TEST(PackageSteps, SmsProviderOrangeRetired) {
    constexpr char kSms[] = "/usr/velm/etc/velmsms.conf";
    const std::string orange = "[Orange]\n\turl=\"o\"\n[clickatell]\n\turl=\"c\"\n";
    struct Case {
        const char *server;
        const char *after;
    };
    // With Orange selected, the provider becomes clickatell, user and password are emptied and
    // sending is switched off, since that account belonged to Orange. With clickatell selected,
    // only the [Orange] section goes. Whole texts are compared, so the order of the keys counts:
    // passwd, user, server, sms_enable in the first case.
    const Case cases[] = {
        {"Orange",
         "[velmsms]\n\tpasswd=\"\"\n\tuser=\"\"\n\tserver=\"clickatell\"\n\tsms_enable=\"no\"\n[clickatell]\n\turl="
         "\"c\"\n"},
        {"clickatell",
         "[velmsms]\n\tserver=\"clickatell\"\n\tsms_enable=\"yes\"\n\tuser=\"me\"\n\tpasswd=\"x\"\n[clickatell]\n\turl="
         "\"c\"\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.server);
        write_file(kSms, "[velmsms]\n\tserver=\"" + std::string(c.server) +
                             "\"\n\tsms_enable=\"yes\"\n\tuser=\"me\"\n\tpasswd=\"x\"\n" + orange);
        EXPECT_EQ(run_twice(UpdateSmsOrange, {kSms}), 0);
        EXPECT_EQ(read_file(kSms), c.after);
    }
    remove_path(kSms);
    EXPECT_EQ(UpdateSmsOrange(), 0);
}

TEST(PackageSteps, SmsPasswordReachesTheCurrentForm) {
    constexpr char kSms[] = "/usr/velm/etc/velmsms.conf";
    const std::string secret = "sms secret";
    char scrambled[64] = "";
    int cb = sizeof scrambled;
    ASSERT_EQ(VELMBufCrypt(secret.c_str(), static_cast<int>(secret.size()), scrambled, &cb), 0);
    // The older form also encodes the 0 byte that ends the scrambled text, hence the plus one: the
    // 10 characters of the secret give 11 bytes to encode.
    const std::string older = VELMEncodingBase64EncodeStr(scrambled, static_cast<int>(secret.size()) + 1);
    write_file(kSms, "[velmsms]\n\tserver=\"clickatell\"\n\tpasswd=\"" + older + "\"\n");
    EXPECT_EQ(run_twice(UpdateSmsPasswdCrypt, {kSms}), 0);
    char plain[64] = "";
    // Decrypting once must give the secret back after two runs. Had the second run encrypted the
    // stored text again, this would yield the inner encrypted text instead.
    ASSERT_NE(VLIBCryptSzDecrypt(section_value(kSms, "velmsms", "passwd").c_str(), plain, sizeof plain), nullptr);
    EXPECT_EQ(plain, secret);
    for (const auto &line : syslog_lines()) EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
}

TEST(PackageSteps, ChapSecretsEncryptedOnce) {
    constexpr char kTargets[] = "/usr/velm/etc/iscsi_target.conf";
    const std::string long_secret(48, 'L');
    write_file(kTargets,
               "[iqn.t1]\n\tpassword=pass1234567\n\tmutual_password=mutual123456\n[iqn.t2]\n\tpassword=" + long_secret +
                   "\n\tmutual_password=short\n",
               0600);
    // A link planted at the old working copy's name is never used.
    write_file("/etc/victim", "keep\n");
    ASSERT_EQ(symlink("/etc/victim", "/tmp/iscsi_target.conf"), 0);
    // The result is 0 although the second target's secret cannot be encrypted: such a secret is
    // logged and left, and does not hold up the other target.
    EXPECT_EQ(run_twice(UpdateIscsiChapPassword, {kTargets}), 0);
    char plain[64] = "";
    ASSERT_NE(VLIBCryptSzDecrypt(section_value(kTargets, "iqn.t1", "password").c_str(), plain, sizeof plain), nullptr);
    EXPECT_STREQ(plain, "pass1234567");
    ASSERT_NE(VLIBCryptSzDecrypt(section_value(kTargets, "iqn.t1", "mutual_password").c_str(), plain, sizeof plain),
              nullptr);
    EXPECT_STREQ(plain, "mutual123456");
    // Too long for the stored form: left as it was, and the target's
    // mutual secret with it.
    EXPECT_EQ(section_value(kTargets, "iqn.t2", "password"), long_secret);
    EXPECT_EQ(section_value(kTargets, "iqn.t2", "mutual_password"), "short");
    EXPECT_TRUE(syslog_contains("failed to encrypt CHAP password"));
    EXPECT_EQ(read_file("/etc/victim"), "keep\n");
    struct stat st;
    ASSERT_EQ(stat(kTargets, &st), 0);
    // The file holds secrets, so rewriting it must not widen its mode of 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const auto &line : syslog_lines()) EXPECT_EQ(line.text.find("pass1234567"), std::string::npos) << line.text;
}

TEST(PackageSteps, ChapSecretsAllOrNoneWhenOneCannotBeWritten) {
    constexpr char kTargets[] = "/usr/velm/etc/iscsi_target.conf";
    constexpr char kMarker[] = "/usr/velm/etc/.migrated/UpdateIscsiChapPassword";
    // In file order: the first two belong to iqn.t1, the last two to iqn.t2. The loop at the end
    // relies on that order when it picks the section by index.
    const std::pair<const char *, const char *> secrets[] = {
        {"password", "first-chap12"},
        {"mutual_password", "first-mutual"},
        {"password", "secnd-chap12"},
        {"mutual_password", "secnd-mutual"},
    };
    // Each 12-character secret grows by 4 once encrypted. The file ends 12
    // bytes short of a page, so the first three secrets keep the copy within
    // one page and the last one needs a second page that a full file system
    // (room for the file, its copy and one rewrite of one page) does not have.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const std::string sections =
        std::string("[iqn.t1]\n\tpassword=") + secrets[0].second + "\n\tmutual_password=" + secrets[1].second +
        "\n[iqn.t2]\n\tpassword=" + secrets[2].second + "\n\tmutual_password=" + secrets[3].second + "\n";
    // The comment line pads the file to its size; the 2 taken off stands for the "#" and the line
    // feed around the dashes. With a page of 4096 bytes the file has 4084, then 4088, 4092 and
    // 4096 after three secrets, and 4100 after the fourth.
    const std::string conf = "#" + std::string(page - 12 - sections.size() - 2, '-') + "\n" + sections;
    ASSERT_EQ(conf.size(), page - 12);
    make_dir("/usr/velm/etc");
    // tmpfs hands out space in whole pages, so three pages are a hard limit that even a root
    // process meets, and one byte past a page costs a full page more.
    ASSERT_EQ(mount("tmpfs", "/usr/velm/etc", "tmpfs", 0, ("size=" + std::to_string(3 * page)).c_str()), 0);
    write_file(kTargets, conf, 0600);

    EXPECT_EQ(UpdateIscsiChapPassword(), -1);
    EXPECT_TRUE(syslog_contains("failed to set Mutual CHAP password"));
    // The three secrets that did fit must not show here: the conversions are made in the copy, and
    // the real file changes only when all have succeeded.
    EXPECT_EQ(read_file(kTargets), conf);
    // Without the marker the step does not count as done, so the next run tries again.
    EXPECT_FALSE(exists(kMarker));
    EXPECT_EQ(dir_entries("/usr/velm/etc"), std::set<std::string>{"iscsi_target.conf"});

    // Room again: the next run converts every secret, once.
    ASSERT_EQ(mount("tmpfs", "/usr/velm/etc", "tmpfs", MS_REMOUNT, "size=1m"), 0);
    EXPECT_EQ(run_twice(UpdateIscsiChapPassword, {kTargets}), 0);
    EXPECT_TRUE(exists(kMarker));
    // Four secrets, each 4 bytes longer, make 16. A secret left plain would make the file shorter,
    // and one encrypted twice would make it longer.
    EXPECT_EQ(read_file(kTargets).size(), conf.size() + 16);
    for (size_t i = 0; i < std::size(secrets); ++i) {
        SCOPED_TRACE(secrets[i].second);
        char plain[64] = "";
        const std::string stored = section_value(kTargets, i < 2 ? "iqn.t1" : "iqn.t2", secrets[i].first);
        ASSERT_NE(VLIBCryptSzDecrypt(stored.c_str(), plain, sizeof plain), nullptr) << stored;
        EXPECT_STREQ(plain, secrets[i].second);
        for (const auto &line : syslog_lines()) EXPECT_EQ(line.text.find(secrets[i].second), std::string::npos);
    }
    // Takes the small file system away again, so that whatever uses this folder next is not bound
    // by its limit or its files.
    ASSERT_EQ(umount("/usr/velm/etc"), 0);
}
