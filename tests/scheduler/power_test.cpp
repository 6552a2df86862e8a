/*
 * Checks the power schedule from its text file down to the control device and the serial line.
 * Tests write the files the library reads, call a VELM function, then compare the schedule file,
 * the system log or the lines the simulated device recorded. Schedule entries are stored packed in
 * one number each; enabled power-on entries are converted from local time to UTC and sent to the
 * device, and a controller command follows. The tests share fixed paths, so a case has to write or
 * remove the files it depends on first, or it sees what the previous case left.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/scheduler.h"

using velm::test::exists;
using velm::test::read_file;
using velm::test::syslog_contains;
using velm::test::write_file;

namespace {

constexpr char kConf[] = "/etc/power_sched.conf";
constexpr char kBios[] = "/dev/velmbios";
// Used in both directions: tests seed the device's state here as key=value lines, and the device's
// records are read back from the same file, so seeded lines also show up in recorded().
constexpr char kBiosDesc[] = "/dev/velmbios.desc";
// Holds support_wol, maxlanport and supportuart2, while the per-port ethN_wol_options are read
// from kSettings.
constexpr char kDefaults[] = "/etc.defaults/velminfo.conf";
constexpr char kSettings[] = "/etc/velminfo.conf";
constexpr char kTty[] = "/dev/ttyS1";

// The control device with its description.
void bios(const std::string &desc = "") {
    write_file(kBios, "");
    // Writing the description anew drops the records of an earlier case, so a loop that calls
    // bios() compares only its own.
    write_file(kBiosDesc, desc);
}

// Every value the simulated device recorded for a key, in order.
std::vector<std::string> recorded(const std::string &key) {
    std::vector<std::string> values;
    const std::string text = exists(kBiosDesc) ? read_file(kBiosDesc) : "";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a newline ends at text.size(); pos then moves past the end and the
        // loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        // The "=" is part of the prefix, so a key such as "superio_4" does not match
        // "superio_4_fa=0x53".
        if (line.rfind(key + "=", 0) == 0) values.push_back(line.substr(key.size() + 1));
        pos = end + 1;
    }
    return values;
}

std::string last_recorded(const std::string &key) {
    auto values = recorded(key);
    // The placeholder turns a missing record into a readable mismatch; back() on an empty vector
    // would be undefined.
    return values.empty() ? "(none)" : values.back();
}

// Names in /tmp that start with power_sched. A /tmp that cannot be opened counts as empty.
std::vector<std::string> tmp_entries() {
    std::vector<std::string> names;
    if (DIR *dir = opendir("/tmp")) {
        while (dirent *e = readdir(dir)) {
            std::string name = e->d_name;
            if (name.rfind("power_sched", 0) == 0) names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// Flattens entries to enabled/weekdays/hour/minute, each followed by a space, so that one string
// compare covers them all: the packed 20842270 reads as "1/62/7/30 ".
std::string entries_text(const AUTO_POWER_ENTRY *entries, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += std::to_string(entries[i].enabled) + "/" + std::to_string(entries[i].weekdays) + "/" +
                std::to_string(entries[i].hour) + "/" + std::to_string(entries[i].minute) + " ";
    }
    return text;
}

// Zone strings follow POSIX, where the offset is what must be added to local time to get UTC, so
// "UTC-8" lies eight hours ahead of UTC. tzset() makes the C library take over the changed
// variable.
void set_zone(const char *zone) {
    setenv("TZ", zone, 1);
    tzset();
}

// ---- the schedule file ----

TEST(PowerScheduleFile, WritesBothSectionsPackedAndMasked) {
    // An entry packs as enabled<<24 | weekdays<<16 | hour<<8 | minute: 1, 0x3e, 7, 30 gives
    // 0x013e071e = 20842270. The entry of 0xff bytes shows the widths kept on writing, 1, 7, 5 and
    // 6 bits, which leaves 0x017f1f3f.
    const AUTO_POWER_ENTRY on[] = {{1, 0x3e, 7, 30}, {0xff, 0xff, 0xff, 0xff}};
    // The result counts the entries of both sections in the finished file, here 2 on and 0 off.
    // The next test gets 3 for 1 on plus 2 off.
    ASSERT_EQ(2, VELMAutoPowerConfSet(VELM_POWER_ON, 2, on));
    EXPECT_EQ("[Power On schedule]\n20842270\n" + std::to_string(0x17f1f3f) + "\n[Power Off schedule]\n",
              read_file(kConf));
    // The scratch copy does not stay behind.
    EXPECT_TRUE(tmp_entries().empty());
    struct stat st {};
    ASSERT_EQ(0, stat(kConf, &st));
    EXPECT_EQ(0644u, st.st_mode & 07777);
}

TEST(PowerScheduleFile, ReplacesOneSectionAndKeepsTheOther) {
    write_file(kConf, "[Power On schedule]\n20842270\n[Power Off schedule]\n17236736\n");
    // The first entry packs to 25106181. The second is disabled but still stored, as 1<<16 =
    // 65536.
    const AUTO_POWER_ENTRY off[] = {{1, 0x7f, 23, 5}, {0, 1, 0, 0}};
    ASSERT_EQ(3, VELMAutoPowerConfSet(VELM_POWER_OFF, 2, off));
    EXPECT_EQ("[Power On schedule]\n20842270\n[Power Off schedule]\n25106181\n65536\n", read_file(kConf));

    // A null array is accepted together with count 0 and empties the section. Its header stays,
    // and the 2 counted are the off entries.
    ASSERT_EQ(2, VELMAutoPowerConfSet(VELM_POWER_ON, 0, nullptr));
    EXPECT_EQ("[Power On schedule]\n[Power Off schedule]\n25106181\n65536\n", read_file(kConf));
}

// A missing file reads as an empty schedule, 0, but a file without the section header is a
// failure, -1. Blanks may follow the header, other text may not. A line counts only if its first
// character is a digit, so " 5" is skipped. Reading applies no mask, unlike writing: 4294967295
// gives four bytes of 255.
TEST(PowerScheduleFile, ReadsSections) {
    struct Case {
        const char *name;
        const char *file;  // nullptr: no file
        int section;
        int max;
        int result;
        std::string entries;
    };
    const Case cases[] = {
        {"missing file", nullptr, VELM_POWER_ON, 100, 0, ""},
        {"no header", "20842270\n", VELM_POWER_ON, 100, -1, ""},
        {"header with other text", "[Power On schedule] x\n20842270\n", VELM_POWER_ON, 100, -1, ""},
        {"on stops at the next header", "[Power On schedule]\n20842270\n[Power Off schedule]\n17236736\n",
         VELM_POWER_ON, 100, 1, "1/62/7/30 "},
        {"off after trailing blanks", "[Power On schedule]\n20842270\n[Power Off schedule]  \n17236736\n",
         VELM_POWER_OFF, 100, 1, "1/7/3/0 "},
        {"non-digit lines skipped", "[Power On schedule]\n#1\n 5\n\n65536\n", VELM_POWER_ON, 100, 1, "0/1/0/0 "},
        {"read unmasked", "[Power On schedule]\n4294967295\n", VELM_POWER_ON, 100, 1, "255/255/255/255 "},
        {"maximum", "[Power On schedule]\n1\n2\n3\n", VELM_POWER_ON, 2, 2, "0/0/0/1 0/0/0/2 "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        velm::test::remove_path(kConf);
        if (c.file) write_file(kConf, c.file);
        AUTO_POWER_ENTRY entries[VELM_POWER_ENTRY_MAX] = {};
        const int n = VELMAutoPowerConfGet(c.section, c.max, entries);
        EXPECT_EQ(c.result, n);
        // The result -1 is not a count, so a failed read is compared as no entries.
        EXPECT_EQ(c.entries, entries_text(entries, n > 0 ? n : 0));
    }
}

// The schedule is replaced whole: a write that cannot be completed (here its
// sync fails, as on a full or failing disk) is a failure and leaves the old
// schedule byte for byte, with no scratch file beside it.
TEST(PowerScheduleFile, FailedInstallKeepsTheOldSchedule) {
    const std::string old = "[Power On schedule]\n20842270\n[Power Off schedule]\n17236736\n";
    // A mode other than 0644, the one a new file gets, makes it visible that the replacement takes
    // over the mode of the old file.
    write_file(kConf, old, 0640);
    // The fault hits the first call below; the second one succeeds without the fault being
    // cleared.
    velm::test::inject_fault("fsync", kConf, 1, EIO);
    const AUTO_POWER_ENTRY on[] = {{1, 0x3e, 7, 30}, {1, 0x41, 8, 15}};
    EXPECT_EQ(-1, VELMAutoPowerConfSet(VELM_POWER_ON, 2, on));
    EXPECT_EQ(VELMERR_WRITE, VLIBCErrGet());
    EXPECT_EQ(old, read_file(kConf));
    EXPECT_EQ(velm::test::dir_entries("/etc").count("power_sched.conf"), 1u);
    // Any other name with this prefix would be a scratch file left beside the schedule.
    for (const std::string &name : velm::test::dir_entries("/etc"))
        EXPECT_TRUE(name.rfind("power_sched", 0) != 0 || name == "power_sched.conf") << name;

    // Once it can be written, the file keeps its owner and mode.
    ASSERT_EQ(3, VELMAutoPowerConfSet(VELM_POWER_ON, 2, on));
    struct stat st {};
    ASSERT_EQ(0, stat(kConf, &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
}

TEST(PowerScheduleFile, RejectsBadArguments) {
    // A count of 1 without an array and a negative count are both refused, and the last check
    // shows that no file is created on the way.
    EXPECT_EQ(-1, VELMAutoPowerConfSet(VELM_POWER_ON, 1, nullptr));
    EXPECT_EQ(-1, VELMAutoPowerConfSet(VELM_POWER_ON, -1, nullptr));
    EXPECT_EQ(-1, VELMAutoPowerConfGet(VELM_POWER_ON, 100, nullptr));
    EXPECT_EQ(VELMERR_BAD_PARAMETERS, VLIBCErrGet());
    EXPECT_FALSE(exists(kConf));
}

// ---- programming the hardware ----

TEST(PowerOnHardware, ConvertsLocalTimesToUtc) {
    struct Case {
        const char *zone;
        // The order differs from AUTO_POWER_ENTRY, which starts with enabled and weekdays. Bit 0
        // of weekdays is Sunday and bit 6 Saturday, so 0x02 is Monday.
        AUTO_POWER_ON_TIME local;  // minute, hour, weekdays
        const char *programmed;
    };
    // The programmed text is count, enabled flag, then UTC time and day mask. When the shift
    // crosses midnight the mask rotates within its 7 bits. With IST, 00:10 minus 5:30 is 18:40 a
    // day earlier, so 0x03 becomes 0x41. With EST5, 21:00 plus 5 hours is 02:00 a day later, so
    // Saturday, 0x40, wraps to Sunday, 0x01.
    const Case cases[] = {
        {"UTC-8", {30, 7, 0x02}, "1 1 23:30/0x01"},               // Monday 07:30 -> Sunday 23:30
        {"EST5", {0, 21, 0x40}, "1 1 02:00/0x01"},                // Saturday 21:00 -> Sunday 02:00
        {"UTC0", {15, 12, 0x7f}, "1 1 12:15/0x7f"},
        {"IST-5:30", {10, 0, 0x03}, "1 1 18:40/0x41"},           // Sun+Mon 00:10 -> Sat+Sun 18:40
        {"NPT-5:45", {50, 5, 0x01}, "1 1 00:05/0x01"},
        {"NST3:30", {45, 20, 0x60}, "1 1 00:15/0x41"},            // Fri+Sat 20:45 -> Sat+Sun 00:15
        {"CET-1CEST,J1/0,J365/25", {30, 1, 0x02}, "1 1 23:30/0x01"},  // always summer time: UTC+2
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        bios();
        set_zone(c.zone);
        AUTO_POWER_ON_RECORD record{};
        record.count = 1;
        record.enabled = 1;
        record.entries[0] = c.local;
        ASSERT_EQ(0, VELMExternalAutoPowerOnHwSet(&record));
        EXPECT_EQ(c.programmed, last_recorded("auto_power_on"));
        // With an enabled schedule the controller gets 0x5700 and no data; with nothing enabled it
        // gets 0x5701 instead.
        EXPECT_EQ("0x5700 0", last_recorded("power_ctrl"));
    }
}

TEST(PowerOnHardware, ProgramsEnabledEntriesOfTheFile) {
    set_zone("UTC0");
    // State 2 leaves the energy-saving register alone, as the "left alone" case further down
    // shows, which keeps this test to the schedule.
    bios("eup_state=2\n");
    // The second on-entry lacks bit 24 and is left out, so the device gets a count of 2. The 22:00
    // entry belongs to the off section and must not be programmed as a power-on time.
    write_file(kConf, "[Power On schedule]\n" + std::to_string(1 << 24 | 0x3e << 16 | 7 << 8 | 30) + "\n" +
                          std::to_string(0x3e << 16 | 8 << 8) + "\n" + std::to_string(1 << 24 | 0x41 << 16 | 9 << 8) +
                          "\n[Power Off schedule]\n" + std::to_string(1 << 24 | 0x7f << 16 | 22 << 8) + "\n");
    ASSERT_EQ(0, VELMExternalAutoPowerOnSet());
    EXPECT_EQ("2 1 07:30/0x3e 09:00/0x41", last_recorded("auto_power_on"));
    EXPECT_EQ("0x5700 0", last_recorded("power_ctrl"));
}

TEST(PowerOnHardware, EmptyScheduleResetsTheController) {
    set_zone("UTC-8");
    bios("eup_state=2\n");
    // The one entry is disabled, so both count and enabled flag come out as 0. The device still
    // gets that request; an empty schedule is not skipped.
    write_file(kConf, "[Power On schedule]\n" + std::to_string(0x3e << 16 | 7 << 8 | 30) + "\n[Power Off schedule]\n");
    ASSERT_EQ(0, VELMExternalAutoPowerOnSet());
    EXPECT_EQ("0 0", last_recorded("auto_power_on"));
    EXPECT_EQ("0x5701 0", last_recorded("power_ctrl"));
}

// A controller command must not follow a schedule that was not programmed, so each failure is also
// checked for an empty power_ctrl record.
TEST(PowerOnHardware, FailuresStopBeforeTheController) {
    struct Case {
        const char *name;
        bool device;
        bool fault;
        const char *file;
    };
    const Case cases[] = {
        {"no device", false, false, "[Power On schedule]\n"},
        {"request fails", true, true, "[Power On schedule]\n"},
        {"no header", true, false, "20842270\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both files go before each case, so that "no device" holds wherever it stands in the
        // list.
        velm::test::remove_path(kBios);
        velm::test::remove_path(kBiosDesc);
        if (c.device) bios("eup_state=2\n");
        if (c.fault) velm::test::inject_fault("AUTO_POWER_ON", kBios, 0, EIO);
        write_file(kConf, c.file);
        EXPECT_EQ(-1, VELMExternalAutoPowerOnSet());
        EXPECT_TRUE(recorded("power_ctrl").empty());
    }
    EXPECT_TRUE(syslog_contains("external_auto_power_on_set:"));
    EXPECT_TRUE(syslog_contains(" set auto poweron fail"));
}

TEST(PowerOnHardware, RefusesRecordsItCannotConvert) {
    bios();
    set_zone("UTC-8");
    AUTO_POWER_ON_RECORD tooMany{};
    tooMany.count = VELM_POWER_ENTRY_MAX + 1;
    tooMany.enabled = 1;
    AUTO_POWER_ON_RECORD badHour{};
    badHour.count = 1;
    badHour.enabled = 1;
    badHour.entries[0] = {0, 255, 0x7f};
    // The cast gives all three elements one type; with a bare nullptr the type of the list could
    // not be deduced.
    for (const AUTO_POWER_ON_RECORD *record : {&tooMany, &badHour, static_cast<AUTO_POWER_ON_RECORD *>(nullptr)}) {
        EXPECT_EQ(-1, VELMExternalAutoPowerOnHwSet(record));
        EXPECT_EQ(VELMERR_BAD_PARAMETERS, VLIBCErrGet());
    }
    EXPECT_TRUE(recorded("auto_power_on").empty());
}

// ---- energy-saving bits ----

TEST(EnergySaving, FollowsWhatMayWakeTheAppliance) {
    // The two entries differ only in bit 24, the enabled bit.
    const std::string onEntry = std::to_string(1 << 24 | 0x7f << 16 | 7 << 8);
    const std::string offEntry = std::to_string(0x7f << 16 | 7 << 8);
    struct Case {
        const char *name;
        int state;
        const char *defaults;
        const char *settings;
        std::string schedule;
        const char *superio;  // the register afterwards; "(none)": untouched
    };
    // In state 0 a port with wake-on-LAN decides and an enabled schedule does not help; in state 1
    // an enabled on-entry decides; state 2 writes nothing. A possible wake source clears the bits
    // 0x12 and none sets them, so either seeded value, 0x53 or 0x43, ends as 0x41 or 0x53. Without
    // maxlanport one port is assumed, and eth1 is then not looked at.
    const Case cases[] = {
        {"left alone", 2, "support_wol=\"yes\"\n", "", offEntry, "(none)"},
        {"wol on eth1", 0, "support_wol=\"yes\"\nmaxlanport=\"2\"\n", "eth1_wol_options=\"g\"\n", offEntry, "0x41"},
        {"wol on eth1 beyond the ports", 0, "support_wol=\"yes\"\n", "eth1_wol_options=\"g\"\n", offEntry, "0x53"},
        {"wol disabled", 0, "support_wol=\"YES\"\nmaxlanport=\"2\"\n", "eth0_wol_options=\"d\"\n", onEntry, "0x53"},
        {"wol unsupported", 0, "support_wol=\"no\"\n", "eth0_wol_options=\"g\"\n", onEntry, "0x53"},
        {"state 1, schedule on", 1, "", "", onEntry, "0x41"},
        {"state 1, schedule off", 1, "", "", offEntry, "0x53"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bios("eup_state=" + std::to_string(c.state) + "\nsuperio_4_fa=0x53\nsuperio_4_fa=0x43\n");
        write_file(kDefaults, c.defaults);
        write_file(kSettings, c.settings);
        write_file(kConf, "[Power On schedule]\n" + c.schedule + "\n[Power Off schedule]\n");
        ASSERT_EQ(0, VELMExternalModifyEupStatus());
        const auto writes = recorded("superio_4_fa");
        // Two lines were seeded, so only a third one proves that the register was written.
        EXPECT_EQ(c.superio, writes.size() > 2 ? writes.back() : "(none)");
    }
}

// The kernel's 3 takes precedence over maxlanport="1", which would leave eth2 out. The result 0x00
// has the 0x12 bits clear, as for any possible wake source.
TEST(EnergySaving, KernelPortCountReachesEveryPort) {
    bios("eup_state=0\n");
    write_file("/proc/sys/kernel/velm_internal_netif_num", "3\n");
    write_file(kDefaults, "support_wol=\"yes\"\nmaxlanport=\"1\"\n");
    write_file(kSettings, "eth2_wol_options=\"g\"\n");
    ASSERT_EQ(0, VELMExternalModifyEupStatus());
    EXPECT_EQ("0x00", last_recorded("superio_4_fa"));
}

TEST(EnergySaving, LanPortCount) {
    struct Case {
        const char *kernel;  // nullptr: no kernel entry
        const char *defaults;
        int count;
    };
    // A kernel count above 0 wins. With 0, text or no entry the count comes from maxlanport, and
    // from 1 if that is missing too. A maxlanport of 0 is taken as given, which
    // NoLanPortIsAFailure relies on.
    const Case cases[] = {
        {"4\n", "maxlanport=\"2\"\n", 4},
        {"0\n", "maxlanport=\"2\"\n", 2},
        {"x\n", "", 1},
        {nullptr, "maxlanport=\"0\"\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.defaults);
        velm::test::remove_path("/proc/sys/kernel/velm_internal_netif_num");
        if (c.kernel) write_file("/proc/sys/kernel/velm_internal_netif_num", c.kernel);
        write_file(kDefaults, c.defaults);
        EXPECT_EQ(c.count, VELMLanPortCountGet());
    }
}

TEST(EnergySaving, NoLanPortIsAFailure) {
    bios("eup_state=0\n");
    write_file(kDefaults, "maxlanport=\"0\"\n");
    EXPECT_EQ(-1, VELMExternalModifyEupStatus());
    EXPECT_EQ(VELMERR_EXEC, VLIBCErrGet());
    // The seed has no superio_4_fa line, so an empty list means that nothing was written.
    EXPECT_TRUE(recorded("superio_4_fa").empty());
}

// The register is read, changed and written back. If the read fault came first it would still be
// active in the second case and stop it before the write.
TEST(EnergySaving, RegisterFailuresAreLogged) {
    struct Case {
        const char *fault;
        const char *message;
    };
    const Case cases[] = {
        // Faults last, so the write fault comes first.
        {"SUPERIO_WRITE", " superio write faild."},
        {"SUPERIO_READ", "external_superio_eup_control:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        bios("superio_4_fa=0x01\n");
        velm::test::inject_fault(c.fault, kBios, 0, EIO);
        EXPECT_EQ(-1, VELMExternalSuperioEupControl(1));
        EXPECT_TRUE(syslog_contains(c.message));
        // The seeded value is still the last one, so neither failure changed the register.
        EXPECT_EQ("0x01", last_recorded("superio_4_fa"));
    }
    EXPECT_TRUE(syslog_contains(" superio read faild."));
    // Without the device the open itself fails, which has its own message. Messages are matched
    // exactly as logged, spelling included.
    velm::test::remove_path(kBios);
    EXPECT_EQ(-1, VELMExternalSuperioEupControl(1));
    EXPECT_TRUE(syslog_contains(" open velmbios faild."));
}

// These settings make VELMExternalModifyEupStatus fail, as in NoLanPortIsAFailure, yet the
// schedule is programmed and the call returns 0.
TEST(EnergySaving, ScheduleStillProgrammedWhenEupFails) {
    set_zone("UTC0");
    bios("eup_state=0\n");
    write_file(kDefaults, "maxlanport=\"0\"\n");
    write_file(kConf, "[Power On schedule]\n" + std::to_string(1 << 24 | 0x01 << 16 | 6 << 8) + "\n");
    ASSERT_EQ(0, VELMExternalAutoPowerOnSet());
    EXPECT_EQ("1 1 06:00/0x01", last_recorded("auto_power_on"));
}

TEST(EnergySaving, WakeOnLanNeedsAName) {
    write_file(kDefaults, "support_wol=\"yes\"\n");
    // The result 0 stands both for a port that is off and for a bad name; the error code tells
    // them apart.
    EXPECT_EQ(0, VELMNetWolIsEnabled(nullptr));
    EXPECT_EQ(VELMERR_BAD_PARAMETERS, VLIBCErrGet());
    // The option is compared as a whole: "d" turns a port off, but "dd" counts as on, and so does
    // a value of 40 characters. A port without a setting, like eth2, is off.
    write_file(kSettings, "eth0_wol_options=\"" + std::string(40, 'g') + "\"\neth1_wol_options=\"dd\"\n");
    EXPECT_EQ(1, VELMNetWolIsEnabled("eth0"));
    EXPECT_EQ(1, VELMNetWolIsEnabled("eth1"));
    EXPECT_EQ(0, VELMNetWolIsEnabled("eth2"));
}

// ---- controller commands ----

TEST(PowerController, SerialLineBytes) {
    write_file(kDefaults, "supportuart2=\"yes\"\n");
    velm::test::speed_up_sleeps();
    struct Case {
        int code;
        std::string bytes;
    };
    // On the serial line a code maps to fixed bytes, and the data "xy" does not appear among them.
    // The zero byte for 0x1234 is built by length, because the literal "\0" would give an empty
    // string.
    const Case cases[] = {
        {0x5205, "LA1"}, {0x5101, "@"},  {0x5700, "s"}, {0x5701, "r"},  {0x5301, "3"},
        {0x0812, "8"},   {0x1103, ";"},  {0x4003, "5"}, {0x1234, std::string(1, '\0')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // Emptied for each case, so the comparison sees the bytes of one command alone.
        write_file(kTty, "");
        EXPECT_EQ(0, VELMPowerCtrlCmdSend(c.code, 2, "xy"));
        EXPECT_EQ(c.bytes, read_file(kTty));
    }
    write_file(kBios, "");
    // The commands left no device record: with supportuart2 set to "yes" they go to the serial
    // line instead.
    EXPECT_FALSE(exists(kBiosDesc));
}

TEST(PowerController, SerialLineMissing) {
    write_file(kDefaults, "supportuart2=\"yes\"\n");
    EXPECT_EQ(-1, VELMPowerCtrlCmdSend(0x5700, 0, nullptr));
    EXPECT_TRUE(syslog_contains("open uart2 error, error=(2)No such file or directory"));
}

TEST(PowerController, DeviceRecord) {
    write_file(kDefaults, "supportuart2=\"Yes\"\n");  // only "yes" itself selects the serial line
    bios();
    ASSERT_EQ(0, VELMPowerCtrlCmdSend(0x5205, 3, "abc"));
    // A record holds the code, the length and the data in hex, so "abc" shows as 616263.
    EXPECT_EQ("0x5205 3 616263", last_recorded("power_ctrl"));

    // At most 127 data bytes go out, the last byte of the field stays 0.
    const std::string data(200, 'x');
    ASSERT_EQ(0, VELMPowerCtrlCmdSend(0x5206, 200, data.data()));
    // The length is recorded as passed, 200, although just 127 data bytes ('x' is 0x78) and the
    // closing 00 follow.
    std::string expected = "0x5206 200 ";
    for (int i = 0; i < 127; ++i) expected += "78";
    EXPECT_EQ(expected + "00", last_recorded("power_ctrl"));

    velm::test::inject_fault("POWER_CTRL", kBios, 0, EIO);
    EXPECT_EQ(-1, VELMPowerCtrlCmdSend(0x5700, 0, nullptr));
    // A failed device request does not fall back to the serial line.
    EXPECT_FALSE(exists(kTty));
}

TEST(PowerController, LengthChecks) {
    bios();
    // Null data is refused unless the length is 0. A negative length with data returns 0 but
    // records nothing, so 0 alone does not prove that a command went out.
    EXPECT_EQ(-1, VELMPowerCtrlCmdSend(0x5700, 1, nullptr));
    EXPECT_EQ(-1, VELMPowerCtrlCmdSend(0x5700, -1, nullptr));
    EXPECT_EQ(0, VELMPowerCtrlCmdSend(0x5700, -1, "x"));
    EXPECT_TRUE(recorded("power_ctrl").empty());
}

TEST(PowerController, LineSetup) {
    write_file(kTty, "");
    // O_NOCTTY keeps an opened terminal from becoming the controlling terminal of the process.
    const int fd = open(kTty, O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(0, VELMUart2LineSetup(fd));
    close(fd);
    EXPECT_EQ(-1, VELMUart2LineSetup(-1));
}

}  // namespace
