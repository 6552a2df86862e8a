/*
 * Exercises string helpers for case comparison, upper-casing, character counting and locale
 * lookup, plus a collator shared by the process. Tables of inputs are checked against exact return
 * values, and bad input is checked through both the return value and the error code. The code is
 * set to 0 first wherever a value left by an earlier call could pass for the expected one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "velm/core/error.h"
#include "velm/core/unicode.h"

namespace {

TEST(UnicodeCaseCmp, ComparesUpperCasedTextsByCollation) {
    struct Case {
        const char *a, *b;
        int expected;
    } cases[] = {
        {"photo", "PHOTO", 0},
        {"a", "B", -1},  // although 'B' has the smaller byte value
        {"B", "a", 1},
        {"\xC3\xA4pfel", "\xC3\x84PFEL", 0},  // äpfel / ÄPFEL
        {"", "", 0},
        {"", "a", -1},
    };
    // The exact value matters, not just its sign: -1 means "sorts before", while -2 is kept for
    // errors.
    for (auto c : cases) EXPECT_EQ(VLIBCUnicodeUTF8StrCaseCmp(c.a, c.b), c.expected) << c.a << " / " << c.b;
    VLIBCErrSetCode(0);
    EXPECT_EQ(VLIBCUnicodeUTF8StrCaseCmp(nullptr, "a"), -2);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    // The code left by the null case is VELMERR_BAD_PARAMETERS, so it cannot pass for
    // VELMERR_UNKNOWN without a reset.
    EXPECT_EQ(VLIBCUnicodeUTF8StrCaseCmp("a", "\xFF"), -2);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_UNKNOWN);
}

TEST(UnicodeUpper, UpperCasesLatinGreekAndChangesByteLengths) {
    struct Case {
        const char *text, *expected;
    } cases[] = {
        {"share\xC3\xA9", "SHARE\xC3\x89"},                       // é -> É
        {"\xCE\xB1\xCE\xB2\xCE\xB3", "\xCE\x91\xCE\x92\xCE\x93"},  // αβγ -> ΑΒΓ
        {"\xEF\xAC\x81le", "FILE"},                                // the fi ligature: 3 bytes -> 2
        {"", ""},
    };
    for (auto c : cases) {
        // The old content shows that empty text still writes a terminator; otherwise "junk" would
        // remain.
        char out[32] = "junk";
        EXPECT_EQ(VLIBCUnicodeUTF8StrUpper(c.text, out, sizeof out), static_cast<int>(std::strlen(c.expected))) << c.text;
        EXPECT_STREQ(out, c.expected) << c.text;
    }
}

TEST(UnicodeUpper, ATooSmallOutputIsEmptiedAndTheLengthStillReturned) {
    char out[3] = "xy";
    // "ABC" needs 4 bytes with its terminator, so 3 are too few. The result excludes the
    // terminator, and a caller detects truncation by a result not below the size.
    EXPECT_EQ(VLIBCUnicodeUTF8StrUpper("abc", out, 3), 3);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(VLIBCUnicodeUTF8StrUpper("abc", nullptr, 0), 3);

    struct Case {
        const char *what, *text;
        char *out;
        int size;
        int code;
    } cases[] = {
        {"null text", nullptr, out, 3, VELMERR_BAD_PARAMETERS},
        {"negative size", "a", out, -1, VELMERR_BAD_PARAMETERS},
        {"size without output", "a", nullptr, 3, VELMERR_BAD_PARAMETERS},
        {"invalid UTF-8", "a\xC3", out, 3, VELMERR_UNKNOWN},
    };
    for (auto c : cases) {
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCUnicodeUTF8StrUpper(c.text, c.out, c.size), -1) << c.what;
        EXPECT_EQ(VLIBCErrGet(), c.code) << c.what;
    }
}

TEST(UnicodeCountChar, CountsCodePoints) {
    EXPECT_EQ(VLIBCUnicodeUTF8StrCountChar("\xC3\xA9\xC3\xBC\xC3\xB6"), 3);  // éüö
    EXPECT_EQ(VLIBCUnicodeUTF8StrCountChar("a\xF0\x9F\x98\x80"), 2);         // a + one character outside the BMP
    EXPECT_EQ(VLIBCUnicodeUTF8StrCountChar(""), 0);
    VLIBCErrSetCode(0);
    EXPECT_EQ(VLIBCUnicodeUTF8StrCountChar(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(UnicodeUTF16Upper, ReallocatesASmallBuffer) {
    const uint16_t text[] = {'a', 0x00DF, 'c', 0};  // aßc -> ASSC
    // The buffer must come from malloc because the call may reallocate it. Its size is given in
    // UTF-16 units, not bytes: 2 here, while "ASSC" and its terminator need 5.
    auto *buf = static_cast<uint16_t *>(std::malloc(2 * sizeof(uint16_t)));
    EXPECT_EQ(VLIBCUnicodeUTF16StrUpper(text, &buf, 2), 4);
    const uint16_t expected[] = {'A', 'S', 'S', 'C', 0};
    EXPECT_EQ(std::memcmp(buf, expected, sizeof expected), 0);
    VLIBCErrSetCode(0);
    EXPECT_EQ(VLIBCUnicodeUTF16StrUpper(text, &buf, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    std::free(buf);
}

TEST(UnicodeLocale, ValidatesNamesAndAlwaysHandsOutTheRootLocale) {
    struct Case {
        const char *name;
        int result;
    } cases[] = {{nullptr, 1}, {"zh_TW_STROKE", 1}, {"", 1}, {"de_DE", 1}, {"xx_XX", -1}, {"de_de", -1}};
    for (auto c : cases) {
        // The marker proves that the output is written even when the name is rejected.
        const char *name = "unset";
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCUnicodeGetLocale(c.name, &name), c.result) << (c.name ? c.name : "(null)");
        EXPECT_STREQ(name, "");
        EXPECT_EQ(VLIBCErrGet(), c.result < 0 ? VELMERR_NOT_FOUND : 0);
    }
}

TEST(UnicodeCollator, IsOpenedOnceForTheProcess) {
    UCollator *first = VLIBCUnicodeOpenCollator();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(VLIBCUnicodeOpenCollator(), first);
}

}  // namespace
