// An old configuration (build 2000) through the ordinary update's migration
// and then the next boot's configuration upgrade: the setting and package
// steps run once, and the second pass changes none of their files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox.h"
#include "steps_setting_support.h"
#include "velm/core/base64.h"
#include "velm/core/file.h"
#include "velm/migration.h"

using namespace velm::test;

namespace {

// Seeds the sandbox with settings from several areas, so one migration pass has work for many
// steps at once. Some of the values reappear in the test's checks, among them admin_port 412, the
// 5 percent USB warning and the plain mail password.
void old_configuration() {
    write_file("/etc/velminfo.conf",
               "eventpass=\"mail secret\"\nadmin_port=\"412\"\nusb_disk_warning_percent=\"5\"\n"
               "sdcard_warning_percent=\"6\"\nesata_disk_warning_percent=\"7\"\nrunsnmpd=\"yes\"\n");
    write_file("/etc.defaults/velminfo.conf", "maxlanport=\"2\"\n");
    write_file("/usr/velm/etc/velmsms.conf", "[velmsms]\n\tserver=\"Orange\"\n\tsms_enable=\"yes\"\n[Orange]\n\turl=\"o\"\n");
    write_file("/usr/velm/etc/iscsi_target.conf", "[iqn.t]\n\tpassword=chapsecret12\n", 0600);
    write_file("/usr/velm/etc/snmpd.conf", "syslocation lab\n");
    write_file("/etc/velmsyslog.conf", "server=\"10.0.0.9\"\n");
    write_file("/usr/local/etc/rc.d/Mediabox.sh", "#!/bin/sh\n", 0755);
    make_dir("/var/packages/Mediabox");
    for (const char *f : {"aliases", "main.cf", "master.cf", "dovecot.conf"}) {
        write_file(std::string("/usr/velm/wendrick/etc/") + f, std::string("old ") + f + "\n");
    }
    install_fake("/usr/velm/bin/velmqrvnotify");
    write_file("/etc/VERSION.old", "buildnumber=\"2000\"\n");
}

// The files compared before and after the second pass. Some of them, such as the syslog
// client.conf under its own directory, are not written by old_configuration, so they exist only if
// the migration creates them.
const std::vector<std::string> kFiles = {
    "/etc/velminfo.conf",           "/usr/velm/etc/velmsms.conf",  "/usr/velm/etc/iscsi_target.conf",
    "/usr/velm/etc/snmpd.conf",     "/etc/velmsyslog/client.conf", "/usr/velm/etc/packages/Quillpost/OldConf/main.cf",
    "/usr/local/etc/rc.d/Mediabox.sh",
};

// Returns a marker text when the lookup gives zero or less, so a key that is gone can be checked
// with the same string comparison as one that has a value.
std::string key(const char *name) {
    char value[256] = "";
    return VLIBCFileGetKeyValue("/etc/velminfo.conf", name, value, sizeof value, 0) > 0 ? value : "<absent>";
}

}  // namespace

TEST(SettingStepsUpgrade, OrdinaryMigrationThenBootUpgradeChangeNothingTwice) {
    old_configuration();
    // Other areas' steps find nothing of theirs here; only these files count.
    VELMConfigUpdateStepsRun(2000, CONFIG_UPDATE_EVENT_ALL, gConfigUpdateSteps);
    // Taken between the two passes, because the comparison after the boot run needs the state the
    // first pass left, not the seeded one.
    const auto after_update = snapshot_files(kFiles);
    EXPECT_EQ(key("admin_port"), "5000");
    EXPECT_EQ(key("usb_disk_warning_percent"), "6");
    EXPECT_EQ(key("eventpass"), "<absent>");
    char plain[64] = "";
    // The stored text is decrypted instead of compared, so the test does not depend on its
    // encrypted form. The assertion stops here on null, before the empty buffer is compared.
    ASSERT_NE(VLIBCryptSzDecrypt(key("eventpasscrypted").c_str(), plain, sizeof plain), nullptr);
    EXPECT_STREQ(plain, "mail secret");
    EXPECT_EQ(read_file("/usr/velm/etc/snmpd.conf"), "syslocation lab\n\nrocommunity hunb localhost\n");
    EXPECT_FALSE(exists("/usr/local/etc/rc.d/Mediabox.sh"));
    EXPECT_EQ(read_file("/etc/velmsyslog/client.conf"), "server=\"10.0.0.9\"\n");

    // The second pass is a separate process running the built updater, which is given the
    // VERSION.old file that old_configuration wrote with build 2000, the same start build as the
    // direct call above.
    const RunResult boot = run({build_artifact("updater"), "-c", "before_service_start", "-p", "/etc/VERSION.old"});
    EXPECT_EQ(snapshot_files(kFiles), after_update) << boot.err;
    // (Build 3763 holds another area's step as well.)
    EXPECT_EQ(read_file("/usr/velm/etc/velmsms.conf").find("Orange"), std::string::npos);
    // Unchanged files alone would also result from a boot run that did nothing, so the log has to
    // show that each of these builds was reached and did not fail.
    for (const char *build : {"2178", "2201", "2205", "2532", "2558", "3767", "4359", "4366", "4414", "4416"}) {
        EXPECT_TRUE(syslog_contains(std::string("update config for version: ") + build)) << build;
        EXPECT_FALSE(syslog_contains(std::string("failed to exec ") + build)) << build;
    }
}
