// An update runs a versioned step, and the next boot's configuration upgrade
// may run it again: the second run must leave every file byte for byte as
// the first one left it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "disk_fixture.h"
#include "sandbox.h"
#include "velm/core/file.h"
#include "velm/migration.h"

using namespace velm::test;

namespace {

// One row of the table below. The setup runs once, the step twice, and the listed files are
// compared between the two runs; the step has to return 0 both times.
struct TwiceCase {
    const char *name;
    std::function<void()> setup;
    int (*step)();
    std::vector<std::string> files;
    // What the first run must have done (so that the second has something
    // to leave alone).
    std::function<void()> check_first;
};

// Missing files are recorded under a marker text, so a row may list files that its step removes or
// does not create, and a change in either direction is still noticed.
std::map<std::string, std::string> snapshot(const std::vector<std::string> &files) {
    std::map<std::string, std::string> contents;
    for (const auto &file : files) contents[file] = exists(file) ? read_file(file) : "<missing>";
    return contents;
}

// A failed lookup is reported with the section and key but does not stop the test; the caller then
// goes on with whatever the buffer holds, which starts out empty.
std::string section_value(const char *file, const char *section, const char *key) {
    char value[64] = "";
    EXPECT_EQ(VLIBCFileGetSectionValue(file, section, key, value, sizeof value), 0) << section << " " << key;
    return value;
}

// The crontab has one line for the local backup set, one for the LUN backup and one that belongs
// to neither. The set called idle has no line, and lun1 has no schedule_id key yet. The set name
// with a space tests that the quoted argument is read as a whole.
void backup_setup() {
    make_dir("/usr/velm/etc/lunbkp");
    write_file("/etc/velmlocalbkp.conf", "[daily set]\n\tschedule_id=\"-1\"\n[idle]\n\tschedule_id=\"-1\"\n");
    write_file("/usr/velm/etc/lunbkp/lunbkptask.conf", "[lun1]\n\tlunname=\"lun1\"\n\tbkp_ip=\"10.0.0.2\"\n");
    write_file("/etc/crontab", "0\t3\t*\t*\t*\troot\t/usr/bin/other\n"
                               "30\t2\t*\t*\t1,3\troot\t/usr/velm/bin/velmlocalbkp -a \"daily set\"\n"
                               "0\t4\t*\t*\t6\troot\t/usr/velm/bin/velmlunbkp --eq \"lun1\"\n");
}

// The daily set line becomes task 1 and the lun1 line task 2, and the two ids are written into
// their sections. Without a crontab line, idle keeps -1. The converted backup line must be gone
// from the crontab, or the job would be scheduled twice.
void backup_check() {
    EXPECT_EQ(section_value("/etc/velmlocalbkp.conf", "daily set", "schedule_id"), "1");
    EXPECT_EQ(section_value("/etc/velmlocalbkp.conf", "idle", "schedule_id"), "-1");
    EXPECT_EQ(section_value("/usr/velm/etc/lunbkp/lunbkptask.conf", "lun1", "schedule_id"), "2");
    EXPECT_EQ(section_value("/usr/velm/etc/lunbkp/lunbkptask.conf", "lun1", "dest_type"), "1");
    EXPECT_EQ(read_file("/etc/crontab").find("velmlocalbkp"), std::string::npos);
}

// Neither nobody nor http exists yet, and alice already has 1023 as her primary group, the number
// that the http account is expected to receive.
void http_setup() {
    write_file("/etc/passwd", "root:x:0:0::/root:/bin/sh\nalice:x:1025:1023::/home/alice:/bin/sh\n");
    write_file("/etc/shadow", "root:*:10933:0:99999:7:::\n", 0600);
    write_file("/etc/group", "root:x:0:\nusers:x:100:\n");
    write_file("/etc/group_desc", "users:Everyone\n");
}

// The two system accounts are put ahead of the existing lines. Alice keeps her uid 1025 but moves
// from group 1023 to 99, so she does not end up in the group number that http now uses.
void http_check() {
    EXPECT_EQ(read_file("/etc/passwd"), "nobody:x:99:99::/:/bin/false\n"
                                        "http:x:1023:1023::/var/services/web:/bin/false\n"
                                        "root:x:0:0::/root:/bin/sh\n"
                                        "alice:x:1025:99::/home/alice:/bin/sh\n");
}

constexpr char kAltSite[] = "/usr/velm/etc/sites-enabled/a.alt_port.conf";
constexpr char kAltSiteAvailable[] = "/usr/velm/etc/sites-available/b.alt_port8080.conf";

void apache_setup() {
    // The fake busybox runs its arguments as a command, so an applet call such as busybox sed ends
    // up at the ordinary tool of the same name.
    install_fake("/bin/busybox", "exec \"$@\"");
    // Two virtual hosts in one file show that the option is added after every RewriteEngine line
    // and not only after the first; the second file has the line outside any block.
    write_file(kAltSite, "<VirtualHost a>\nRewriteEngine on\n</VirtualHost>\n<VirtualHost b>\nRewriteEngine on\n</VirtualHost>\n");
    write_file(kAltSiteAvailable, "RewriteEngine on\n");
}

// There must be exactly one RewriteOptions line per RewriteEngine line here. The comparison after
// the second run then catches a step that would add it again.
void apache_check() {
    EXPECT_EQ(read_file(kAltSite), "<VirtualHost a>\nRewriteEngine on\nRewriteOptions Inherit\n</VirtualHost>\n"
                                   "<VirtualHost b>\nRewriteEngine on\nRewriteOptions Inherit\n</VirtualHost>\n");
    EXPECT_EQ(read_file(kAltSiteAvailable), "RewriteEngine on\nRewriteOptions Inherit\n");
}

// A cron entry with a command that is not one of the system's own, used as the unrelated first
// line in the crontabs below.
constexpr char kKeepLine[] = "0\t3\t*\t*\t*\troot\t/usr/bin/other\n";

// Steps whose first run other tests check in full: here only the second.
void nothing() {}

// Three rows of the table start from this crontab. Each writes it again in its setup, so none
// depends on what the step before it left, and each step also meets the lines the other two are
// not expected to share.
void crontab_setup() {
    write_file("/etc/crontab", std::string(kKeepLine) + "0\t1\t*\t*\t*\troot\t/usr/bin/vacuumdb -a\n" +
                                   "0\t22\t*\t*\t1,3\troot\t/sbin/poweroff\n" +
                                   "15\t4\t*\t*\t*\troot\t/usr/velm/bin/autoupdate.php\n");
}

// Used by the two database account rows and the root password row. It has a user whose name
// differs from mysql only in its capitals, and a root entry that still carries a password hash for
// the locking step.
void accounts_setup() {
    write_file("/etc/passwd", "root:x:0:0::/root:/bin/sh\nMySQL:x:1030:100::/home/m:/bin/sh\n");
    write_file("/etc/shadow", "root:$6$salt$hash:19000:0:99999:7:::\nMySQL:x:1:0:99999:7:::\n", 0600);
    write_file("/etc/group", "root:x:0:\n");
    // Stands in for the user tool and always reports success, so a step that calls it can go on
    // without changing any account through it.
    install_fake("/usr/velm/sbin/velmuser", "exit 0");
}

// The command update works on scheduled tasks, so the earlier conversion step has to create them
// first. A failed assertion here returns only from the setup, and the loop would still go on to
// run the step.
void backup_cmd_setup() {
    backup_setup();
    ASSERT_EQ(UpdateBackupSchedToTask(), 0);
}

TEST(StepsRunTwice, SecondRunLeavesEveryFileAsTheFirstLeftIt) {
    // Rows with nothing as their check rely on the comparison alone. The file list matters in
    // every row: a file the step touches but the row does not name could change in the second run
    // unnoticed.
    const TwiceCase cases[] = {
        {"UpdateBackupSchedToTask", backup_setup, UpdateBackupSchedToTask,
         {"/etc/velmlocalbkp.conf", "/usr/velm/etc/lunbkp/lunbkptask.conf", "/etc/crontab",
          "/usr/velm/etc/scheduled_tasks", "/tmp/scheduled_tasks"},
         backup_check},
        {"UpdateHttpNobodyUser", http_setup, UpdateHttpNobodyUser,
         {"/etc/passwd", "/etc/shadow", "/etc/group", "/etc/group_desc"}, http_check},
        {"UpdateApacheAltPortConf", apache_setup, UpdateApacheAltPortConf, {kAltSite, kAltSiteAvailable},
         apache_check},
        {"UpdateCrondConf", crontab_setup, UpdateCrondConf, {"/etc/crontab"}, nothing},
        {"UpdatePoweroffSched", crontab_setup, UpdatePoweroffSched, {"/etc/crontab"}, nothing},
        {"UpdateAutoUpdateSched", crontab_setup, UpdateAutoUpdateSched, {"/etc/crontab"}, nothing},
        {"UpdateBackupSchedCmd", backup_cmd_setup, UpdateBackupSchedCmd,
         {"/usr/velm/etc/scheduled_tasks", "/tmp/scheduled_tasks", "/etc/crontab"}, nothing},
        {"UpdateNtpConf",
         [] {
             // Two server lines stand between other directives, so the row covers a file in which
             // only part of the content concerns servers.
             write_file("/etc/ntp.conf", "driftfile /x\nserver a.pool\nserver b.pool\nfudge 1\n");
             write_file("/etc/ntp.conf.pool", "server p\n");
         },
         UpdateNtpConf, {"/etc/ntp.conf", "/etc/ntp.conf.pool"}, nothing},
        {"UpdateSmbPasswdSysUsers",
         [] {
             // Holds a full account line, a short one and a comment, so the step has to cope with
             // lines of different shape in the same file.
             write_file("/usr/velm/etc/private/smbpasswd", "admin:1024:XX:YY:[U ]:LCT-1:\ndaemon:1:XX:\n# c\n", 0600);
         },
         UpdateSmbPasswdSysUsers, {"/usr/velm/etc/private/smbpasswd"}, nothing},
        {"UpdateMysqlUser", accounts_setup, UpdateMysqlUser, {"/etc/passwd", "/etc/shadow", "/etc/group"}, nothing},
        {"UpdatePostgresUser", accounts_setup, UpdatePostgresUser, {"/etc/passwd", "/etc/shadow", "/etc/group"},
         nothing},
        {"UpdateLockRootPassword", accounts_setup, UpdateLockRootPassword, {"/etc/shadow"}, nothing},
        {"UpdateProfileLocale", [] { write_file("/etc/profile", "export LANG=C\numask 022\n"); },
         UpdateProfileLocale, {"/etc/profile"}, nothing},
        {"UpdateSmartTaskToSched",
         [] {
             make_dir("/usr/velm/etc");
             // One quick and one extended test, each on its own line, next to a crontab that has
             // both an unrelated entry and an old smartctl one.
             write_file("/usr/velm/etc/smarttasks.info", "all\tquick\t7f\t3:15\nall\textend\t41\t22:5\n");
             write_file("/etc/crontab", std::string(kKeepLine) + "0\t1\t*\t*\t*\troot\t/usr/velm/bin/smartctl -t short\n");
         },
         UpdateSmartTaskToSched,
         {"/usr/velm/etc/smarttasks.info", "/etc/crontab", "/usr/velm/etc/scheduled_tasks", "/tmp/scheduled_tasks"},
         nothing},
        {"UpdateSmartLog",
         [] {
             velm::test::disks::make_disk("sda", 4096, "serial=WD-1234\nfirmware=80.00A80\n");
             // The log names sda, which has a fake disk with a serial behind it, and sdz, for
             // which no disk is made, so both a known and an unknown device pass through the step
             // twice.
             write_file("/var/log/smart_quick_log", "/dev/sda=2015/01/01 12:00:00 passed\n/dev/sdz=x\n");
         },
         UpdateSmartLog, {"/var/log/smart_quick_log", "/var/log/smart_extend_log"}, nothing},
        {"UpdateServerCaCert", [] { write_file("/usr/velm/apache/conf/server-ca.crt", "CERT\n"); }, UpdateServerCaCert,
         {"/usr/velm/apache/conf/server-ca.crt", "/usr/velm/etc/ssl/ssl.intercrt/server-ca.crt"}, nothing},
        {"UpdateUnlinkManUtil", [] { write_file("/usr/velm/etc/manutil.conf", "x=1\n"); }, UpdateUnlinkManUtil,
         {"/usr/velm/etc/manutil.conf"}, nothing},
        {"UpdateUnlinkOldPHPConf", [] { write_file("/usr/velm/etc/php.ini", "x=1\n"); }, UpdateUnlinkOldPHPConf,
         {"/usr/velm/etc/php.ini"}, nothing},
        {"UpdateUserVhostConf",
         [] {
             // The inputs lie in the old directories while the row lists the paths under
             // /etc/httpd, so the comparison is about the results and not about the sources.
             write_file("/usr/velm/etc/sites-available/VELM.KWX.1.alt_port1.conf", "Include /usr/velm/apache/conf/x.conf\n");
             write_file("/usr/velm/etc/sites-enabled-user/u.conf", "u\n");
             write_file("/usr/velm/etc/httpd-vhost.conf-user", "v\n");
             write_file("/usr/velm/etc/httpd-ssl-vhost.conf-user", "s\n");
         },
         UpdateUserVhostConf,
         {"/etc/httpd/sites-enabled/VELM.KWX.1.alt_port1.conf", "/etc/httpd/sites-enabled-user/u.conf",
          "/etc/httpd/sites-enabled-user/httpd-vhost.conf-user", "/etc/httpd/sites-enabled-user/httpd-ssl-vhost.conf-user"},
         nothing},
        {"UpdatePhpConf",
         [] {
             // Settings and extensions are kept in separate files, and each has entries for apc
             // next to ones that have nothing to do with it. The row watches the old files and the
             // new ones under /etc/php.
             write_file("/usr/velm/etc/php/user-setting.ini", "register_globals = Off\nmemory_limit = 128M\napc.enabled = 1\n");
             write_file("/usr/velm/etc/php/extension.ini", "extension = apc.so\nextension = gd.so\n");
         },
         UpdatePhpConf,
         {"/usr/velm/etc/php/user-setting.ini", "/usr/velm/etc/php/extension.ini", "/etc/php/conf.d/user-settings.ini",
          "/etc/php/conf.d/extensions.ini"},
         nothing},
        {"UpdateGuestNetConf",
         [] {
             // The support flag is on in this row and the bridge has an address. The
             // MigrateCheckPciWifi row further down writes the same defaults file with the flag
             // off.
             write_file("/etc.defaults/velminfo.conf", "support_pci_wifi=\"yes\"\n");
             write_file("/etc/sysconfig/network-scripts/ifcfg-lbr0", "IPADDR=192.168.1.20\nNETMASK=255.255.255.0\n");
         },
         UpdateGuestNetConf,
         {"/etc/sysconfig/network-scripts/ifcfg-gbr", "/etc/dhcpd/dhcpd-gbr-gbr.conf", "/etc/dhcpd/dhcpd-gbr-gbr.info"},
         nothing},
        {"UpdateWifiConf",
         [] {
             write_file("/etc/hostapd/mac_filter/mf.conf", "x=1\n");
             write_file("/etc/parental/timectrl.info", "x=1\n");
         },
         UpdateWifiConf, {"/etc/hostapd/mac_filter/mf.conf", "/etc/parental/timectrl.info"}, nothing},
        {"MigrateCheckPciWifi",
         [] {
             // Overwrites the flag that the guest network row set to yes, since all rows share one
             // sandbox and the value would otherwise still be there.
             write_file("/etc.defaults/velminfo.conf", "support_pci_wifi=\"no\"\n");
             write_file("/etc/sysconfig/network-scripts/ifcfg-wlan0", "x=1\n");
             // A wired interface that is a bridge member, next to the wireless one, so the row
             // also covers what the step does to a file that is not for wlan0.
             write_file("/etc/sysconfig/network-scripts/ifcfg-eth0", "DEVICE=eth0\nBRIDGE=br0\nONBOOT=yes\n");
         },
         MigrateCheckPciWifi,
         {"/etc/sysconfig/network-scripts/ifcfg-wlan0", "/etc/sysconfig/network-scripts/ifcfg-eth0"}, nothing},
        {"UpdateUserVhostPhpFlags",
         [] { write_file("/etc/httpd/sites-enabled-user/u.conf", "<VirtualHost>\n  php_flag engine off\n</VirtualHost>\n"); },
         UpdateUserVhostPhpFlags, {"/etc/httpd/sites-enabled-user/u.conf"}, nothing},
    };
    // All rows run in order within a single test and one file tree. Files from earlier rows are
    // still there, so a new row has to write everything it depends on in its own setup.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        // A failed step ends the whole test, and the rows after it do not run; the trace above
        // tells which row it was.
        ASSERT_EQ(c.step(), 0);
        // Runs before the second call, so it judges the first run alone. Otherwise a step that
        // only finished its work on the second run could pass.
        c.check_first();
        const auto first = snapshot(c.files);
        ASSERT_EQ(c.step(), 0);
        // Not fatal, so one row with a changed file does not hide the results of the rows that
        // follow.
        EXPECT_EQ(snapshot(c.files), first);
    }
}

}  // namespace
