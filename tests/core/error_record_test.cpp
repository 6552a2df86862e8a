/*
 * Checks the last-error record and the error log by calling them on real paths and reading back
 * the result. The record holds a code, a name and a line, and it outlives later successes, so
 * tests put it into a known state before a call whose effect they judge. The log tests compare
 * whole file contents, since text must arrive byte for byte. The link test also looks at the link
 * itself, because clearing may reach its target but must not replace the link.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include "common/diag.h"
#include "sandbox.h"
#include "velm/core/error.h"

using velm::test::read_file;
using velm::test::write_file;

TEST(ErrorRecord, SetCodeClearsFileAndLine) {
    EXPECT_EQ(VLIBCErrSet(VELMERR_OPEN, "somewhere", 42), VELMERR_OPEN);
    EXPECT_STREQ(VLIBCErrGetFile(), "somewhere");
    EXPECT_EQ(VLIBCErrGetLine(), 42);
    // Setting a bare code drops the old name and line, so a new code is not paired with the place
    // of an earlier failure.
    VLIBCErrSetCode(VELMERR_NOT_FOUND);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NOT_FOUND);
    EXPECT_EQ(VLIBCErrGetFile(), nullptr);
    EXPECT_EQ(VLIBCErrGetLine(), 0);
    // The shared log tail stays printable without a file name.
    char tail[64];
    std::snprintf(tail, sizeof tail, VELM_ERR_FMT, VELM_ERR_ARGS);
    EXPECT_STREQ(tail, "[0x2000 (null):0]");
}

TEST(ErrorRecord, SuccessLeavesTheLastFailure) {
    VLIBCErrSet(VELMERR_WRITE, "earlier", 7);
    // A call that succeeds does not reset the record, so a caller has to test the return value
    // first.
    ASSERT_EQ(VLIBCErrorLogSet("/tmp/fine.log", "ok"), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_WRITE);
    EXPECT_STREQ(VLIBCErrGetFile(), "earlier");
}

TEST(ErrorLog, AppendsTextUnchangedWithNewlineAndCreatesTheFile) {
    // The conversion marks have no arguments behind them, so they come back intact only if the
    // text is not used as a format.
    ASSERT_EQ(VLIBCErrorLogSet("/var/log/new.log", "100% %s %d done"), 0);
    ASSERT_EQ(VLIBCErrorLogSet("/var/log/new.log", "second"), 0);
    EXPECT_EQ(read_file("/var/log/new.log"), "100% %s %d done\nsecond\n");
}

TEST(ErrorLog, FailuresSetTheRecord) {
    struct Case {
        const char *file;
        const char *text;
        int code;
    } cases[] = {
        {nullptr, "x", VELMERR_BAD_PARAMETERS},
        {"/var/log/x.log", nullptr, VELMERR_BAD_PARAMETERS},
        {"/no/such/dir/x.log", "x", VELMERR_OPEN},
        {"/dev/full", "x", VELMERR_OPEN},  // a log is a regular file
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(null)");
        // The first two rows expect the same code; without this reset the second could pass on
        // what the first left behind.
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCErrorLogSet(c.file, c.text), -1);
        EXPECT_EQ(VLIBCErrGet(), c.code);
        EXPECT_STREQ(VLIBCErrGetFile(), "error_log_set");
    }
}

TEST(ErrorLog, ClearEmptiesAndIgnoresBadNames) {
    write_file("/var/log/big.log", std::string(20000, 'x'));
    VLIBCErrorLogClear("/var/log/big.log");
    EXPECT_EQ(read_file("/var/log/big.log"), "");
    VLIBCErrSetCode(0);
    VLIBCErrorLogClear(nullptr);
    VLIBCErrorLogClear("/no/such/dir/x.log");
    EXPECT_EQ(VLIBCErrGet(), 0);
}

// Clearing a log kept as a link keeps the rule its appends keep: a link only
// root can re-point is cleared through (a dangling one: the file it names
// is made, empty), and the link stays; any other link is left alone, and
// so is the file it names, which another user may have chosen.
TEST(ErrorLog, ClearFollowsOnlyALinkRootAloneControls) {
    const struct {
        const char *name;
        const char *target;
        uid_t link_owner;
        bool exists;
        bool through;
    } cases[] = {
        {"root's link", "/usr/velm/log/update.log", 0, true, true},
        {"root's dangling link", "/usr/velm/log/update.log", 0, false, true},
        {"a user's link", "/usr/velm/log/update.log", 1000, true, false},
        {"a user's dangling link", "/usr/velm/log/update.log", 1000, false, false},
        {"root's link into a folder others may write", "/var/open/update.log", 0, true, false},
    };
    velm::test::make_dir("/usr/velm/log");
    velm::test::make_dir("/var/open", 0777);
    // The umask may have taken bits from the mode given above, and the last row needs the folder
    // writable by others.
    ASSERT_EQ(chmod("/var/open", 0777), 0);
    const char *log = "/var/log/update.log";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share both paths, and symlink() fails on a name that exists.
        velm::test::remove_path(log);
        velm::test::remove_path(c.target);
        if (c.exists) write_file(c.target, "kept\n");
        ASSERT_EQ(symlink(c.target, log), 0);
        // lchown() changes the link's own owner; chown() would follow it and fail on a dangling
        // one.
        ASSERT_EQ(lchown(log, c.link_owner, c.link_owner), 0);
        VLIBCErrorLogClear(log);
        struct stat st {};
        ASSERT_EQ(lstat(log, &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
        if (c.through) {
            EXPECT_EQ(read_file(c.target), "");
        } else if (c.exists) {
            EXPECT_EQ(read_file(c.target), "kept\n");
        } else {
            EXPECT_FALSE(velm::test::exists(c.target));
        }
    }
}
