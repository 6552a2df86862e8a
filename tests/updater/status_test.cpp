#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>

#include "local_user.h"
#include "sandbox.h"
#include "updater/internal.h"
#include "velm/core/error.h"
#include "velm/updater/status.h"

using velm::test::exists;
using velm::test::read_file;
using velm::test::write_file;

namespace {

// Holds an exclusive flock on a file through its own open file description,
// as another process would.
class HeldLock {
public:
    explicit HeldLock(const char *path) : fd_(open(path, O_RDWR | O_CREAT, 0644)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    ~HeldLock() { close(fd_); }

private:
    int fd_;
};

// "YYYY/MM/DD hh:mm:ss\t<message>": digits where the pattern has '9'.
bool is_log_line(const std::string &line, const std::string &message) {
    static const std::string pattern = "9999/99/99 99:99:99\t";
    if (line.size() != pattern.size() + message.size()) return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const bool ok = pattern[i] == '9' ? isdigit(static_cast<unsigned char>(line[i])) : line[i] == pattern[i];
        if (!ok) return false;
    }
    return line.compare(pattern.size(), std::string::npos, message) == 0;
}

// Microseconds of waiting that the sandbox has skipped so far.
long long skipped_microseconds() {
    const std::string path = "/.sandbox/platform/clock";
    return exists(path) ? std::stoll(read_file(path)) : 0;
}

// Writes until the pipe (or file system) takes no more.
void fill(int fd) {
    const std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {}
}

mode_t mode_of(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 ? st.st_mode & 07777 : 0;
}

// A user swapping entries at a status file's name while root opens it:
// root never waits, never gets a file that is not its own, and seldom
// refuses (the user has to win every race of one call).
TEST(StatusFile, UserSwappingEntriesAtTheNameNeverHoldsRootUpNorGetsItsFile) {
    constexpr char kPath[] = "/tmp/swapped.status";
    velm::test::remove_path(kPath);
    write_file("/etc/keep", "keep\n");
    constexpr int kTries = 300;
    const int status = velm::test::status_under_alarm(60, [&] {
        velm::test::SwappingUser user(kPath);
        int refused = 0;
        for (int i = 0; i < kTries; ++i) {
            const velm::UniqueFd fd = velm::updater::open_status_file(kPath, false);
            if (!fd) {
                ++refused;
                continue;
            }
            struct stat st {};
            if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 || st.st_nlink != 1) return 3;
            if (write(fd.get(), "root\n", 5) != 5) return 4;
            if (unlink(kPath) != 0 && errno != ENOENT) rmdir(kPath);
        }
        std::fprintf(stderr, "refused %d of %d\n", refused, kTries);
        return refused * 10 <= kTries ? 0 : 5;
    });
    EXPECT_EQ(status, 0) << "3: not root's own file; 4: write; 5: refused too often; 142: held up";
    EXPECT_EQ(read_file("/etc/keep"), "keep\n");
    for (const std::string &n : velm::test::dir_entries("/tmp"))
        if (n.starts_with("swapped.status")) velm::test::remove_path("/tmp/" + n);
}

}  // namespace

TEST(Progress, RecordIsRewrittenInPlaceWithoutTruncation) {
    struct Case {
        const char *before;
        char phase;
        int value;
        const char *after;
    } cases[] = {
        // A longer old record leaves its last blanks behind the new one.
        {"A:100:      ", 'P', 0, "P:0:        "},
        {nullptr, 'A', 0, "A:0:      "},
        {nullptr, 'P', -20, "P:-20:      "},
        {"old text that is much longer than a record", 'C', 70, "C:70:      at is much longer than a record"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.after);
        velm::test::remove_path(UPDT_PROGRESS_FILE);
        if (c.before) write_file(UPDT_PROGRESS_FILE, c.before);
        EXPECT_EQ(UPDTSetProgress(c.phase, c.value), 0);
        EXPECT_EQ(read_file(UPDT_PROGRESS_FILE), c.after);
    }
}

// The waits are skipped and counted by the sandbox's clock, so the retries
// show as the time they would have slept: 20 more tries, 337 microseconds
// before each, when waiting; none without.
TEST(Progress, BusyLockGivesUpWithMinusTwoAfterItsRetriesAndLeavesTheRecord) {
    velm::test::speed_up_sleeps();
    write_file(UPDT_PROGRESS_FILE, "A:10:      ");
    HeldLock lock(UPDT_PROGRESS_FILE);
    EXPECT_EQ(UPDTSetProgress('A', 100), -2);
    EXPECT_EQ(skipped_microseconds(), 20 * 337);
    EXPECT_EQ(UPDTWriteStatusFile(UPDT_PROGRESS_FILE, "x", 0), -2);
    EXPECT_EQ(skipped_microseconds(), 20 * 337);
    EXPECT_EQ(read_file(UPDT_PROGRESS_FILE), "A:10:      ");
}

