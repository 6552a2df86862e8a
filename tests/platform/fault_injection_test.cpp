/*
 * Checks that faults set with inject_fault are matched by request name and device, counted per try
 * and shared with forked processes, and that maker_syscall fails with ENOSYS unless a fault for
 * call 405 says otherwise.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/platform.h"
#include "sandbox.h"

using velm::platform::injected_fault;
using velm::platform::maker_syscall;
using namespace velm::test;

TEST(FaultInjection, HitsExactlyTheNthTryOfThatRequestOnThatDevice) {
    inject_fault("erase", "/dev/mtd1", 2, EIO);
    // With the fault set on try 2, the rounds give 0, EIO, 0, 0. The two other queries in a round
    // must not advance this count, or EIO would come at the wrong round.
    const int expected[] = {0, EIO, 0, 0};
    for (int want : expected) {
        EXPECT_EQ(injected_fault("write", "/dev/mtd1"), 0);
        EXPECT_EQ(injected_fault("erase", "/dev/mtd2"), 0);
        EXPECT_EQ(injected_fault("erase", "/dev/mtd1"), want);
    }
}

TEST(FaultInjection, ZeroMeansEveryTry) {
    inject_fault("resize", "/dev/mtd3", 0, EROFS);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(injected_fault("resize", "/dev/mtd3"), EROFS);
}

TEST(FaultInjection, TriesCountAcrossProcesses) {
    inject_fault("fis", "/dev/mtd5", 2, ENOSPC);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child uses up try 1 and reports through its exit code, so the parent's first query is
    // try 2 and gets ENOSPC. _exit keeps the child from running the test program's exit handlers.
    if (pid == 0) _exit(injected_fault("fis", "/dev/mtd5") == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(injected_fault("fis", "/dev/mtd5"), ENOSPC);
}

TEST(FaultInjection, NothingIsInjectedWithoutTheControlDirectory) {
    inject_fault("erase", "/dev/mtd1", 0, EIO);
    remove_path(velm::platform::kControlDir);
    EXPECT_EQ(injected_fault("erase", "/dev/mtd1"), 0);
    // Asking for a fault must not create the directory again.
    EXPECT_FALSE(exists(velm::platform::kControlDir));
}

TEST(MakerSyscall, AnswersLikeAKernelWithoutTheMakersCalls) {
    for (long number : {405L, 413L, 419L, 0L}) {
        for (long arg : {0L, 1L}) {
            errno = 0;
            EXPECT_EQ(maker_syscall(number, arg), -1) << number;
            EXPECT_EQ(errno, ENOSYS) << number;
        }
    }
}

TEST(MakerSyscall, Call405FollowsInjectedFaults) {
    // Try 1 succeeds through kFaultSucceed, try 2 fails with ENOMEM, and try 3 has no fault left
    // and falls back to ENOSYS.
    inject_fault("syscall405", "", 1, velm::platform::kFaultSucceed);
    inject_fault("syscall405", "", 2, ENOMEM);
    EXPECT_EQ(maker_syscall(405, 1), 0);
    errno = 0;
    EXPECT_EQ(maker_syscall(405, 0), -1);
    EXPECT_EQ(errno, ENOMEM);
    errno = 0;
    EXPECT_EQ(maker_syscall(405, 1), -1);
    EXPECT_EQ(errno, ENOSYS);
}
