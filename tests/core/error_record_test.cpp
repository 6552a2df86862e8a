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
    ASSERT_EQ(VLIBCErrorLogSet("/tmp/fine.log", "ok"), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_WRITE);
    EXPECT_STREQ(VLIBCErrGetFile(), "earlier");
}

TEST(ErrorLog, AppendsTextUnchangedWithNewlineAndCreatesTheFile) {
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
