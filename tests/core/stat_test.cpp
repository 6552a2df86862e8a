/*
 * Checks file records read by path, through links and from an open descriptor. Small files under
 * /tmp get fixed access and modification times, and the returned record is compared with stat() or
 * with those times. When the platform reports no creation time, the oldest of the file's other
 * times is expected instead, so the first test pins down how that time is picked and later tests
 * build on it. Failing calls are recognised by their return value together with an error code or a
 * logged condition.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/extended_stat.h"
#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/core/stat.h"

using velm::test::syslog_contains;
using velm::test::write_file;

namespace {

// Sets whole seconds only. The change time cannot be chosen here: the kernel moves it to the
// present, so it is later than the small values the tests pass. A failed assertion leaves this
// helper but not the calling test.
void set_times(const char *path, time_t atime, time_t mtime) {
    const timespec times[2] = {{atime, 0}, {mtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path, times, 0), 0);
}

VELMSTAT with_times(timespec a, timespec m, timespec c) {
    VELMSTAT st{};
    st.st.st_atim = a;
    st.st.st_mtim = m;
    st.st.st_ctim = c;
    return st;
}

}  // namespace

TEST(StatOldestTime, Cases) {
    struct Case {
        timespec a, m, c;
        timespec oldest;
    } cases[] = {
        {{300, 0}, {200, 0}, {250, 0}, {200, 0}},  // modification
        {{300, 0}, {200, 0}, {150, 0}, {150, 0}},  // change
        {{100, 0}, {200, 0}, {150, 0}, {100, 0}},  // access
        {{0, 0}, {200, 0}, {150, 0}, {150, 0}},    // an unset access time never counts
        {{-1, 0}, {200, 0}, {150, 0}, {150, 0}},
        {{300, 0}, {200, 5}, {200, 9}, {200, 5}},  // nanoseconds decide
        {{300, 0}, {200, 9}, {200, 5}, {200, 5}},
    };
    for (const Case &c : cases) {
        const VELMSTAT st = with_times(c.a, c.m, c.c);
        timespec out{};
        // The answer is written through the first argument, and that same pointer is returned.
        EXPECT_EQ(VLIBCFileStatOldestTime(&out, &st), &out);
        EXPECT_EQ(out.tv_sec, c.oldest.tv_sec);
        EXPECT_EQ(out.tv_nsec, c.oldest.tv_nsec);
    }
}

TEST(FileStat, StandardFieldsAndCreationTime) {
    write_file("/tmp/f", "12345", 0640);
    VELMSTAT st{};
    ASSERT_EQ(VLIBCFileStat("/tmp/f", VELMST_STAT | VELMST_CRTIME, &st), 0);
    struct stat ref {};
    ASSERT_EQ(stat("/tmp/f", &ref), 0);
    EXPECT_EQ(st.st.st_size, 5);
    EXPECT_EQ(st.st.st_ino, ref.st_ino);
    // Compared with what stat() reports rather than with 0640, since the process mask may take
    // bits away.
    EXPECT_EQ(st.st.st_mode, ref.st_mode);
    EXPECT_EQ(st.st.st_mtim.tv_sec, ref.st_mtim.tv_sec);
    EXPECT_GT(st.st_crtime_sec, 0);
    EXPECT_LE(st.st_crtime_sec, ref.st_mtim.tv_sec);
}

TEST(FileStat, WithoutCreationTimesTheOldestTimeStandsIn) {
    velm::platform::set_creation_time_unavailable(true);
    write_file("/tmp/f", "x");
    set_times("/tmp/f", 300, 200);  // the change time is now
    VELMSTAT st;
    // The fill makes untouched fields visible: whatever still reads 0xAB after the call was not
    // written.
    memset(&st, 0xAB, sizeof(st));
    ASSERT_EQ(VLIBCFileStat("/tmp/f", VELMST_CRTIME, &st), 0);
    EXPECT_EQ(st.st_crtime_sec, 200);
    EXPECT_EQ(st.st_crtime_nsec, 0);
    // Only the creation time was asked: the standard fields are left alone.
    EXPECT_EQ(st.st.st_size, static_cast<off_t>(0xABABABABABABABABULL));

    // With an access time of 100, the oldest of 100, 200 and now is 100.
    set_times("/tmp/f", 100, 200);
    ASSERT_EQ(VLIBCFileStat("/tmp/f", VELMST_STAT | VELMST_CRTIME, &st), 0);
    EXPECT_EQ(st.st_crtime_sec, 100);
    EXPECT_EQ(st.st.st_size, 1);

    // An access time of zero is passed over, so 200 wins again. The record still held 100 from the
    // previous call, which proves the field is written anew.
    set_times("/tmp/f", 0, 200);
    ASSERT_EQ(VLIBCFileStat("/tmp/f", VELMST_CRTIME, &st), 0);
    EXPECT_EQ(st.st_crtime_sec, 200);

    const int fd = open("/tmp/f", O_RDONLY);
    ASSERT_EQ(VLIBCFileFStat(fd, VELMST_CRTIME, &st), 0);
    EXPECT_EQ(st.st_crtime_sec, 200);
    close(fd);
}

TEST(FileStat, LinksAndCaselessLookup) {
    write_file("/tmp/Dir/File.TXT", "abc");
    ASSERT_EQ(symlink("/tmp/Dir/File.TXT", "/tmp/Link"), 0);
    VELMSTAT st{};
    ASSERT_EQ(VLIBCFileStat("/tmp/Link", VELMST_STAT, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st.st_mode));
    ASSERT_EQ(VLIBCFileLStat("/tmp/Link", VELMST_STAT, &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st.st_mode));

    // A plain lookup needs the exact spelling; the caseless variant below finds the same file and
    // its 3 bytes.
    EXPECT_EQ(VLIBCFileStat("/tmp/dir/file.txt", VELMST_STAT, &st), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_READ);
    ASSERT_EQ(VLIBCFileStatCaseless("/tmp/dir/file.txt", VELMST_STAT, &st), 0);
    EXPECT_EQ(st.st.st_size, 3);
    // The link's own name is matched without regard to case, and the link is still not followed.
    ASSERT_EQ(VLIBCFileLStatCaseless("/tmp/LINK", VELMST_STAT, &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st.st_mode));
    EXPECT_EQ(VLIBCFileStatCaseless("/tmp/dir/other.txt", VELMST_STAT, &st), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_READ);
}

TEST(FileStat, BadArguments) {
    write_file("/tmp/f", "x");
    VELMSTAT st{};
    struct Case {
        int result;
        int code;
        const char *condition;
    } cases[] = {
        {VLIBCFileStat(nullptr, VELMST_STAT, &st), VELMERR_BAD_PARAMETERS, "((void *)0) != szFilePath"},
        {VLIBCFileStat("/tmp/f", VELMST_STAT | VELMST_IS_CASELESS, &st), VELMERR_BAD_PARAMETERS,
         "!(flags & VELMST_IS_CASELESS)"},
        {VLIBCFileLStat("/tmp/f", VELMST_STAT, nullptr), VELMERR_BAD_PARAMETERS, "((void *)0) != pSt"},
        {VLIBCFileFStat(-1, VELMST_STAT, &st), VELMERR_BAD_PARAMETERS, "0 <= fd"},
        {VLIBCFileFStat(0, VELMST_STAT, nullptr), VELMERR_BAD_PARAMETERS, "NULL != pSt"},
    };
    // The calls already ran, in order, while the table was being built. By now the error code
    // reflects only the last of them, so each row is told apart by its logged condition, which
    // must match to the letter.
    for (const Case &c : cases) {
        EXPECT_EQ(c.result, -1) << c.condition;
        EXPECT_TRUE(syslog_contains(std::string("Invaild Argument (") + c.condition + ")=[0]")) << c.condition;
    }
    // Descriptor 0 passes the range check, so the refusal comes from the caseless flag and carries
    // a different code than the path call gives for it.
    EXPECT_EQ(VLIBCFileFStat(0, VELMST_STAT | VELMST_IS_CASELESS, &st), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NOT_SUPPORTED);
}

TEST(FileCrtimeGet, FallsBackToTheGivenRecordOrItsOwn) {
    velm::platform::set_creation_time_unavailable(true);
    write_file("/tmp/Doc", "x");
    set_times("/tmp/Doc", 300, 200);
    timespec ts{};
    ASSERT_EQ(VLIBCFileCrtimeGet("/tmp/Doc", nullptr, 0, &ts), 0);
    EXPECT_EQ(ts.tv_sec, 200);
    const VELMSTAT given = with_times({50, 0}, {70, 0}, {60, 0});
    // The given record supplies the fallback: its oldest time is 50, whereas the file's own times
    // would give 200.
    ASSERT_EQ(VLIBCFileCrtimeGet("/tmp/doc", &given, 1, &ts), 0);
    EXPECT_EQ(ts.tv_sec, 50);
    EXPECT_EQ(VLIBCFileCrtimeGet("/tmp/doc", nullptr, 0, &ts), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_READ);
    EXPECT_EQ(VLIBCFileCrtimeGet("/tmp/Doc", nullptr, 0, nullptr), -1);
    EXPECT_TRUE(syslog_contains("Invaild Argument (NULL != pTimeSpec)=[0]"));
}
