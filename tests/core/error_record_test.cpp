#include <gtest/gtest.h>

#include "velm/core/error.h"

TEST(ErrorRecord, SetCodeClearsFileAndLine) {
    EXPECT_EQ(VLIBCErrSet(VELMERR_OPEN, "somewhere", 42), VELMERR_OPEN);
    EXPECT_STREQ(VLIBCErrGetFile(), "somewhere");
    EXPECT_EQ(VLIBCErrGetLine(), 42);
    VLIBCErrSetCode(VELMERR_NOT_FOUND);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NOT_FOUND);
    EXPECT_EQ(VLIBCErrGetFile(), nullptr);
    EXPECT_EQ(VLIBCErrGetLine(), 0);
}
