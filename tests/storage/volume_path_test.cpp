/*
 * Checks how VELMVolumePathParse turns a path into two ints, the volume number in slot 0 and its
 * kind in slot 1. A table pairs accepted and refused paths with the return value, 1 or 0, and both
 * slots. The other tests cover the syslog line a refusal leaves and the -1 with its error code for
 * null arguments.
 */
#include <gtest/gtest.h>
#include <syslog.h>

#include <string>

#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/storage/volume.h"

TEST(VolumePathParse, NumberAndKindOfVolumeRoots) {
    struct Case {
        const char *path;
        int result;
        int number;
        int kind;
    } cases[] = {
        {"/volume1", 1, 1, 1},
        {"/volume2/share/dir", 1, 2, 1},
        {"/volume12/", 1, 12, 1},
        {"/volumeX3/", 1, 3, 2},
        {"/volumeX3", 1, 3, 2},
        {"/volumeUSB1/usbshare1-2", 1, 1, 4},
        {"/volumeUSB2", 1, 2, 4},
        {"/volumeSATA1/satashare1-1", 1, 1, 8},
        {"/volumeSATA/satashare", 1, 0, 8},
        {"/volumeGluster5", 1, 5, 64},
        {"/volume1abc", 0, -1, -1},
        {"/volume1.snap_2", 0, -1, -1},
        {"/volumeX3abc", 0, -1, -1},
        {"/volume", 0, -1, -1},
        {"/volume/x", 0, -1, -1},
        {"/volume-1", 0, -1, -1},
        {"/volume99999999999", 0, -1, -1},
        {"/mnt/volume1", 0, -1, -1},
        {"", 0, -1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // Refused rows expect -1 in both slots, so a parser that stored a partial result, such as
        // number 1 for /volume1abc, fails here.
        int out[2] = {-1, -1};
        EXPECT_EQ(VELMVolumePathParse(c.path, out), c.result);
        EXPECT_EQ(out[0], c.number);
        EXPECT_EQ(out[1], c.kind);
    }
}

TEST(VolumePathParse, UnsupportedPathIsLoggedAtDebugPriority) {
    int out[2] = {};
    ASSERT_EQ(VELMVolumePathParse("/volume1abc", out), 0);
    bool found = false;
    for (const auto &line : velm::test::syslog_lines()) {
        if (line.text.ends_with("NOT supported volume path: /volume1abc")) {
            found = true;
            EXPECT_EQ(line.priority, LOG_DEBUG);
        }
    }
    // The priority is compared only on a matching line, so without this check a missing message
    // would pass.
    EXPECT_TRUE(found);
}

TEST(VolumePathParse, NullArgumentsAreBadParameters) {
    int out[2] = {};
    VLIBCErrSetCode(0);
    EXPECT_EQ(VELMVolumePathParse(nullptr, out), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    // Cleared again so that the second check can't pass on the code left by the first call.
    VLIBCErrSetCode(0);
    EXPECT_EQ(VELMVolumePathParse("/volume1", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}
