// The appliance-setting steps: each runs twice, and the second run changes
// no byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "../../migration/updater_lib/step_helpers.h"
#include "sandbox.h"
#include "steps_setting_support.h"
#include "velm/core/base64.h"
#include "velm/core/file.h"
#include "velm/migration.h"

using namespace velm::test;
using Strings = std::vector<std::string>;

namespace {

// Checks the steps that change appliance settings, mainly keys of /etc/velminfo.conf. A test
// writes a small settings file, runs the step, usually through run_twice(), and compares single
// keys through key() or the whole file. Some steps are not repeatable by nature, such as rotating
// values or encrypting a password again; for those the tests remove /usr/velm/etc/.migrated when a
// step that has already succeeded has to do its work once more. Programs, log lines and disk
// errors come from the sandbox helpers.
constexpr char kConf[] = "/etc/velminfo.conf";
constexpr char kDefaults[] = "/etc.defaults/velminfo.conf";

// Turns the three outcomes of a lookup into text: a positive result gives the value, 0 gives
// "<absent>" and a negative one "<error>". A missing key and a failed read thus stay apart in a
// comparison.
std::string key(const char *name, const char *file = kConf) {
    char value[4096] = "";
    int found = VLIBCFileGetKeyValue(file, name, value, sizeof value, 0);
    return found > 0 ? value : found == 0 ? "<absent>" : "<error>";
}

}  // namespace

