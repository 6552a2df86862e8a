/*
 * Pins the Base64 encoder and decoder to literal texts, then runs them against each other over
 * generated bytes. The same pattern follows for the byte scrambler and for the stored-password
 * calls, whose texts are scrambled and as long as Base64 makes them. Several output buffers are
 * pre-filled or sized to the byte, so that a missing terminator or a write after a refusal shows.
 * Where a test checks an error code, it reads it before the next library call can change it. The
 * last test forks, because it needs processes that have not yet read the key setting.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "sandbox.h"
#include "velm/core/base64.h"
#include "velm/core/error.h"

namespace {

// Expects 1 from each call, also when the text is cut to fit: for "abcdef" with cbOut 8 the result
// is still a success, holding just "YWJj".
std::string encode(std::string_view in, int cbOut, int stop_at_nul) {
    // The 'Z' filling holds no NUL, so the returned string ends in the right place only if the
    // encoder wrote the terminator itself.
    std::vector<char> out(static_cast<size_t>(cbOut) + 1, 'Z');
    EXPECT_EQ(VELMEncodingBase64Encode(in.data(), static_cast<int>(in.size()), out.data(), cbOut, stop_at_nul), 1);
    return out.data();
}

std::vector<unsigned char> all_byte_values(size_t length) {
    std::vector<unsigned char> bytes(length);
    for (size_t i = 0; i < length; ++i) {
        // 7 is odd, so 256 consecutive positions visit each byte value once. The i / 256 term
        // shifts every further block by one: position 0 gives 0, position 256 gives 1792 + 1,
        // which is 1 after the mask. Lengths under 256 leave some values out.
        bytes[i] = static_cast<unsigned char>((i * 7 + i / 256) & 0xff);
    }
    return bytes;
}

}  // namespace

TEST(Base64Encode, Groups) {
    // The explicit string_view lengths, such as 4 for "abc", count the literal's own NUL as input.
    // cbOut includes room for the output's NUL: two groups need 9, so 8 holds one group and never
    // half of the second.
    struct Case {
        std::string_view in;
        int cbOut;
        int stop_at_nul;
        const char *text;
    } cases[] = {
        {"abc", 64, 0, "YWJj"},
        {std::string_view("abc", 4), 64, 1, "YWJj"},  // NUL starts a group: not encoded
        {std::string_view("ab", 3), 64, 1, "YWIA"},   // NUL inside the last group is encoded
        {"a", 64, 0, "YQ=="},
        {"ab", 64, 0, "YWI="},
        {"", 64, 0, ""},
        {"foobar", 64, 0, "Zm9vYmFy"},
        {std::string_view("\xff\xfe\x00\x01", 4), 64, 0, "//4AAQ=="},
        {"abcdef", 8, 0, "YWJj"},  // room for one group and the NUL only
        {"abcdef", 9, 0, "YWJjZGVm"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(encode(c.in, c.cbOut, c.stop_at_nul), c.text) << c.text;
    }
}

TEST(Base64Encode, NullArgumentsGiveZero) {
    char out[8];
    EXPECT_EQ(VELMEncodingBase64Encode(nullptr, 1, out, sizeof(out), 0), 0);
    EXPECT_EQ(VELMEncodingBase64Encode("a", 1, nullptr, 8, 0), 0);
    EXPECT_EQ(VELMEncodingBase64EncodeStatic(nullptr, 1, 0), nullptr);
}

TEST(Base64Encode, StaticRefusesATextThatDoesNotFitInsteadOfCuttingIt) {
    // The pair of lengths brackets the limit of the static buffer: 2301 bytes give 3068
    // characters, while one byte more opens a 768th group and needs 3072 plus the NUL.
    const std::vector<unsigned char> fits = all_byte_values(2301);  // 767 groups + NUL = 3069 bytes
    const char *text = VELMEncodingBase64EncodeBuf(fits.data(), static_cast<int>(fits.size()));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(strlen(text), 3068u);

    const std::vector<unsigned char> too_long = all_byte_values(2302);
    VLIBCErrSetCode(0);
    EXPECT_EQ(VELMEncodingBase64EncodeBuf(too_long.data(), static_cast<int>(too_long.size())), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BUFFER_SMALL);
}

// The length handed over counts the NUL. With 3 it completes the group a, b, NUL; with 4 it would
// open a second group, so encoding stops before it, as with stop_at_nul set to 1 above.
TEST(Base64Encode, StrIncludesTheTerminatorInAShortLastGroup) {
    EXPECT_STREQ(VELMEncodingBase64EncodeStr("ab", 3), "YWIA");
    EXPECT_STREQ(VELMEncodingBase64EncodeStr("abc", 4), "YWJj");
}

// The capacity goes in as room and comes back as the number of bytes decoded, also when the result
// is 0. A failed call thus still reports its good prefix: "YW*j" has 12 valid bits before the bad
// character, enough for the one byte "a".
TEST(Base64Decode, Cases) {
    struct Case {
        const char *text;
        int capacity;
        std::string bytes;
        int result;
    } cases[] = {
        {"YWJj", 16, "abc", 1},
        {"YWJj", 3, "abc", 1},
        {"YWJj", 2, "ab", 0},       // capacity used up
        {"YWI", 16, "ab", 0},       // no padding: complete bytes, not whole
        {"YWJjZ", 16, "abc", 0},    // a single last character is ignored
        {"YQ==", 16, "a", 1},
        {"YWI=", 16, "ab", 1},
        {"YQ=", 16, "a", 0},        // padding outside a full last group
        {"YQ==YQ==", 16, "a", 0},   // padding before the last group
        {"YW*j", 16, "a", 0},       // invalid character
        {"YW\nJj", 16, "a", 0},     // no line breaks
        {"", 16, "", 1},
        {"//4AAQ==", 16, std::string("\xff\xfe\x00\x01", 4), 1},
    };
    for (const Case &c : cases) {
        unsigned char out[16] = {};
        int capacity = c.capacity;
        EXPECT_EQ(VELMEncodingBase64Decode(c.text, static_cast<int>(strlen(c.text)), out, &capacity), c.result)
            << c.text;
        // Building the string from the returned count checks count and content together, and keeps
        // the NUL byte inside the last case.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), static_cast<size_t>(capacity)), c.bytes) << c.text;
    }
}

TEST(Base64, RoundTripsEveryByteValueAtEveryGroupLength) {
    // The remainders modulo 3 are 2, 0, 1 and 2, so a last group of each size occurs, on both
    // sides of the 256-byte mark.
    for (size_t length : {254u, 255u, 256u, 257u}) {
        const std::vector<unsigned char> bytes = all_byte_values(length);
        std::vector<char> text(length * 2 + 8);
        ASSERT_EQ(VELMEncodingBase64Encode(bytes.data(), static_cast<int>(length), text.data(),
                                           static_cast<int>(text.size()), 0), 1);
        std::vector<unsigned char> back(length);
        // The room is exactly the original length, so the decoder may not ask for spare bytes on
        // account of padding.
        int capacity = static_cast<int>(length);
        ASSERT_EQ(VELMEncodingBase64Decode(text.data(), static_cast<int>(strlen(text.data())), back.data(), &capacity), 1);
        EXPECT_EQ(back, bytes);
    }
}

TEST(BufCrypt, IsItsOwnInverseOverEveryByteValue) {
    // Long enough for the second position counter to advance several times.
    const std::vector<unsigned char> plain = all_byte_values(1500);
    std::vector<unsigned char> scrambled(plain.size()), back(plain.size());
    int size = static_cast<int>(scrambled.size());
    ASSERT_EQ(VELMBufEncrypt(plain.data(), static_cast<int>(plain.size()), scrambled.data(), &size), 0);
    EXPECT_EQ(size, 1500);
    EXPECT_NE(scrambled, plain);
    size = static_cast<int>(back.size());
    ASSERT_EQ(VELMBufDecrypt(scrambled.data(), static_cast<int>(scrambled.size()), back.data(), &size), 0);
    EXPECT_EQ(back, plain);
}

TEST(BufCrypt, NoByteValueMapsToItselfAtTheSamePosition) {
    // The pairing has no fixed point, so a scrambled byte never equals its input.
    for (int value = 0; value < 256; ++value) {
        unsigned char out[300];
        // With one value repeated, only the position varies within a run: 256 values at 300
        // positions are compared.
        std::vector<unsigned char> input(300, static_cast<unsigned char>(value));
        int size = sizeof(out);
        ASSERT_EQ(VELMBufCrypt(input.data(), 300, out, &size), 0);
        for (int i = 0; i < 300; ++i) {
            ASSERT_NE(out[i], input[i]) << "value " << value << " at " << i;
        }
    }
}

TEST(BufCrypt, RefusesAShortOutputAndLeavesItUntouched) {
    const char plain[] = "secret";
    unsigned char out[5];
    // The 0xAA pattern makes a partial write visible. Six bytes do not fit in five, and the call
    // has to refuse before storing the first of them.
    memset(out, 0xAA, sizeof(out));
    int size = sizeof(out);
    EXPECT_EQ(VELMBufCrypt(plain, 6, out, &size), -1);
    EXPECT_EQ(size, 5);
    for (unsigned char byte : out) {
        EXPECT_EQ(byte, 0xAA);
    }
    EXPECT_TRUE(velm::test::syslog_contains("buf_crypt VELMBufCrypt("));
    EXPECT_TRUE(velm::test::syslog_contains("): iLen is not enough!!"));
    // Both faults are present here, a null input and a short output; the line looked for is the
    // one about the parameters.
    EXPECT_EQ(VELMBufCrypt(nullptr, 6, out, &size), -1);
    EXPECT_TRUE(velm::test::syslog_contains("): wrong parameters"));
}

TEST(CryptSz, StoredPasswordsRoundTrip) {
    for (const char *password : {"", "a", "ab", "abc", "p@ss w0rd!", "\xc3\xa9t\xc3\xa9", "0123456789012345678901"}) {
        const size_t n = strlen(password);
        char stored[64];
        ASSERT_EQ(VLIBCryptSzEncrypt(password, stored, sizeof(stored)), stored) << password;
        // Three input bytes become four characters, rounded up: 4 bytes give 4 * (6 / 3) = 8, and
        // the empty password gives an empty text.
        EXPECT_EQ(strlen(stored), 4 * ((n + 2) / 3)) << password;
        // An empty password is left out because its stored form and its plain Base64 form are both
        // empty.
        if (n > 0) {
            EXPECT_STRNE(stored, VELMEncodingBase64EncodeBuf(password, static_cast<int>(n))) << "stored in clear";
        }
        char plain[64];
        memset(plain, 'x', sizeof(plain));
        ASSERT_EQ(VLIBCryptSzDecrypt(stored, plain, sizeof(plain)), plain) << password;
        EXPECT_STREQ(plain, password);
    }
}

TEST(CryptSz, BufferSizes) {
    char out[16];
    // "abcd": 4 bytes need 8 characters and the NUL.
    EXPECT_NE(VLIBCryptSzEncrypt("abcd", out, 9), nullptr);
    VLIBCErrSetCode(0);
    EXPECT_EQ(VLIBCryptSzEncrypt("abcd", out, 8), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BUFFER_SMALL);
    // 8 characters may hold 6 bytes: 6 and the NUL are needed.
    char plain[16];
    // This reads the text left by the successful call with 9 bytes, so it also shows that the
    // refused call with 8 did not disturb the buffer. The room is judged by the text's length, not
    // by its content: "abcd" needs only 5 bytes, yet 6 are refused below.
    EXPECT_NE(VLIBCryptSzDecrypt(out, plain, 7), nullptr);
    EXPECT_STREQ(plain, "abcd");
    VLIBCErrSetCode(0);
    EXPECT_EQ(VLIBCryptSzDecrypt(out, plain, 6), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BUFFER_SMALL);
}

TEST(CryptSz, BadInput) {
    char buf[32];
    VLIBCErrSetCode(0);
    EXPECT_EQ(VLIBCryptSzDecrypt("YW*j", buf, sizeof(buf)), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_FORMAT);
    EXPECT_EQ(VLIBCryptSzEncrypt(nullptr, buf, sizeof(buf)), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    // The two functions log the failed condition in different wording, so each line is matched
    // literally.
    EXPECT_TRUE(velm::test::syslog_contains("Invaild Argument (((void *)0) != szPlain)=[0]"));
    EXPECT_EQ(VLIBCryptSzDecrypt(nullptr, buf, sizeof(buf)), nullptr);
    EXPECT_TRUE(velm::test::syslog_contains("Invaild Argument (NULL != szEncrypted)=[0]"));
}

// The key setting is read once per process: each stored text is made in a
// fresh child.
std::string encrypt_in_child(const char *password) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        char stored[64] = {}, plain[64] = {};
        if (VLIBCryptSzEncrypt(password, stored, sizeof(stored)) == nullptr ||
            VLIBCryptSzDecrypt(stored, plain, sizeof(plain)) == nullptr || strcmp(plain, password) != 0) {
            _exit(1);
        }
        // _exit ends the child here, without running the exit handlers it inherited or going on
        // with the test program. The text has to be non-empty, since writing zero bytes counts as
        // a failure.
        _exit(write(fds[1], stored, strlen(stored)) > 0 ? 0 : 1);
    }
    // Without closing this copy of the write end, the read below would wait forever when the child
    // ends without writing.
    close(fds[1]);
    char text[64] = {};
    EXPECT_GT(read(fds[0], text, sizeof(text) - 1), 0);
    close(fds[0]);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return text;
}

TEST(CryptSz, TheScramblerKeyIsASetting) {
    // A forked child inherits whatever its parent has already read, so this body makes no CryptSz
    // call of its own. The first text is made before the configuration is written, the second
    // after it; the same password gives equal lengths, so just the content may differ.
    const std::string builtin = encrypt_in_child("password");
    velm::test::write_file("/etc.defaults/velminfo.conf", "password_scrambler_key=\"OtherKey12345\"\n");
    const std::string other = encrypt_in_child("password");
    EXPECT_EQ(other.size(), builtin.size());
    EXPECT_NE(other, builtin);
}
