#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>

#include "platform/platform.h"
#include "sandbox.h"

using namespace velm::platform;
using namespace velm::test;

// Waits of the product (600 s polls) must not make tests slow, yet loops
// that wait for a deadline must still reach it.
TEST(Sleep, SkippedWaitReturnsAtOnceAndAdvancesTheClock) {
    speed_up_sleeps();
    time_t wall = time(nullptr);
    time_t before = now();
    sleep_seconds(600);
    EXPECT_GE(now() - before, 600);
    EXPECT_LT(time(nullptr) - wall, 600);
}

TEST(Sleep, EveryUnitAddsItsSkippedTime) {
    speed_up_sleeps();
    time_t before = now();
    sleep_milliseconds(1500);
    sleep_microseconds(1500000);
    EXPECT_GE(now() - before, 3);
}

TEST(Sleep, ScaledWaitAdvancesTheClockByTheRest) {
    speed_up_sleeps(1000);
    time_t before = now();
    sleep_seconds(5);  // waits 5 ms, skips the rest
    EXPECT_GE(now() - before, 4);
}

TEST(Sleep, ClockIsSharedWithChildProcesses) {
    speed_up_sleeps();
    time_t before = now();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        sleep_seconds(30);
        _exit(0);
    }
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    EXPECT_GE(now() - before, 30);
}

TEST(Sleep, ClockIsTheRealOneUntilWaitsAreSpedUp) {
    time_t wall = time(nullptr);
    EXPECT_LE(now() - wall, 1);
    EXPECT_GE(now() - wall, 0);
}