// Other programs read the status files; only root writes them, whatever
// umask the updater was started with.
TEST(StatusFile, CreatedReadableByAllWritableByRootOnly) {
    for (const mode_t mask : {0000, 0022, 0077}) {
        SCOPED_TRACE(mask);
        velm::test::remove_path(UPDT_PROGRESS_FILE);
        velm::test::remove_path(UPDT_MESSAGE_FILE);
        const mode_t before = umask(mask);
        EXPECT_EQ(UPDTSetProgress('A', 0), 0);
        EXPECT_EQ(UPDTSetMessage("extramsg", "x"), 0);
        const mode_t progressMode = mode_of(UPDT_PROGRESS_FILE), messageMode = mode_of(UPDT_MESSAGE_FILE);
        // The driver's own way to the message file: the key setter.
        velm::test::remove_path(UPDT_MESSAGE_FILE);
        EXPECT_EQ(velm::updater::set_extra_message("x"), 0);
        umask(before);
        EXPECT_EQ(progressMode, 0644u);
        EXPECT_EQ(messageMode, 0644u);
        EXPECT_EQ(mode_of(UPDT_MESSAGE_FILE), 0644u);
    }
}

TEST(StatusFile, SymbolicLinkIsRefusedNotFollowed) {
    write_file("/etc/target", "keep");
    ASSERT_EQ(symlink("/etc/target", UPDT_PROGRESS_FILE), 0);
    ASSERT_EQ(symlink("/etc/created-through-link", UPDT_MESSAGE_FILE), 0);
    EXPECT_EQ(UPDTSetProgress('A', 0), -1);
    EXPECT_EQ(UPDTSetMessage("extramsg", "x"), -1);
    EXPECT_EQ(read_file("/etc/target"), "keep");
    EXPECT_FALSE(exists("/etc/created-through-link"));
}

TEST(StatusFile, WriteFailureIsReported) {
    // A full file system: the file is there, its text cannot be written.
    velm::test::make_dir("/tmp/full");
    ASSERT_EQ(mount("tmpfs", "/tmp/full", "tmpfs", 0, "size=4k"), 0);
    write_file("/tmp/full/update.progress", "");
    const int filler = open("/tmp/full/filler", O_WRONLY | O_CREAT, 0644);
    fill(filler);
    close(filler);
    EXPECT_EQ(UPDTWriteStatusFile("/tmp/full/update.progress", "A:0:      ", 1), -3);
    EXPECT_EQ(UPDTWriteStatusFile("/no/such/dir/file", "x", 1), -1);
    // Root's own device is no status file: refused, neither written nor removed.
    EXPECT_EQ(UPDTWriteStatusFile("/dev/full", "A:0:      ", 1), -1);
    EXPECT_TRUE(exists("/dev/full"));
}

// Another user may create the status files in "/tmp" first: a FIFO that
// holds the writes up, a file or link whose content fakes the status shown,
// a second name of some other file. Root removes what it did not make
// itself and writes a file of its own; nothing waits, nothing is followed.
TEST(StatusFile, WhatAnotherUserPutThereIsReplacedByRootsOwnFile) {
    alarm(60);  // a hang fails the test instead of the run
    struct Case {
        const char *name;
        void (*plant)(const char *path);
    } cases[] = {
        {"another user's file",
         [](const char *path) { write_file(path, "R:0:      extramsg=\"fake\"", 0644, 1000, 1000); }},
        {"root's file others may write", [](const char *path) { write_file(path, "R:0:      ", 0666); }},
        {"another user's link",
         [](const char *path) {
             ASSERT_EQ(symlink("/etc/target", path), 0);
             ASSERT_EQ(lchown(path, 1000, 1000), 0);
         }},
        {"a second name of root's file", [](const char *path) { ASSERT_EQ(link("/etc/target", path), 0); }},
        {"another user's FIFO, filled and held open",
         [](const char *path) {
             ASSERT_EQ(mkfifo(path, 0666), 0);
             ASSERT_EQ(lchown(path, 1000, 1000), 0);
             const int fd = open(path, O_RDWR | O_NONBLOCK);  // left open, as the other user would
             ASSERT_GE(fd, 0);
             fill(fd);
         }},
        {"another user's folder, not empty",
         [](const char *path) {
             velm::test::make_dir(path, 0777);
             write_file(std::string(path) + "/inside", "theirs", 0644, 1000, 1000);
             ASSERT_EQ(chown(path, 1000, 1000), 0);
         }},
    };
    for (const char *path : {UPDT_PROGRESS_FILE, UPDT_MESSAGE_FILE}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(path) + ": " + c.name);
            write_file("/etc/target", "keep");
            velm::test::remove_path(path);
            c.plant(path);
            const bool progress = std::string(path) == UPDT_PROGRESS_FILE;
            EXPECT_EQ(progress ? UPDTSetProgress('A', 10) : velm::updater::set_extra_message("real"), 0);
            struct stat st {};
            ASSERT_EQ(lstat(path, &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_uid, 0u);
            EXPECT_EQ(st.st_nlink, 1u);
            EXPECT_EQ(st.st_mode & 07777, 0644u);
            EXPECT_EQ(read_file(path), progress ? "A:10:      " : "extramsg=\"real\"\n");
            EXPECT_EQ(read_file("/etc/target"), "keep");
        }
    }
    alarm(0);
}

