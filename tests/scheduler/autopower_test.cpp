/*
 * Drives the power schedule backend, number -3 for the general task functions, against a schedule
 * file, a crontab and a simulated control device. An entry is stored as one packed integer in the
 * power-on or power-off section, and its task id is computed from the same values, so editing a
 * schedule changes the id it is found under. A save has to reach the file, the device and the
 * crontab, or fail and leave the file as it was. The tests compare whole file contents, which also
 * shows lost, doubled or reordered lines.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "common/owners.h"
#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/scheduler.h"

using velm::test::read_file;
using velm::test::syslog_contains;
using velm::test::write_file;

namespace {

constexpr char kConf[] = "/etc/power_sched.conf";
constexpr char kCrontab[] = "/etc/crontab";
constexpr char kTool[] = "/usr/velm/bin/velm_poweroff_feasible_check";

using TaskPtr = velm::SchedTaskOwner;
// The struct comes from calloc, so fields a test does not set are zero, and the owner releases it
// at the end of the scope.
TaskPtr zeroed() { return TaskPtr(static_cast<VELM_SCHED_TASK *>(calloc(1, sizeof(VELM_SCHED_TASK)))); }

// Builds one line of the schedule file with a byte each for enabled, weekday mask, hour and
// minute, from high to low. packed(1, 62, 7, 30) is 16777216 + 4063232 + 1792 + 30, the line
// "20842270". Nothing is range checked, which lets tests write hour 24 or an empty mask.
std::string packed(int enabled, int mask, int hour, int minute) {
    return std::to_string(enabled << 24 | mask << 16 | hour << 8 | minute) + "\n";
}

// The control device, the crontab and the schedule file.
class AutoPower : public ::testing::Test {
protected:
    // Fixes the time zone to UTC so that results do not depend on the host's setting, and starts
    // with a crontab holding one unrelated line that must survive every rewrite.
    void SetUp() override {
        setenv("TZ", "UTC0", 1);
        write_file("/dev/velmbios", "");
        write_file("/dev/velmbios.desc", "eup_state=2\n");
        write_file(kCrontab, "# keep\n");
    }
    // Both section headers are written even when a section has no entries. Callers pass lines that
    // already end in a line feed, as packed returns them.
    static void conf(const std::string &on, const std::string &off) {
        write_file(kConf, "[Power On schedule]\n" + on + "[Power Off schedule]\n" + off);
    }
};

// An id reads as one leading digit, three digits of mask, two of hour and two of minute. The digit
// is 6 or 7 for a power-on entry and 8 or 9 for a power-off entry, the odd one meaning enabled. So
// 70620730 is power-on, enabled, mask 62, 07:30, and 70622460 is refused because no entry has hour
// 24 or minute 60.
TEST(PowerId, DecodesOnlyIdsAnEntryCanHave) {
    const struct {
        long id;
        int is_power, section, enabled, mask, hour, minute;
    } cases[] = {
        {70620730, 1, VELM_POWER_ON, 1, 62, 7, 30},
        {90622330, 1, VELM_POWER_OFF, 1, 62, 23, 30},
        {61270000, 1, VELM_POWER_ON, 0, 127, 0, 0},
        {80010559, 1, VELM_POWER_OFF, 0, 1, 5, 59},
        {50620730, 0, 0, 0, 0, 0, 0},
        {100620730, 0, 0, 0, 0, 0, 0},
        {-1, 0, 0, 0, 0, 0, 0},
        {60999999, 0, 0, 0, 0, 0, 0},  // mask, hour and minute that no byte entry has
        {70622460, 0, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        AUTO_POWER_ENTRY e{};
        int section = -1;
        ASSERT_EQ(velmautopower_id_decode(c.id, &e, &section), c.is_power) << c.id;
        EXPECT_EQ(velmautopower_owns_id(c.id), c.is_power) << c.id;
        // A refused id has no entry to compare; for the others, encoding the decoded entry must
        // give back the same id.
        if (!c.is_power) continue;
        EXPECT_EQ(section, c.section);
        EXPECT_EQ(e.enabled, c.enabled);
        EXPECT_EQ(e.weekdays, c.mask);
        EXPECT_EQ(e.hour, c.hour);
        EXPECT_EQ(e.minute, c.minute);
        EXPECT_EQ(velmautopower_id_encode(&e, section), c.id);
    }
}

TEST_F(AutoPower, ListsBothSectionsAndReadsById) {
    conf(packed(1, 62, 7, 30) + packed(0, 0x7f, 8, 0), packed(1, 0x41, 23, 5));
    VELM_SCHED_TASK *head = nullptr;
    // The list comes out in reverse: the power-off entry first, then the power-on entries from
    // last to first. The number in the name is the position within the section, counted from 0.
    ASSERT_EQ(velmautopower_list(&head, nullptr), 3);
    std::string seen;
    for (VELM_SCHED_TASK *t = head; t; t = t->pNext)
        seen += std::string(t->szName) + "/" + std::to_string(t->id) + "/" + t->szWeek + "/" + t->szAppArgs + ";";
    VELMSchedTaskListFree(&head);
    // The week text starts with bit 0 of the mask, which is Sunday: 0x41 has bits 0 and 6 set and
    // gives "1000001", while 62 gives "0111110". In the id the mask is decimal, so 0x41 appears as
    // 065.
    EXPECT_EQ(seen,
              "PowerOff task 0/90652305/1000001/poweroff;"
              "PowerOn task 1/61270800/1111111/poweron;"
              "PowerOn task 0/70620730/0111110/poweron;");

    auto t = zeroed();
    // The general load function finds the right backend from the id alone, as the task is still
    // all zero here. The id names the second, disabled power-on entry.
    ASSERT_EQ(VELMSchedTaskLoad(61270800, t.get()), 0);
    EXPECT_STREQ(t->szName, "Poweron 1");
    EXPECT_EQ(t->backend, -3);
    EXPECT_EQ(t->state, VELM_SCHED_STATE_DISABLED);
    EXPECT_EQ(t->type, VELM_SCHED_TYPE_DAILY);
    EXPECT_EQ(t->runHour, 8u);
    EXPECT_EQ(t->lastWorkHour, 8u);
    EXPECT_STREQ(t->szApp, "VELM.KWX.TaskScheduler.AutoPower");
    EXPECT_STREQ(t->szAction, "#schedule:power_on#");
    EXPECT_EQ(t->canRunFromUI, 0);
    EXPECT_EQ(t->canEditName, 0);
    EXPECT_EQ(t->canDeleteFromUI, 1);
    EXPECT_STRNE(t->szNextTriggerTime, "");

    // A well-formed id without a stored entry and an id outside the power range both give 0,
    // meaning not found rather than an error.
    EXPECT_EQ(velmautopower_get_by_id(70620731, t.get()), 0);
    EXPECT_EQ(velmautopower_get_by_id(50620730, t.get()), 0);
}

TEST_F(AutoPower, CreateEditAndRemoveKeepOneEntryPerSchedule) {
    conf("", "");
    auto t = zeroed();
    // Loading id -1 asks for a default task, and the backend number has to be set beforehand
    // because such an id does not name a backend.
    t->backend = -3;
    ASSERT_EQ(VELMSchedTaskLoad(-1, t.get()), 0);
    EXPECT_STREQ(t->szName, "Power");
    // The name is emptied on purpose: after the save it reads "Power task", filled in by the
    // backend.
    VELMSchedTaskSetName(t.get(), "");
    VELMSchedTaskSetAppArgs(t.get(), "poweron");
    VELMSchedTaskSetWeek(t.get(), "0111110");
    VELMSchedTaskSetHour(t.get(), 7);
    VELMSchedTaskSetMin(t.get(), 30);
    ASSERT_EQ(VELMSchedTaskSave(t.get()), 0);
    EXPECT_EQ(t->id, 70620730);
    EXPECT_STREQ(t->szName, "Power task");
    // Resetting the id makes the next save a creation again. The same schedule is already stored,
    // so the file must still hold one entry, not two.
    t->id = -1;
    ASSERT_EQ(VELMSchedTaskSave(t.get()), 0);
    EXPECT_EQ(read_file(kConf), "[Power On schedule]\n" + packed(1, 62, 7, 30) + "[Power Off schedule]\n");

    VELMSchedTaskSetHour(t.get(), 8);
    ASSERT_EQ(VELMSchedTaskSave(t.get()), 0);
    // The edit finds the stored entry by the task's old id and does not update that id. The entry
    // now answers to 70620830, so a caller has to load it under the new id before changing it
    // again.
    EXPECT_EQ(t->id, 70620730);
    EXPECT_EQ(read_file(kConf), "[Power On schedule]\n" + packed(1, 62, 8, 30) + "[Power Off schedule]\n");
    auto again = zeroed();
    EXPECT_EQ(VELMSchedTaskLoad(70620830, again.get()), 0);

    // The old id no longer matches an entry and gives 0; the new one removes the entry and gives
    // 1.
    EXPECT_EQ(velmautopower_remove(70620730), 0);
    EXPECT_EQ(velmautopower_remove(70620830), 1);
    EXPECT_EQ(read_file(kConf), "[Power On schedule]\n[Power Off schedule]\n");
}

TEST_F(AutoPower, CreateRefusesWhatNoEntryCanHold) {
    std::string full;
    // One hundred distinct entries from 00:00 to 01:39 fill the power-on section, so the last case
    // below would be number 101.
    for (int i = 0; i < 100; ++i) full += packed(1, 1, i / 60, i % 60);
    conf(full, "");
    const struct {
        const char *args;
        unsigned hour;
        const char *message;
    } cases[] = {
        {"reboot", 7, "Invalid app args for power [reboot]"},
        {"poweroff", 24, "convert task from power schedule failed."},
        {"poweron", 9, "VELMAutoPowerConfSet failed. num:[101]"},
    };
    for (const auto &c : cases) {
        auto t = zeroed();
        ASSERT_EQ(velmautopower_get_default(t.get()), 0);
        VELMSchedTaskSetAppArgs(t.get(), c.args);
        VELMSchedTaskSetHour(t.get(), c.hour);
        EXPECT_EQ(velmautopower_create(t.get()), -1) << c.args;
        EXPECT_TRUE(syslog_contains(c.message)) << c.message;
    }
    // None of the three refusals may have touched the file, including the one found only when the
    // new entry was counted.
    EXPECT_EQ(read_file(kConf), "[Power On schedule]\n" + full + "[Power Off schedule]\n");
}

// A section holds exactly its maximum: the entry that fills it is stored
// and listed, and an edit within a full section goes through; only the one
// past it is refused (above).
TEST_F(AutoPower, SectionHoldsExactlyItsMaximum) {
    for (const char *args : {"poweron", "poweroff"}) {
        SCOPED_TRACE(args);
        const bool on = std::string(args) == "poweron";
        std::string entries;
        // One entry short of the maximum, so the create below fills the section. The other section
        // stays empty, which makes the total listed equal to the maximum of one section.
        for (int i = 0; i < VELM_POWER_ENTRY_MAX - 1; ++i) entries += packed(1, 1, i / 60, i % 60);
        conf(on ? entries : "", on ? "" : entries);
        auto t = zeroed();
        ASSERT_EQ(velmautopower_get_default(t.get()), 0);
        VELMSchedTaskSetAppArgs(t.get(), args);
        VELMSchedTaskSetHour(t.get(), 9);
        ASSERT_EQ(velmautopower_create(t.get()), 0);
        // The default task is enabled on all seven days, hence mask 0x7f for the entry appended at
        // 09:00.
        entries += packed(1, 0x7f, 9, 0);
        EXPECT_EQ(read_file(kConf), on ? "[Power On schedule]\n" + entries + "[Power Off schedule]\n"
                                       : "[Power On schedule]\n[Power Off schedule]\n" + entries);
        VELM_SCHED_TASK *head = nullptr;
        EXPECT_EQ(velmautopower_list(&head, nullptr), VELM_POWER_ENTRY_MAX);
        VELMSchedTaskListFree(&head);

        // The full section's last entry moved to 10:00.
        VELMSchedTaskSetHour(t.get(), 10);
        // The task still carries the id that create gave it, and the edit uses it to find the
        // entry. Replacing in place adds nothing, so the full section must not stop it.
        ASSERT_EQ(velmautopower_edit(t.get()), 0);
        entries.replace(entries.rfind(packed(1, 0x7f, 9, 0)), packed(1, 0x7f, 9, 0).size(), packed(1, 0x7f, 10, 0));
        EXPECT_EQ(read_file(kConf), on ? "[Power On schedule]\n" + entries + "[Power Off schedule]\n"
                                       : "[Power On schedule]\n[Power Off schedule]\n" + entries);
    }
}

TEST_F(AutoPower, SyncWritesOneCrontabLinePerEnabledPowerOff) {
    // Two old lines running the tool are present, and both must go, since the sync recognises its
    // lines by the command and builds them anew. Mask 62 becomes days 1,2,3,4,5, mask 0x7f becomes
    // a star, and the disabled 01:00 entry gets no line.
    write_file(kCrontab, std::string("# keep\n1\t1\t*\t*\t*\troot\t") + kTool + "\n2\t2\t*\t*\t*\troot\t" + kTool +
                             "\n");
    conf("", packed(1, 62, 23, 30) + packed(0, 0x7f, 1, 0) + packed(1, 0x7f, 2, 15));
    ASSERT_EQ(velmautopower_sync(), 0);
    EXPECT_EQ(read_file(kCrontab), std::string("# keep\n30\t23\t*\t*\t1,2,3,4,5\troot\t") + kTool +
                                       "\n15\t2\t*\t*\t*\troot\t" + kTool + "\n");

    // An enabled entry without weekdays stops the sync after the earlier ones.
    conf("", packed(1, 0x7f, 2, 15) + packed(1, 0, 3, 0));
    EXPECT_EQ(velmautopower_sync(), -1);
    EXPECT_TRUE(syslog_contains("Set Power Off Schedule ERROR!"));
    // The failed sync does not restore the earlier crontab: the 23:30 line is gone and the 02:15
    // line, which came before the bad entry, is in place.
    EXPECT_EQ(read_file(kCrontab), std::string("# keep\n15\t2\t*\t*\t*\troot\t") + kTool + "\n");
}

// An entry whose bytes hold no time of the day (hour 24) is skipped with a
// log line: the valid ones still reach the hardware and the crontab, a save
// goes through, and the damaged entry can be removed under the id it was
// once listed with (a write of its section drops it too).
TEST_F(AutoPower, OneDamagedEntryNeverBlocksTheSchedule) {
    const std::string on = packed(1, 0x7f, 7, 30), damaged = packed(1, 0x7f, 24, 0);
    // The id the damaged entry's bytes give when written out digit by digit: 7 for enabled
    // power-on, mask 127, hour 24, minute 00.
    constexpr long kDamagedOnId = 71272400;
    struct Case {
        const char *name;
        std::string on, off;
        const char *after_save;  // the power-off section once the save is done
    } cases[] = {
        {"damaged power-on entry", on + damaged, "", ""},
        {"damaged power-off entry", on, damaged, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        conf(c.on, c.off);
        write_file("/dev/velmbios.desc", "eup_state=2\n");
        write_file(kCrontab, "# keep\n");
        VELM_SCHED_TASK *head = nullptr;
        // Only the valid 07:30 power-on entry is counted, whichever section holds the damaged one.
        EXPECT_EQ(velmautopower_list(&head, nullptr), 1);
        VELMSchedTaskListFree(&head);
        EXPECT_TRUE(syslog_contains("Damaged power")) << "skipped with a log line";

        auto t = zeroed();
        t->backend = -3;
        ASSERT_EQ(VELMSchedTaskLoad(-1, t.get()), 0);
        VELMSchedTaskSetAppArgs(t.get(), "poweroff");
        VELMSchedTaskSetHour(t.get(), 23);
        ASSERT_EQ(VELMSchedTaskSave(t.get()), 0);
        EXPECT_NE(read_file("/dev/velmbios.desc").find("auto_power_on=1 1 07:30/0x7f\n"), std::string::npos);
        EXPECT_EQ(read_file(kCrontab), std::string("# keep\n0\t23\t*\t*\t*\troot\t") + kTool + "\n");
        // Saving a power-off task rewrites the power-off section alone. A damaged entry there
        // disappears, while one in the power-on section is kept as it stands.
        EXPECT_EQ(read_file(kConf), "[Power On schedule]\n" + c.on + "[Power Off schedule]\n" + packed(1, 0x7f, 23, 0));
    }
    // The damaged power-on entry goes under its old id; the valid one stays.
    conf(damaged + on, "");
    // An id that matches nothing must leave even the damaged entry in the file; removing is tied
    // to an exact match.
    EXPECT_EQ(velmautopower_remove(kDamagedOnId + 1), 0);
    EXPECT_EQ(read_file(kConf), "[Power On schedule]\n" + damaged + on + "[Power Off schedule]\n");
    EXPECT_EQ(velmautopower_remove(kDamagedOnId), 1);
    EXPECT_EQ(read_file(kConf), "[Power On schedule]\n" + on + "[Power Off schedule]\n");
}

// A save whose schedule cannot take effect leaves the file as it was, byte
// for byte, and the crontab as the file says.
TEST_F(AutoPower, FailedSaveLeavesTheScheduleAsItWas) {
    const std::string before = "[Power On schedule]\n" + packed(1, 0x7f, 7, 30) + "[Power Off schedule]\n" +
                               packed(1, 0x7f, 22, 0) + "\n";  // an empty line, kept
    struct Case {
        const char *name;
        const char *week;  // of the power-off task saved
        bool device;
    } cases[] = {
        {"no control device", "1111111", false},
        {"power-off without a weekday", "0000000", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(kConf, before);
        write_file(kCrontab, std::string("# keep\n0\t22\t*\t*\t*\troot\t") + kTool + "\n");
        // Without the device the save cannot take effect. The device is written again at the end
        // of the loop body so that the next case fails for its own reason, the missing weekday.
        if (!c.device) velm::test::remove_path("/dev/velmbios");
        auto t = zeroed();
        ASSERT_EQ(velmautopower_get_default(t.get()), 0);
        VELMSchedTaskSetAppArgs(t.get(), "poweroff");
        VELMSchedTaskSetWeek(t.get(), c.week);
        VELMSchedTaskSetHour(t.get(), 23);
        EXPECT_EQ(velmautopower_create(t.get()), -1);
        // The text includes the empty line, so a file rebuilt from its entries without that line
        // would not pass.
        EXPECT_EQ(read_file(kConf), before);
        if (c.device) {
            EXPECT_EQ(read_file(kCrontab), std::string("# keep\n0\t22\t*\t*\t*\troot\t") + kTool + "\n");
        }
        write_file("/dev/velmbios", "");
    }
}

TEST_F(AutoPower, RunChecksOnlyPowerOff) {
    // The tool is replaced by a script that exits with 1 and records its calls, which shows
    // whether it was started at all.
    const auto tool = velm::test::install_fake(kTool, "exit 1");
    auto t = zeroed();
    int status = -1;
    char comment[8] = "junk";
    VELMSchedTaskSetAppArgs(t.get(), "poweron");
    ASSERT_EQ(velmautopower_run(t.get(), &status, comment, sizeof(comment)), 0);
    // Power-on gives status 3 without starting the tool, and the old text in the comment buffer
    // must be cleared.
    EXPECT_EQ(status, 3);
    EXPECT_STREQ(comment, "");
    EXPECT_TRUE(tool.calls().empty());

    VELMSchedTaskSetAppArgs(t.get(), "poweroff");
    ASSERT_EQ(velmautopower_run(t.get(), &status, comment, sizeof(comment)), 0);
    // Exit code 1 of the tool becomes status 7 with the code as text in the comment.
    EXPECT_EQ(status, 7);
    EXPECT_STREQ(comment, "1");
    EXPECT_EQ(tool.calls().size(), 1u);
}

}  // namespace