// The values move in a ring: usb takes the sdcard value, sdcard the esata value and esata the usb
// value, so 5, 6, 7 become 6, 7, 5. A missing source counts as 0.01, which is why a lone usb value
// of 5 ends up under esata and the other two get 0.01.
TEST(SettingSteps, WarningPercentRotatesOnce) {
    struct Case {
        const char *name;
        const char *conf;
        Strings disk;       // usb, sdcard, esata after the step
        Strings partition;  // the same for the partition keys
    };
    const Case cases[] = {
        {"all present",
         "usb_disk_warning_percent=\"5\"\nsdcard_warning_percent=\"6\"\nesata_disk_warning_percent=\"7\"\n"
         "usb_partition_warning_percent=\"1\"\nsdcard_partition_warning_percent=\"2\"\nesata_partition_warning_percent=\"3\"\n",
         {"6", "7", "5"},
         {"2", "3", "1"}},
        {"only usb", "usb_disk_warning_percent=\"5\"\n", {"0.01", "0.01", "5"}, {"0.01", "0.01", "0.01"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The record of the previous case's success lies here. With it in place the step would not
        // rotate this case's values.
        remove_path("/usr/velm/etc/.migrated");
        write_file(kConf, c.conf);
        // A second rotation would give 7, 5, 6, so an unchanged file proves that the step ran its
        // change once.
        EXPECT_EQ(run_twice(UpdateWarningPercent, {kConf}), 0);
        EXPECT_EQ((Strings{key("usb_disk_warning_percent"), key("sdcard_warning_percent"), key("esata_disk_warning_percent")}),
                  c.disk);
        EXPECT_EQ((Strings{key("usb_partition_warning_percent"), key("sdcard_partition_warning_percent"),
                           key("esata_partition_warning_percent")}),
                  c.partition);
    }
    EXPECT_TRUE(syslog_contains("Failed to get key sdcard_warning_percent from file /etc/velminfo.conf."));
}

TEST(SettingSteps, WarningPercentMovesAllKeysOrNone) {
    const std::string conf =
        "usb_disk_warning_percent=\"5\"\nsdcard_warning_percent=\"6\"\n"
        "esata_disk_warning_percent=\"7\"\nusb_partition_warning_percent=\"1\"\n";
    // Whichever rewrite of the settings file fails (at its sync), no key may
    // have moved while others stayed: a rerun would rotate the moved ones
    // again.
    for (int failing = 1; failing <= 6; ++failing) {
        SCOPED_TRACE(failing);
        clear_faults();
        remove_path("/usr/velm/etc/.migrated");
        write_file(kConf, conf);
        inject_fault("fsync", kConf, failing, EIO);
        if (UpdateWarningPercent() != 0) {
            EXPECT_TRUE(syslog_contains("Failed to write /etc/velminfo.conf"));
            EXPECT_EQ(read_file(kConf), conf);
            EXPECT_FALSE(exists("/usr/velm/etc/.migrated/UpdateWarningPercent")) << "a failed run must run again";
            // No partly written neighbour of the settings file may be left. The final dot in the
            // searched text keeps velminfo.conf itself from matching.
            for (const std::string &name : dir_entries("/etc"))
                EXPECT_EQ(name.find("velminfo.conf."), std::string::npos);
        }
        // The next run (or this one) rotates every key, once.
        EXPECT_EQ(run_twice(UpdateWarningPercent, {kConf}), 0);
        // The sdcard partition key is missing from the input, so the usb partition key gets 0.01,
        // and the esata partition key takes the usb value 1.
        EXPECT_EQ(
            (Strings{key("usb_disk_warning_percent"), key("sdcard_warning_percent"), key("esata_disk_warning_percent"),
                     key("usb_partition_warning_percent"), key("esata_partition_warning_percent")}),
            (Strings{"6", "7", "5", "0.01", "1"}));
    }
}

TEST(SettingSteps, Port412ConflictResetsAndNotifiesOnce) {
    const FakeProgram notify = install_fake("/usr/velm/bin/velmqrvnotify");
    // The value 4120 merely starts with 412 and must stay, so the whole value has to be compared.
    // There is no httpport here, and the step must not add one.
    write_file(kConf,
               "admin_port=\"412\"\nsecure_admin_port=\"4120\"\nhttpsport=\"412\"\nftpport=\"21\"\nsyslogport=\"412\"\n");
    EXPECT_EQ(run_twice(UpdatePort412Conflict, {kConf}), 0);
    EXPECT_EQ(read_file(kConf),
              "admin_port=\"5000\"\nsecure_admin_port=\"4120\"\nhttpsport=\"0\"\nftpport=\"21\"\nsyslogport=\"514\"\n");
    EXPECT_EQ(key("httpport"), "<absent>");
    const std::vector<Strings> expected = {
        {"/usr/velm/bin/velmqrvnotify", "@administrators", "qrvnotify:system_event", "QRV's port 412 conflict, reset to 5000."},
        {"/usr/velm/bin/velmqrvnotify", "@administrators", "qrvnotify:system_event", "HTTPS's port 412 conflict, reset to 0."},
        {"/usr/velm/bin/velmqrvnotify", "@administrators", "qrvnotify:system_event", "Syslog's port 412 conflict, reset to 514."},
    };
    // Compares the complete list of calls: three ports were reset, and the second run, which finds
    // no conflict, adds no message.
    EXPECT_EQ(notify.calls(), expected);
    EXPECT_TRUE(syslog_contains("admin_port conflict: reset to 5000"));
}

// Each row names its step, both settings files and the result wanted from both runs. A row may
// expect -1: then the second run must fail in the same way, and the file must keep its old
// content.
TEST(SettingSteps, BootEventSettingsTable) {
    struct Case {
        const char *name;
        int (*step)();
        const char *defaults;
        const char *conf;
        const char *flag;  // a file made under "/" first
        int result;
        const char *after;
    };
    const Case cases[] = {
        {"deep sleep kept where the model has it", MigrateCheckSataDeepSleep, "sata_deep_sleep_en=\"yes\"\n",
         "sata_deep_sleep_en=\"yes\"\nsatadeepsleeptimer=\"10\"\nx=\"1\"\n", nullptr, 0,
         "sata_deep_sleep_en=\"yes\"\nsatadeepsleeptimer=\"10\"\nx=\"1\"\n"},
        {"deep sleep dropped where it has not", MigrateCheckSataDeepSleep, "maxlanport=\"2\"\n",
         "sata_deep_sleep_en=\"yes\"\nsatadeepsleeptimer=\"10\"\nx=\"1\"\n", nullptr, 0, "x=\"1\"\n"},
        {"max LAN port from the defaults", MigrateCheckInfoMaxLanPort, "maxlanport=\"4\"\n", "maxlanport=\"2\"\nx=\"1\"\n",
         nullptr, 0, "maxlanport=\"4\"\nx=\"1\"\n"},
        {"no max LAN port among the defaults", MigrateCheckInfoMaxLanPort, "x=\"1\"\n", "maxlanport=\"2\"\n", nullptr, -1,
         "maxlanport=\"2\"\n"},
        {"not configured yet", MigrateSetConfigureToNo, "", "configured=\"yes\"\n", nullptr, 0, "configured=\"no\"\n"},
        {"installed by the installer tool", MigrateSetConfigureToNo, "", "configured=\"yes\"\n", "/.GRINST_OK", 0,
         "configured=\"yes\"\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(kDefaults, c.defaults);
        write_file(kConf, c.conf);
        // A flag file from an earlier row would change what MigrateSetConfigureToNo does, so it is
        // removed first and made again just for the row that asks for it.
        remove_path("/.GRINST_OK");
        if (c.flag) write_file(c.flag, "");
        EXPECT_EQ(run_twice(c.step, {kConf}), c.result);
        EXPECT_EQ(read_file(kConf), c.after);
    }
    EXPECT_TRUE(syslog_contains("[MigrateCheckInfoMaxLanPort] failed to get maxlanport from /etc.defaults/velminfo.conf errno="));
    EXPECT_TRUE(syslog_contains("[MigrateSetConfigureToNo] Success to set 'configured' of /etc/velminfo.conf to no"));
}

TEST(SettingSteps, EventPasswordReachesTheCurrentFormThroughBoth) {
    // Quotes, blanks and an equals sign are characters the settings format itself uses, so the
    // password also tests how the value is read.
    const std::string secret = "mail pass \"x\" = y";
    write_file(kConf, "eventpass=\"" + secret + "\"\nz=\"1\"\n");
    ASSERT_EQ(run_twice(UpdateEventPassToCrypted, {kConf}), 0);
    EXPECT_EQ(key("eventpass"), "<absent>");
    const std::string older = key("eventpasscrypted");
    // The older form: scrambled and base64-encoded up to the first 0 byte.
    char scrambled[4095];
    ASSERT_EQ(BufCryptLenCheck(secret.c_str(), scrambled, sizeof scrambled), 0);
    // The + 1 takes the closing 0 byte into the encoded data, so the expected text differs from an
    // encoding of the visible characters alone.
    EXPECT_EQ(older, VELMEncodingBase64EncodeStr(scrambled, static_cast<int>(std::strlen(scrambled)) + 1));

    // This step works on what the first one stored, so the order of the two is fixed: plain text,
    // older form, current form.
    ASSERT_EQ(run_twice(UpdateEventPassCrypt, {kConf}), 0);
    const std::string current = key("eventpasscrypted");
    char plain[4096] = "";
    // The current form is checked by decrypting it and comparing the result with the password, not
    // against a fixed text.
    ASSERT_NE(VLIBCryptSzDecrypt(current.c_str(), plain, sizeof plain), nullptr);
    EXPECT_EQ(plain, secret);
    EXPECT_EQ(key("z"), "1");
    // Neither step may write the password into the log.
    for (const auto &line : syslog_lines()) EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;

    // A stored text that is no base64 is left as it was (on a system where
    // the step has not succeeded yet).
    remove_path("/usr/velm/etc/.migrated");
    write_file(kConf, "eventpasscrypted=\"not*base64\"\n");
    EXPECT_EQ(UpdateEventPassCrypt(), -1);
    EXPECT_TRUE(syslog_contains("VELMEncodingBase64Decode failed"));
    EXPECT_EQ(read_file(kConf), "eventpasscrypted=\"not*base64\"\n");
}

TEST(SettingSteps, TimeZoneIsAppliedAgain) {
    // The longest name the zone module keeps fills the first buffer exactly.
    // (A zone without daylight time: the C library caches a zone within
    // one process.)
    const std::string zone(255, 'Z');
    const std::string zone_dir = "/usr/share/zoneinfo/Timezone/";
    // The test zone borrows the data of Etc/GMT-8. In both that name and "CST-8" the minus sign
    // means east of Greenwich, so the zone file and the list entry agree on UTC+8.
    write_file(zone_dir + zone, read_file("/usr/share/zoneinfo/Etc/GMT-8"));
    write_file(zone_dir + "tzlist", zone + "=CST-8\n");
    make_dir("/etc/sysconfig");
    write_file(kConf, "timezone=\"" + zone + "\"\n");
    // All four files take part in the comparison after the second run, as applying a zone reaches
    // beyond the settings file.
    EXPECT_EQ(run_twice(UpdateTimeZone, {kConf, "/etc/localtime", "/etc/TZ", "/etc/sysconfig/clock"}), 0);
    EXPECT_EQ(read_file("/etc/localtime"), read_file(zone_dir + zone));
    EXPECT_EQ(read_file("/etc/TZ"), "CST-8\n");
    EXPECT_TRUE(syslog_contains("update zoneinfo: " + zone));

    // Nothing configured: nothing to apply again.
    write_file(kConf, "hostname=\"nas\"\n");
    // A missing timezone key is a success, unlike the unknown name below, which has neither a zone
    // file nor a list entry made for it here.
    EXPECT_EQ(UpdateTimeZone(), 0);
    EXPECT_TRUE(syslog_contains("no time zone configured, nothing to apply again"));
    // A stored zone the module does not accept fails.
    write_file(kConf, "timezone=\"Nowhere\"\n");
    EXPECT_EQ(UpdateTimeZone(), -1);
    EXPECT_TRUE(syslog_contains("set timezone failed"));
}
