/*
 * Checks how a task's next run time follows from a given current time, and how scheduler dates are
 * normalized, compared and parsed and weekday masks converted. Each run-time row passes a date
 * built by at() to trigger(), which copies the row into a zeroed task and returns the text
 * trigger_date_at leaves there. Since the current time is an argument, those results do not depend
 * on the day the tests run. The other tests call the public functions directly and compare return
 * values, outputs and error codes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "scheduler/task_internal.h"
#include "velm/core/error.h"
#include "velm/scheduler.h"

namespace {

// Hour and minute are stored again after normalizing so that the caller's values arrive unchanged,
// even hour 40 in HugeRepetitionStaysBounded.
VELM_SCHED_DATE at(uint32_t y, uint32_t mo, uint32_t d, uint32_t h, uint32_t mi) {
    VELM_SCHED_DATE date{y, mo, d, 0, h, mi};
    EXPECT_EQ(VELMSchedDateNormalize(&date), 0);  // sets the weekday
    date.hour = h;
    date.minute = mi;
    return date;
}

// Rows fill this by position, so moving a field would change the meaning of the rows. Daily and
// weekly rows leave the start date at 0.
struct TaskFields {
    int type;
    uint32_t year, month, day, hour, min;
    uint32_t repeat = 0, last = 0;
    const char *week = "1111111";
};

// A return of 0 is expected even when no run is left; the text is then N/A.
std::string trigger(const TaskFields &s, const VELM_SCHED_DATE &now) {
    VELM_SCHED_TASK task{};
    task.type = s.type;
    task.startYear = s.year;
    task.startMonth = s.month;
    task.startDay = s.day;
    task.runHour = s.hour;
    task.runMin = s.min;
    task.repeatHour = s.repeat;
    task.lastWorkHour = s.last;
    snprintf(task.szWeek, sizeof(task.szWeek), "%s", s.week);
    EXPECT_EQ(velm::scheduler::trigger_date_at(&task, now), 0);
    return task.szNextTriggerTime;
}

TEST(TaskTriggerDate, NextRunByType) {
    // A run must lie after now: with first hour 8, step 4 and last hour 20 the slots are 8, 12, 16
    // and 20, so 13:05 gives 16:00, while exactly 20:00 gives 08:00 tomorrow. A day the month
    // lacks spills over: 31 February becomes 3 March in 2013 and 2 March in leap year 2012. A
    // weekly mask with no day set lands eight days ahead, 3 June to 11 June. A start in the future
    // is printed without normalizing, so month 13 stays.
    const struct {
        const char *what;
        TaskFields task;
        VELM_SCHED_DATE now;
        const char *expected;
    } cases[] = {
        {"daily, time passed", {VELM_SCHED_TYPE_DAILY, 0, 0, 0, 2, 30}, at(2013, 5, 31, 10, 0), "2013-06-01 02:30"},
        {"daily, later today", {VELM_SCHED_TYPE_DAILY, 0, 0, 0, 11, 0}, at(2013, 5, 31, 10, 0), "2013-05-31 11:00"},
        {"repeat, next slot", {VELM_SCHED_TYPE_DAILY, 0, 0, 0, 8, 0, 4, 20}, at(2013, 5, 31, 13, 5), "2013-05-31 16:00"},
        {"repeat, last slot is now", {VELM_SCHED_TYPE_DAILY, 0, 0, 0, 8, 0, 4, 20}, at(2013, 5, 31, 20, 0),
         "2013-06-01 08:00"},
        {"once tomorrow", {VELM_SCHED_TYPE_ONCE, 2013, 6, 1, 9, 15}, at(2013, 5, 31, 10, 0), "2013-06-01 09:15"},
        {"once today, passed", {VELM_SCHED_TYPE_ONCE, 2013, 5, 31, 9, 15}, at(2013, 5, 31, 10, 0), "N/A"},
        {"once today, to come", {VELM_SCHED_TYPE_ONCE, 2013, 5, 31, 11, 15}, at(2013, 5, 31, 10, 0),
         "2013-05-31 11:15"},
        {"once yesterday", {VELM_SCHED_TYPE_ONCE, 2013, 5, 30, 23, 0}, at(2013, 5, 31, 10, 0), "N/A"},
        {"weekly Monday, after its time on a Monday", {VELM_SCHED_TYPE_WEEKLY, 0, 0, 0, 8, 0, 0, 0, "0100000"},
         at(2013, 6, 3, 9, 0), "2013-06-10 08:00"},
        {"weekly, no day set", {VELM_SCHED_TYPE_WEEKLY, 0, 0, 0, 8, 0, 0, 0, "0000000"}, at(2013, 6, 3, 9, 0),
         "2013-06-11 08:00"},
        {"monthly 31st from 31 January", {VELM_SCHED_TYPE_MONTHLY, 2013, 1, 31, 1, 0}, at(2013, 1, 31, 2, 0),
         "2013-03-03 01:00"},
        {"monthly 31st, leap year", {VELM_SCHED_TYPE_MONTHLY, 2012, 1, 31, 1, 0}, at(2012, 1, 31, 2, 0),
         "2012-03-02 01:00"},
        {"monthly, later this month", {VELM_SCHED_TYPE_MONTHLY, 2012, 1, 20, 1, 0}, at(2013, 4, 10, 2, 0),
         "2013-04-20 01:00"},
        {"yearly 29 February", {VELM_SCHED_TYPE_YEARLY, 2012, 2, 29, 6, 0}, at(2013, 1, 10, 2, 0), "2013-03-01 06:00"},
        {"yearly, passed this year", {VELM_SCHED_TYPE_YEARLY, 2012, 3, 5, 6, 0}, at(2013, 4, 10, 2, 0),
         "2014-03-05 06:00"},
        {"future start shown as written", {VELM_SCHED_TYPE_ONCE, 2099, 13, 5, 6, 7}, at(2013, 4, 10, 2, 0),
         "2099-13-05 06:07"},
    };
    for (const auto &c : cases) EXPECT_EQ(trigger(c.task, c.now), c.expected) << c.what;
}

// The 32 times are hours 0 to 31, all before hour 40, so the result is the next day's first run. A
// longer search would find hour 41 instead.
TEST(TaskTriggerDate, HugeRepetitionStaysBounded) {
    // 1 hour steps up to hour 4000: only the first 32 run times are looked at.
    EXPECT_EQ(trigger({VELM_SCHED_TYPE_DAILY, 0, 0, 0, 0, 0, 1, 4000}, at(2013, 5, 31, 40, 0)), "2013-06-01 00:00");
}

TEST(TaskTriggerDate, NullTaskFails) {
    EXPECT_EQ(VELMSchedTaskTriggerDateGet(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

// Overflow is carried, not refused: 31 February 2013 is three days past the 28th, hence 3 March,
// and month 13 of 2012 is January 2013. The weekday passed in is ignored: 6 becomes 1 for Monday,
// 3 June 2013.
TEST(SchedDate, NormalizeCarriesIntoTheNextMonthAndYear) {
    const struct {
        VELM_SCHED_DATE in, out;
    } cases[] = {
        {{2013, 2, 31, 0, 0, 0}, {2013, 3, 3, 0, 0, 0}},
        {{2012, 13, 1, 0, 0, 0}, {2013, 1, 1, 2, 0, 0}},
        {{2013, 6, 3, 6, 23, 59}, {2013, 6, 3, 1, 23, 59}},
    };
    for (const auto &c : cases) {
        VELM_SCHED_DATE d = c.in;
        ASSERT_EQ(VELMSchedDateNormalize(&d), 0);
        EXPECT_EQ(d.year, c.out.year);
        EXPECT_EQ(d.month, c.out.month);
        EXPECT_EQ(d.day, c.out.day);
        // An expected weekday of 0 means not checked here, although 0 also stands for Sunday.
        if (c.out.weekday) {
            EXPECT_EQ(d.weekday, c.out.weekday);
        }
        EXPECT_EQ(d.hour, c.in.hour);
    }
}

// A zone whose daylight-saving time (one hour behind standard time) ends at
// midnight: on Sunday 25 October 2026 the clocks jump from 00:00 to 01:00,
// and the C library places a midnight that never happened on the evening
// before. The date must stay the 25th, a Sunday.
TEST(SchedDate, NormalizeKeepsADayWhoseMidnightIsSkipped) {
    setenv("TZ", "<+00>0<-01>1,M3.5.0/0,M10.5.0/0", 1);
    // The C library takes up the changed TZ only when it is told to read it again.
    tzset();
    // The weekday starts as a wrong 3, so the 0 expected below must have been computed.
    VELM_SCHED_DATE d{2026, 10, 25, 3, 0, 0};
    ASSERT_EQ(VELMSchedDateNormalize(&d), 0);
    EXPECT_EQ(d.year, 2026u);
    EXPECT_EQ(d.month, 10u);
    EXPECT_EQ(d.day, 25u);
    EXPECT_EQ(d.weekday, 0u);
}

// 23:00 and 01:00 on 31 May compare equal. A null argument returns -1, the same value as an
// earlier date.
TEST(SchedDate, CompareIgnoresTheTime) {
    const VELM_SCHED_DATE a{2013, 5, 31, 0, 23, 0}, b{2013, 6, 1, 0, 0, 0}, c{2013, 5, 31, 0, 1, 0};
    EXPECT_EQ(VELMSchedDateCompare(&a, &b), -1);
    EXPECT_EQ(VELMSchedDateCompare(&b, &a), 1);
    EXPECT_EQ(VELMSchedDateCompare(&a, &c), 0);
    EXPECT_EQ(VELMSchedDateCompare(&a, nullptr), -1);
}

TEST(SchedDate, ParseTimeAndDateTexts) {
    const struct {
        const char *text;
        bool ok;
        uint32_t a = 0, b = 0;
    } times[] = {
        {"7:05", true, 7, 5}, {"07:5", true, 7, 5}, {"23:59", true, 23, 59}, {"7:5", true, 7, 5},
        {"7.05", false}, {"123:45", false}, {"7:", false}, {":05", false}, {"1:2:3", false}, {"-1:05", false},
    };
    for (const auto &t : times) {
        VELM_SCHED_DATE d{};
        // Cleared for each row, so that a format error left by an earlier row cannot satisfy the
        // check below.
        VLIBCErrSetCode(0);
        EXPECT_EQ(VELMSchedTimeParse(t.text, &d), t.ok ? 0 : -1) << t.text;
        if (t.ok) {
            EXPECT_EQ(d.hour, t.a);
            EXPECT_EQ(d.minute, t.b);
        } else {
            EXPECT_EQ(VLIBCErrGet(), VELMERR_FORMAT);
        }
    }
    const struct {
        const char *text;
        bool ok;
        uint32_t y = 0, m = 0, d = 0;
    } dates[] = {
        {"2013/6/1", true, 2013, 6, 1}, {"2013/06/01", true, 2013, 6, 1}, {"2013/12/1", true, 2013, 12, 1},
        {"13/06/01", false}, {"2013-06-01", false}, {"2013/06/", false}, {"2013//0601", false},
        {"2013/123/1", false},
    };
    for (const auto &t : dates) {
        VELM_SCHED_DATE d{};
        EXPECT_EQ(VELMSchedDateParse(t.text, &d), t.ok ? 0 : -1) << t.text;
        if (t.ok) {
            EXPECT_EQ((std::vector<uint32_t>{d.year, d.month, d.day}), (std::vector<uint32_t>{t.y, t.m, t.d}));
        }
    }
}

// A name's index is its place in the mask, so mon,FRI sets places 1 and 5 whatever the letter
// case. Unknown names are skipped without an error, and a null list gives null, not a mask of
// zeros.
TEST(SchedUtil, MaskAndListConvertBothWays) {
    const char *const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const struct {
        const char *list;
        const char *mask;
    } to_mask[] = {
        {"mon,FRI", "0100010"}, {"sun,,sat,nope", "1000001"}, {"x", "0000000"}, {"", nullptr}, {nullptr, nullptr},
    };
    for (const auto &c : to_mask) {
        const char *mask = VELMSchedListToMask(c.list, names, 7);
        if (c.mask == nullptr) {
            EXPECT_EQ(mask, nullptr);
        } else {
            ASSERT_NE(mask, nullptr) << c.list;
            EXPECT_STREQ(mask, c.mask);
        }
    }
    EXPECT_EQ(VELMSchedListToMask("a", names, 0), nullptr);
    EXPECT_EQ(VELMSchedListToMask("a", names, 4096), nullptr);

    EXPECT_STREQ(VELMSchedMaskToList("0100011", names, 7), "Mon,Fri,Sat");
    EXPECT_STREQ(VELMSchedMaskToList("0000000", names, 7), "");
    // A mask shorter than the number of names is refused, not padded.
    EXPECT_EQ(VELMSchedMaskToList("01", names, 7), nullptr);
}

}  // namespace