// A FIFO of root's at the progress file queues every record for its reader
// (the demo and the tests read a run's records so). Written without
// blocking: when the reader stops taking them, a write fails and the run
// goes on.
TEST(Progress, RootsOwnFifoIsWrittenWithoutBlocking) {
    alarm(60);
    velm::test::remove_path(UPDT_PROGRESS_FILE);
    ASSERT_EQ(mkfifo(UPDT_PROGRESS_FILE, 0644), 0);
    const int reader = open(UPDT_PROGRESS_FILE, O_RDWR | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(UPDTSetProgress('A', 0), 0);
    char record[32] = {};
    EXPECT_EQ(read(reader, record, sizeof record - 1), 10);
    EXPECT_STREQ(record, "A:0:      ");
    fill(reader);
    EXPECT_EQ(UPDTSetProgress('A', 10), -3);
    struct stat st {};
    ASSERT_EQ(lstat(UPDT_PROGRESS_FILE, &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));  // kept for its reader
    close(reader);
    alarm(0);
}

TEST(Message, ShorterRecordLeavesNoTailOfTheOldOne) {
    write_file(UPDT_MESSAGE_FILE, "extramsg=\"a much longer earlier sentence\"\n");
    EXPECT_EQ(UPDTSetMessage("extramsg", "short"), 0);
    EXPECT_EQ(read_file(UPDT_MESSAGE_FILE), "extramsg=\"short\"");
}

TEST(Message, LineBreaksAreRefused) {
    const char *values[][2] = {{"extramsg", "a\nb=\"c\""}, {"extramsg", "a\rb"}, {"extra\nmsg", "a"}};
    write_file(UPDT_MESSAGE_FILE, "extramsg=\"before\"");
    for (const auto &v : values) {
        VLIBCErrSetCode(0);
        EXPECT_EQ(UPDTSetMessage(v[0], v[1]), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    }
    EXPECT_EQ(read_file(UPDT_MESSAGE_FILE), "extramsg=\"before\"");
}

TEST(UpdateLog, EmptiedOnlyAboveTenThousandBytes) {
    struct Case {
        size_t size;
        size_t after;
    } cases[] = {{10000, 10000}, {10001, 0}, {0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        write_file(UPDT_LOG_FILE, std::string(c.size, 'x'));
        UPDTTruncateLog();
        EXPECT_EQ(read_file(UPDT_LOG_FILE).size(), c.after);
    }
    velm::test::remove_path(UPDT_LOG_FILE);
    UPDTTruncateLog();
    EXPECT_FALSE(exists(UPDT_LOG_FILE));
}

TEST(UpdateLog, AppendsTimeStampedLines) {
    write_file(UPDT_LOG_FILE, "earlier\n");
    UPDTWriteLog("Start of the update...");
    UPDTWriteLog(nullptr);
    UPDTWriteLog("100% %s done");
    const std::string log = read_file(UPDT_LOG_FILE);
    const size_t first = log.find('\n'), second = log.find('\n', first + 1), third = log.find('\n', second + 1);
    ASSERT_NE(third, std::string::npos) << log;
    EXPECT_EQ(log.substr(0, first), "earlier");
    EXPECT_TRUE(is_log_line(log.substr(first + 1, second - first - 1), "Start of the update...")) << log;
    EXPECT_TRUE(is_log_line(log.substr(second + 1, third - second - 1), "100% %s done")) << log;
    EXPECT_EQ(third + 1, log.size());
}
