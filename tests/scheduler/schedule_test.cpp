/*
 * Checks how jobs are written to, read from and removed from /etc/crontab, and when crond gets a
 * SIGHUP. Tests either build a VELMSCHEDULE and compare the resulting file byte for byte, or write
 * crontab lines themselves and check the record parsed from them. A job is found by its command,
 * and replacing or removing touches the first matching line only. For the signal tests a child
 * process takes the name crond and keeps SIGHUP pending; its pid must be in the pid file before
 * the call under test.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/scheduler.h"

using velm::test::exists;
using velm::test::make_dir;
using velm::test::read_file;
using velm::test::syslog_contains;
using velm::test::write_file;

namespace {

constexpr char kCrontab[] = "/etc/crontab";
constexpr char kPidFile[] = "/var/run/crond.pid";
// The commented line also runs /bin/x. A search for that command has to skip it, so tests that
// replace or remove /bin/x expect these two lines back unchanged.
constexpr char kHeader[] = "SHELL=/bin/sh\n#30\t1\t*\t*\t*\troot\t/bin/x\n";

VELMSCHEDULE schedule(uint32_t weekdays, int hour, int interval, int last_hour, int minute, const char *command) {
    VELMSCHEDULE s{};
    s.uWeekdays = weekdays;
    s.iHour = hour;
    s.iInterval = interval;
    s.iLastHour = last_hour;
    s.iMinute = minute;
    // snprintf cuts a long command to the field and ends it with a zero byte, so an unterminated
    // field cannot be built with this helper.
    snprintf(s.szCommand, sizeof(s.szCommand), "%s", command);
    return s;
}

// Returns -1 when stat fails, a value that cannot be mistaken for a mode.
int file_mode(const char *path) {
    struct stat st{};
    return stat(path, &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Whether SIGHUP waits in the process's shared pending set.
bool hup_pending(pid_t pid) {
    // A signal sent with kill() goes to the set shared by the whole process, which /proc shows as
    // a hex mask. Signal n is bit n-1, so SIGHUP, number 1, is the lowest bit. The answer means
    // something only while the process blocks SIGHUP; otherwise the signal is delivered and
    // nothing waits.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The label "ShdPnd:" is 7 characters long, and stoull skips the blank space after it.
        if (line.rfind("ShdPnd:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGHUP - 1));
    }
    ADD_FAILURE() << "no ShdPnd in status of " << pid;
    return false;
}

// A process of the given name that keeps any SIGHUP pending, so a test can
// see whether it was signalled. This process blocks SIGHUP too, so that a
// signal to its group or to every process shows up here as well.
class Process {
public:
    // Blocks SIGHUP before the fork because the child inherits the mask; if the child blocked it
    // later, an early signal could end it. The pipe holds the constructor back until the child has
    // its name.
    explicit Process(const char *name) {
        sigset_t hup;
        sigemptyset(&hup);
        sigaddset(&hup, SIGHUP);
        sigprocmask(SIG_BLOCK, &hup, nullptr);
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_NAME, name);
            close(ready[0]);
            // Sent after prctl, so the byte tells the parent that the name is in place. _exit
            // leaves the child without running exit handlers or flushing buffers copied from the
            // parent.
            if (write(ready[1], "x", 1) != 1) _exit(1);
            for (;;) pause();
        }
        // With the parent's own write end closed, the read below returns 0 if the child dies
        // early, instead of waiting forever.
        close(ready[1]);
        char byte;
        EXPECT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
    }
    ~Process() {
        // SIGKILL ends the child whatever its signal mask, and waitpid reaps it so that no zombie
        // stays behind.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }
    bool hupped() const { return hup_pending(pid_); }

private:
    pid_t pid_;
};

// Meaningful only once a Process has been created, since its constructor blocks SIGHUP here too.
// An unblocked signal would be delivered and never seen as pending.
bool self_hupped() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGHUP);
}

}  // namespace

TEST(ScheduleSet, WritesCrontabLine) {
    // The mask 0x7f becomes "*" and other masks a day list; 0xff also covers all seven days but is
    // written out as 0 to 6, without its extra bit. An hour range needs both an interval and a
    // later last hour: 8, 4, 20 gives "8-20/4", while 8, 4, 8 and 8, 0, 20 give plain "8".
    struct Case {
        VELMSCHEDULE s;
        const char *line;
    } cases[] = {
        {schedule(0x7f, 8, 0, 8, 5, "/bin/x -a"), "5\t8\t*\t*\t*\troot\t/bin/x -a\n"},
        {schedule(0x41, 0, 0, 0, 0, "/bin/x"), "0\t0\t*\t*\t0,6\troot\t/bin/x\n"},
        {schedule(0xff, 23, 0, 23, 59, "/bin/x"), "59\t23\t*\t*\t0,1,2,3,4,5,6\troot\t/bin/x\n"},
        {schedule(0x2a, 8, 4, 20, 30, "/bin/x"), "30\t8-20/4\t*\t*\t1,3,5\troot\t/bin/x\n"},
        {schedule(0x7f, 8, 4, 8, 0, "/bin/x"), "0\t8\t*\t*\t*\troot\t/bin/x\n"},
        {schedule(0x7f, 8, 0, 20, 0, "/bin/x"), "0\t8\t*\t*\t*\troot\t/bin/x\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        // With the old file gone, the append creates the crontab and the new line is its whole
        // content.
        velm::test::remove_path(kCrontab);
        ASSERT_EQ(VELMScheduleSetNoHup(&c.s, 1), 0);
        EXPECT_EQ(read_file(kCrontab), c.line);
    }
}

TEST(ScheduleSet, RefusesInvalidScheduleAndLeavesCrontab) {
    // The fields before the command take 15 bytes, so 1010 more make a line of 1025, over the
    // limit of 1023.
    std::string too_long(1010, 'a');
    std::string unterminated_field(1024, 'a');
    // Each row breaks one rule. 0x80 has no bit for a day of the week. Characters that can count
    // as a line break, up to U+2028 (E2 80 A8), are refused because the rest of the command could
    // become a crontab line of its own.
    struct Case {
        const char *what;
        VELMSCHEDULE s;
    } cases[] = {
        {"no day", schedule(0x80, 8, 0, 8, 0, "/bin/x")},
        {"hour 24", schedule(0x7f, 24, 0, 24, 0, "/bin/x")},
        {"hour -1", schedule(0x7f, -1, 0, 0, 0, "/bin/x")},
        {"last hour below hour", schedule(0x7f, 8, 4, 7, 0, "/bin/x")},
        {"last hour 24", schedule(0x7f, 8, 4, 24, 0, "/bin/x")},
        {"interval 24", schedule(0x7f, 8, 24, 20, 0, "/bin/x")},
        {"minute 60", schedule(0x7f, 8, 0, 8, 60, "/bin/x")},
        {"minute -1", schedule(0x7f, 8, 0, 8, -1, "/bin/x")},
        {"empty command", schedule(0x7f, 8, 0, 8, 0, "")},
        {"LF", schedule(0x7f, 8, 0, 8, 0, "/bin/x\n* * * * * root /bin/evil")},
        {"CR", schedule(0x7f, 8, 0, 8, 0, "/bin/x\r/bin/evil")},
        {"VT", schedule(0x7f, 8, 0, 8, 0, "/bin/x\v/bin/evil")},
        {"FF", schedule(0x7f, 8, 0, 8, 0, "/bin/x\f/bin/evil")},
        {"LS", schedule(0x7f, 8, 0, 8, 0, "/bin/x\xE2\x80\xA8/bin/evil")},
        {"line over 1023", schedule(0x7f, 8, 0, 8, 0, too_long.c_str())},
        {"unterminated", schedule(0x7f, 8, 0, 8, 0, "")},
    };
    // Index 15 is the row "unterminated"; a row inserted before it shifts the index. Filling the
    // whole field leaves no zero byte to end the command.
    memcpy(cases[15].s.szCommand, unterminated_field.data(), sizeof(cases[15].s.szCommand));
    const std::string before = std::string(kHeader) + "0\t1\t*\t*\t*\troot\t/bin/x\n";
    for (auto set : {VELMScheduleSet, VELMScheduleSetNoHup}) {
        for (auto &c : cases) {
            SCOPED_TRACE(c.what);
            write_file(kCrontab, before);
            for (int append : {0, 1}) {
                // Cleared so that the code checked next was set by this call and not left by the
                // one before.
                VLIBCErrSetCode(0);
                EXPECT_EQ(set(&c.s, append), -1);
                EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
            }
            EXPECT_EQ(read_file(kCrontab), before);
        }
    }
    EXPECT_TRUE(syslog_contains("VELMScheduleSet("));
    EXPECT_TRUE(syslog_contains("VELMScheduleSetNoHup("));
    // The numbers are hour, minute, interval and last hour, and come from the row "last hour below
    // hour".
    EXPECT_TRUE(syslog_contains("): time or command error 8,0,4,7,/bin/x"));
}

// A null record gives the same error code as a bad time or command, but has its own log message.
TEST(ScheduleSet, NullRecord) {
    EXPECT_EQ(VELMScheduleSet(nullptr, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    EXPECT_EQ(VELMScheduleSetNoHup(nullptr, 1), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    EXPECT_TRUE(syslog_contains("VELMScheduleSet("));
    EXPECT_TRUE(syslog_contains("VELMScheduleSetNoHup("));
    EXPECT_TRUE(syslog_contains("): PVELMSCHEDULE is NULL"));
}

TEST(ScheduleSet, ReplacesFirstLineOfCommandOrAppends) {
    write_file(kCrontab, std::string(kHeader) +
                             "0\t1\t*\t*\t*\troot\t/bin/other\n"
                             "0\t2\t*\t*\t*\troot\t/bin/x --old\n"
                             "0\t3\t*\t*\t*\troot\t/bin/x --second\n",
               0600);
    // The first match is replaced as a whole, so its argument --old goes too. The later line of
    // the same command stays, and /bin/other is no match. The file starts with mode 0600 to show
    // that the write sets 0644.
    VELMSCHEDULE s = schedule(0x7f, 4, 0, 4, 15, "/bin/x");
    ASSERT_EQ(VELMScheduleSetNoHup(&s, 0), 0);
    EXPECT_EQ(read_file(kCrontab), std::string(kHeader) +
                                       "0\t1\t*\t*\t*\troot\t/bin/other\n"
                                       "15\t4\t*\t*\t*\troot\t/bin/x\n"
                                       "0\t3\t*\t*\t*\troot\t/bin/x --second\n");
    EXPECT_EQ(file_mode(kCrontab), 0644);

    VELMSCHEDULE fresh = schedule(0x02, 5, 0, 5, 0, "/bin/new");
    // No line runs /bin/new, so the call adds one at the end although append is 0.
    ASSERT_EQ(VELMScheduleSet(&fresh, 0), 0);
    EXPECT_TRUE(read_file(kCrontab).ends_with("0\t3\t*\t*\t*\troot\t/bin/x --second\n0\t5\t*\t*\t1\troot\t/bin/new\n"));
}

TEST(ScheduleSet, AppendKeepsExistingLineOfCommand) {
    write_file(kCrontab, "0\t2\t*\t*\t*\troot\t/bin/x");  // no final newline
    VELMSCHEDULE s = schedule(0x7f, 4, 0, 4, 15, "/bin/x");
    ASSERT_EQ(VELMScheduleSet(&s, 1), 0);
    // The old last line gets its missing newline first; without it both jobs would end up on one
    // line.
    EXPECT_EQ(read_file(kCrontab), "0\t2\t*\t*\t*\troot\t/bin/x\n15\t4\t*\t*\t*\troot\t/bin/x\n");
}

TEST(ScheduleSet, ReplacesLongLineButRefusesLineBeyondLimit) {
    // The line takes 15 + 7 + 300 = 322 bytes and is still matched and replaced whole. The second
    // one, with 1100 characters after the command, has 1122 bytes; the call fails and the file
    // keeps its content.
    const std::string long_command = "/bin/x " + std::string(300, 'a');
    write_file(kCrontab, "0\t2\t*\t*\t*\troot\t" + long_command + "\n");
    VELMSCHEDULE s = schedule(0x7f, 4, 0, 4, 15, long_command.c_str());
    ASSERT_EQ(VELMScheduleSetNoHup(&s, 0), 0);
    EXPECT_EQ(read_file(kCrontab), "15\t4\t*\t*\t*\troot\t" + long_command + "\n");

    const std::string huge = "0\t2\t*\t*\t*\troot\t/bin/x " + std::string(1100, 'a') + "\n";
    write_file(kCrontab, huge);
    EXPECT_EQ(VELMScheduleSetNoHup(&s, 0), -1);
    EXPECT_EQ(read_file(kCrontab), huge);
    EXPECT_TRUE(syslog_contains("VELMUpdateCrontab (") && syslog_contains(") Failed to get line in crontab (0x100)"));
}

TEST(UpdateCrontab, ErrorsAndRefusals) {
    // An update needs an existing crontab and does not create one, unlike VELMScheduleSetNoHup
    // with append 1.
    EXPECT_EQ(VELMUpdateCrontab("/bin/x", "0\t1\t*\t*\t*\troot\t/bin/x", 0), -1);  // no crontab
    EXPECT_TRUE(syslog_contains(") Failed to get line in crontab (0x900)"));
    EXPECT_FALSE(exists(kCrontab));

    const std::string before = "0\t1\t*\t*\t*\troot\t/bin/x\n";
    write_file(kCrontab, before);
    // A null line asks for removal, a text replaces the matching line. Line breaks are refused in
    // the command as well as in the line, even a lone CR at the end or U+0085, encoded as C2 85.
    struct Case {
        const char *command;
        const char *line;
    } cases[] = {
        {nullptr, "0\t1\t*\t*\t*\troot\t/bin/y"},
        {nullptr, nullptr},
        {"", nullptr},  // would match the first line of any crontab
        {"", "0\t1\t*\t*\t*\troot\t/bin/y"},
        {"/bin/x\n", nullptr},
        {"/bin/x", "0\t1\t*\t*\t*\troot\t/bin/x\n* * * * * root /bin/evil"},
        {"/bin/x", "0\t1\t*\t*\t*\troot\t/bin/x\r"},
        {"/bin/x", "0\t1\t*\t*\t*\troot\t/bin/x\xC2\x85/bin/evil"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command ? c.command : "(null)");
        EXPECT_EQ(VELMUpdateCrontab(c.command, c.line, 0), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
        EXPECT_EQ(read_file(kCrontab), before);
    }
}

TEST(ScheduleRemove, RemovesFirstLineOnlyAndSetsMode) {
    write_file(kCrontab, std::string(kHeader) +
                             "0\t2\t*\t*\t*\troot\t/bin/x --a\n"
                             "0\t3\t*\t*\t*\troot\t/bin/x --b\n",
               0600);
    ASSERT_EQ(VELMScheduleRemoveNoHup("/bin/x"), 0);
    EXPECT_EQ(read_file(kCrontab), std::string(kHeader) + "0\t3\t*\t*\t*\troot\t/bin/x --b\n");
    EXPECT_EQ(file_mode(kCrontab), 0644);

    // The mode is changed again to show that removing an absent command returns 0 and keeps the
    // text, yet still sets 0644.
    chmod(kCrontab, 0600);
    ASSERT_EQ(VELMScheduleRemove("/bin/absent"), 0);
    EXPECT_EQ(read_file(kCrontab), std::string(kHeader) + "0\t3\t*\t*\t*\troot\t/bin/x --b\n");
    EXPECT_EQ(file_mode(kCrontab), 0644);

    // A null or empty command is an error, while a command that is merely absent is not.
    for (auto remove : {VELMScheduleRemove, VELMScheduleRemoveNoHup}) {
        EXPECT_EQ(remove(nullptr), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
        EXPECT_EQ(remove(""), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    }
    EXPECT_TRUE(syslog_contains("VELMScheduleRemove(") && syslog_contains("VELMScheduleRemoveNoHup("));
    EXPECT_TRUE(syslog_contains("): fail to remove schedule to /etc/crontab"));
    EXPECT_EQ(read_file(kCrontab), std::string(kHeader) + "0\t3\t*\t*\t*\troot\t/bin/x --b\n");
}

TEST(ScheduleGet, ReadsLine) {
    struct Case {
        const char *line;
        int result;
        // A result of 1 does not promise a day. In the list, duplicates and empty items are
        // ignored and 8 is skipped with a log message; "7" and "1-5" leave the mask 0, so ranges
        // and 7 for Sunday are not understood.
        uint32_t weekdays;
        // The runs are (last_hour - hour) / interval + 1, or 1 without an interval: 8-20/4 runs at
        // 8, 12, 16 and 20, and 9-23/5 at 9, 14 and 19. An hour of "*" reads as hour 0 with one
        // run. A range without a step, such as 1-5, is an error.
        int hour, last_hour, interval, minute, runs;
        // Just the first word of the command comes back, without "-a". "keep" is put in before the
        // call and survives when a bad minute or an overlong day list ends the parse early, or
        // when a line without a user column has no seventh field.
        const char *command;
        const char *log;
    } cases[] = {
        {"30\t8-20/4\t*\t*\t1,3,5\troot\t/bin/x -a", 1, 0x2a, 8, 20, 4, 30, 4, "/bin/x", nullptr},
        {"0 9-23/5 * * * root /bin/x", 1, 0x7f, 9, 23, 5, 0, 3, "/bin/x", nullptr},
        {"5\t7\t*\t*\t0,6\troot\t/bin/x", 1, 0x41, 7, 7, 0, 5, 1, "/bin/x", nullptr},
        {"5\t*\t*\t*\t2,2,,3\troot\t/bin/x", 1, 0x0c, 0, 0, 0, 5, 1, "/bin/x", nullptr},
        {"5\t7\t*\t*\t1,8\troot\t/bin/x", 1, 0x02, 7, 7, 0, 5, 1, "/bin/x", "): wday field exceeded. : 8"},
        {"5\t7\t*\t*\t7\troot\t/bin/x", 1, 0, 7, 7, 0, 5, 1, "/bin/x", nullptr},
        {"5\t7\t*\t*\t1-5\troot\t/bin/x", 1, 0, 7, 7, 0, 5, 1, "/bin/x", "): wday field exceeded. : 1"},
        {"5\t1-5\t*\t*\t*\troot\t/bin/x", -1, 0, 0, 0, 0, 5, 0, "/bin/x", "): hour field format error. : 1-5"},
        {"5\t1-/5\t*\t*\t*\troot\t/bin/x", -1, 0, 0, 0, 0, 5, 0, "/bin/x", "): hour field format error. : 1-/5"},
        {"5\t123\t*\t*\t*\troot\t/bin/x", -1, 0, 0, 0, 0, 5, 0, "/bin/x", "): hour field format error. : 123"},
        {"5\t24\t*\t*\t*\troot\t/bin/x", -1, 0, 0, 0, 0, 5, 0, "/bin/x", "): hour field exceeded. : "},
        {"5\t1-20/24\t*\t*\t*\troot\t/bin/x", -1, 0, 0, 0, 0, 5, 0, "/bin/x", "): hour field exceeded. : "},
        {"x\t1\t*\t*\t*\troot\t/bin/x", -1, 0, 0, 0, 0, 0, 0, "keep",
         "): wday or hours field from /etc/crontab is empty "},
        {"5\t1\t*\t*\t0,1,2,3,4,5,6,0,1,2,3\troot\t/bin/x", -1, 0, 0, 0, 0, 5, 0, "keep",
         "): wday or hours field from /etc/crontab is empty "},
        {"5\t1\t*\t*\t*\t/bin/x", 1, 0x7f, 1, 1, 0, 5, 1, "keep", nullptr},  // no user column
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        write_file(kCrontab, std::string(kHeader) + c.line + "\n");
        VELMSCHEDULE s{};
        snprintf(s.szCommand, sizeof(s.szCommand), "keep");
        EXPECT_EQ(VELMScheduleGet("/bin/x", &s), c.result);
        EXPECT_EQ(s.iMinute, c.minute);
        EXPECT_STREQ(s.szCommand, c.command);
        // After -1 the record may be partly filled, with minute and command already set, so the
        // remaining fields are compared only on success.
        if (c.result == 1) {
            EXPECT_EQ(s.uWeekdays, c.weekdays);
            EXPECT_EQ(s.iHour, c.hour);
            EXPECT_EQ(s.iLastHour, c.last_hour);
            EXPECT_EQ(s.iInterval, c.interval);
            EXPECT_EQ(s.iRunsPerDay, c.runs);
        }
        if (c.log) {
            EXPECT_TRUE(syslog_contains("VELMScheduleGet(") && syslog_contains(c.log));
        }
    }
}

TEST(ScheduleGet, RoundTripsWhatSetWrites) {
    VELMSCHEDULE cases[] = {
        schedule(0x7f, 0, 0, 0, 0, "/bin/a --x"),
        schedule(0x55, 3, 2, 13, 59, "/bin/b"),
        schedule(0x40, 23, 0, 23, 7, "/bin/c"),
    };
    write_file(kCrontab, kHeader);
    for (auto &s : cases) ASSERT_EQ(VELMScheduleSetNoHup(&s, 0), 0);
    for (const auto &want : cases) {
        SCOPED_TRACE(want.szCommand);
        VELMSCHEDULE got{};
        ASSERT_EQ(VELMScheduleGet(want.szCommand, &got), 1);
        EXPECT_EQ(got.uWeekdays, want.uWeekdays);
        EXPECT_EQ(got.iHour, want.iHour);
        // Without an interval just the start hour is written, so the last hour reads back equal to
        // it.
        EXPECT_EQ(got.iLastHour, want.iInterval ? want.iLastHour : want.iHour);
        EXPECT_EQ(got.iInterval, want.iInterval);
        EXPECT_EQ(got.iMinute, want.iMinute);
        // Arguments are not read back: "/bin/a --x" returns as "/bin/a", so the result has to be a
        // prefix of what was set.
        EXPECT_EQ(std::string(want.szCommand).rfind(got.szCommand, 0), 0u);
    }
}

// The result has three values: 1 for a line found, 0 with VELMERR_NOT_FOUND when no line runs the
// command, and -1 for a failure such as a missing crontab or a bad argument.
TEST(ScheduleGet, NoLineAndErrors) {
    VELMSCHEDULE s{};
    EXPECT_EQ(VELMScheduleGet("/bin/x", &s), -1);  // no crontab
    EXPECT_TRUE(syslog_contains("VELMScheduleGet(") && syslog_contains("): fail to get schedule line from /etc/crontab"));

    write_file(kCrontab, kHeader);  // only a commented line runs /bin/x
    EXPECT_EQ(VELMScheduleGet("/bin/x", &s), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NOT_FOUND);

    for (const char *command : {static_cast<const char *>(nullptr), "", "/bin/x\n"}) {
        EXPECT_EQ(VELMScheduleGet(command, &s), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    }
    EXPECT_EQ(VELMScheduleGet("/bin/x", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(CrondHup, SignalsCrondAfterWrites) {
    make_dir("/var/run");
    write_file(kCrontab, "0\t1\t*\t*\t*\troot\t/bin/x\n");
    VELMSCHEDULE s = schedule(0x7f, 4, 0, 4, 15, "/bin/x");
    // The rows share one crontab. "Set append" makes a second line, the two removals of /bin/x
    // take both, and the updates then find none but still return 0. The signal goes out even when
    // no line changed, as in "Remove absent". The last argument of VELMUpdateCrontab decides about
    // it: 1 signals, 2 does not.
    struct Case {
        const char *what;
        // Lambdas without captures convert to this pointer type, so calls with different arguments
        // fit one table.
        int (*call)(VELMSCHEDULE *);
        bool hup;
    } cases[] = {
        {"Set", [](VELMSCHEDULE *p) { return VELMScheduleSet(p, 0); }, true},
        {"Set append", [](VELMSCHEDULE *p) { return VELMScheduleSet(p, 1); }, true},
        {"SetNoHup", [](VELMSCHEDULE *p) { return VELMScheduleSetNoHup(p, 0); }, false},
        {"Remove", [](VELMSCHEDULE *p) { return VELMScheduleRemove(p->szCommand); }, true},
        {"Remove absent", [](VELMSCHEDULE *) { return VELMScheduleRemove("/bin/absent"); }, true},
        {"RemoveNoHup", [](VELMSCHEDULE *p) { return VELMScheduleRemoveNoHup(p->szCommand); }, false},
        {"Update 1", [](VELMSCHEDULE *p) { return VELMUpdateCrontab(p->szCommand, nullptr, 1); }, true},
        {"Update 2", [](VELMSCHEDULE *p) { return VELMUpdateCrontab(p->szCommand, nullptr, 2); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new child for each row, because a pending SIGHUP stays pending and would falsify the
        // next check.
        Process crond("crond");
        write_file(kPidFile, std::to_string(crond.pid()) + "\n");
        EXPECT_EQ(c.call(&s), 0);
        EXPECT_EQ(crond.hupped(), c.hup);
    }
    EXPECT_FALSE(self_hupped());
    EXPECT_FALSE(syslog_contains("Failed to hup"));
}

TEST(CrondHup, NeverSignalsAnythingButCrond) {
    write_file(kCrontab, "0\t1\t*\t*\t*\troot\t/bin/x\n");
    VELMSCHEDULE s = schedule(0x7f, 4, 0, 4, 15, "/bin/x");
    // The name starts with "crond", so a check of the first five characters alone would let the
    // signal through.
    Process other("crondx");
    // For kill(), 0 means the caller's process group, -1 every process it may signal and -N the
    // group N, so none may be passed on. 99999999999 does not fit a 32-bit pid, and cutting it
    // down could hit an unrelated process.
    const std::string contents[] = {std::to_string(other.pid()), "0", "-1", "-" + std::to_string(getpgrp()), "",
                                    "crond", "99999999999"};
    for (const auto &content : contents) {
        SCOPED_TRACE(content);
        write_file(kPidFile, content + "\n");
        // Both calls still return 0 when crond cannot be signalled; the failure shows in the log
        // alone, under a different prefix for each of the two paths.
        EXPECT_EQ(VELMScheduleSet(&s, 0), 0);
        EXPECT_EQ(VELMScheduleRemove("/bin/x"), 0);
        EXPECT_FALSE(other.hupped());
        EXPECT_FALSE(self_hupped());
    }
    EXPECT_TRUE(syslog_contains("crontab_schedule_set:") && syslog_contains(" Failed to hup crond"));
    EXPECT_TRUE(syslog_contains("crontab_update_crontab:") && syslog_contains(" Failed to hup cornd"));
}

// A missing pid file, or a directory in its place, passes without a log entry, unlike a regular
// file with unusable content. The crontab is changed all the same.
TEST(CrondHup, NoPidFileIsQuiet) {
    write_file(kCrontab, "");
    VELMSCHEDULE s = schedule(0x7f, 4, 0, 4, 15, "/bin/x");
    EXPECT_EQ(VELMScheduleSet(&s, 0), 0);  // appended: no line yet
    make_dir(kPidFile);                     // not a regular file
    EXPECT_EQ(VELMScheduleRemove("/bin/x"), 0);
    // The only line was removed again, which leaves an empty crontab and not a missing one.
    EXPECT_EQ(read_file(kCrontab), "");
    EXPECT_FALSE(syslog_contains("Failed to hup"));
}
