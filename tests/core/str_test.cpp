/*
 * Runs the string helpers over small tables of inputs and expected results, covering trimming,
 * splitting, formatting, appending, replacing, lowering, decoding and escaping. Many helpers write
 * either to a separate output or, when that is null, back into the text, and both routes are
 * checked. Growing helpers take the address of the buffer and of its recorded size, because both
 * may change. Before a refusal is checked the error code is usually reset to 0, so that the code
 * read afterwards must come from that call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "sandbox.h"
#include "strings_test_util.h"
#include "velm/core/str.h"

using velm::test::items;
using velm::test::List;
using velm::test::Strings;

namespace {

TEST(StrTrimSpace, TrimsBlanksThenOnePairOfQuotes) {
    struct Case {
        const char *text, *expected;
    } cases[] = {
        {" \"a\"\t", "a"},       {"\"\"", ""},           {" \t\r\n ", ""},   {"", ""},
        {"\"a", "\"a"},          {"  x y  ", "x y"},     {"\" b \"", " b "}, {"\"\"q\"\"", "\"q\""},
    };
    // Blanks go first, then one pair of quotes: `" b "` in quotes keeps its inner blanks, a
    // doubled pair loses only the outer one, and a lone quote stays.
    for (auto c : cases) {
        char out[64];
        EXPECT_EQ(VLIBCStrTrimSpace(c.text, out), static_cast<int>(std::strlen(c.expected))) << c.text;
        EXPECT_STREQ(out, c.expected) << c.text;
        // A null output trims inside the text. The std::string keeps its old size, so the
        // comparison goes through c_str(), which stops at the new terminator.
        std::string inPlace(c.text);
        VLIBCStrTrimSpace(inPlace.data(), nullptr);
        EXPECT_STREQ(inPlace.c_str(), c.expected) << c.text;
    }
}

TEST(StrTrimSpace, RefusesNullAndAnOutputAheadInsideTheText) {
    char text[] = "  abc";
    VLIBCErrSetCode(0);
    EXPECT_EQ(VLIBCStrTrimSpace(text, text + 1), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    // The refused call must not have moved a byte.
    EXPECT_STREQ(text, "  abc");
    EXPECT_EQ(VLIBCStrTrimSpace(nullptr, nullptr), -1);
}

TEST(StrSep, SplitsWithAndWithoutEmptyTokens) {
    struct Case {
        const char *text, *seps;
        // Both functions return the number of tokens. They differ on empty ones: an empty text is
        // one empty token for VLIBCStrSep and no token for VLIBCStrTok.
        Strings all, nonEmpty;
    } cases[] = {
        {"a,,b", ",", {"a", "", "b"}, {"a", "b"}},
        {"", ",", {""}, {}},
        {",a,", ",", {"", "a", ""}, {"a"}},
        {"a b\tc", " \t", {"a", "b", "c"}, {"a", "b", "c"}},
        {"whole", ",", {"whole"}, {"whole"}},
    };
    for (const auto &c : cases) {
        List sep, tok;
        EXPECT_EQ(VLIBCStrSep(c.text, c.seps, sep.addr()), static_cast<int>(c.all.size())) << c.text;
        EXPECT_EQ(items(sep.get()), c.all) << c.text;
        EXPECT_EQ(VLIBCStrTok(c.text, c.seps, tok.addr()), static_cast<int>(c.nonEmpty.size())) << c.text;
        EXPECT_EQ(items(tok.get()), c.nonEmpty) << c.text;
    }
    // The list must already exist; an address holding a null pointer is refused rather than filled
    // with a new list.
    VLIBCSzList *none = nullptr;
    VLIBCErrSetCode(0);
    EXPECT_EQ(VLIBCStrSep("a", ",", &none), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(StrSepNonEmpty, CutsTokensInPlace) {
    // Must be a writable array, because terminators are put into the text where tokens end.
    char text[] = "  a  bc ";
    char *cursor = text;
    Strings got;
    while (char *token = VLIBCStrSepNonEmpty(&cursor, " ")) got.emplace_back(token);
    EXPECT_EQ(got, (Strings{"a", "bc"}));
    // A null cursor marks the end, after the trailing blank has yielded no further token.
    EXPECT_EQ(cursor, nullptr);
}

TEST(StrSepPair, SplitsAtTheFirstEqualsSignAndTrims) {
    List list;
    // Only the first sign splits, giving ` key ` and ` "v=1" `; each half is then trimmed and the
    // value loses its quotes.
    EXPECT_EQ(VLIBCStrSepPair(" key = \"v=1\" ", list.addr()), 0);
    EXPECT_EQ(items(list.get()), (Strings{"key", "v=1"}));

    for (const char *bad : {"no equals sign", " = value"}) {
        List none;
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCStrSepPair(bad, none.addr()), -1) << bad;
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS) << bad;
        // A refused pair adds nothing, not even the half that could be read.
        EXPECT_EQ(none->nItem, 0) << bad;
    }
}

TEST(StrGet, FormatsTextsLongerThanTheFirstBuffer) {
    std::string long1000(1000, 'L');
    char *s = VLIBCStrGet("%s", long1000.c_str());
    ASSERT_NE(s, nullptr);
    // Comparing with a std::string compares the characters, not the pointers.
    EXPECT_EQ(s, long1000);
    VLIBCStrFree(s);
    s = VLIBCStrGet("%s-%d", "x", 5);
    EXPECT_STREQ(s, "x-5");
    VLIBCStrFree(s);
}

TEST(StrSet, GrowsTheCallersBufferAndReportsSizeAndLength) {
    size_t size = 0, len = 0;
    // A null buffer starts a new one of 256 bytes. The returned pointer has to replace the
    // caller's, since growing may move the block.
    char *buf = VLIBCStrSet(nullptr, &size, &len, "%d", 42);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(size, 256u);
    EXPECT_EQ(len, 2u);
    std::string big(300, 'b');
    buf = VLIBCStrSet(buf, &size, &len, "%s!", big.c_str());
    EXPECT_EQ(buf, big + "!");
    // 300 letters and the exclamation mark make a length of 301; the size adds one for the
    // terminator.
    EXPECT_EQ(size, 302u);
    EXPECT_EQ(len, 301u);
    VLIBCStrFree(buf);
}

TEST(StrVPrintfGrow, BadArgumentsLogTheirCondition) {
    struct Case {
        const char *condition;
        // Just one flag is set in each row, so the logged condition can only come from that
        // argument.
        bool nullAddress, nullBuffer, nullSize, zeroSize, nullFormat;
    } cases[] = {
        {"((void *)0) != pszNew", true, false, false, false, false},
        {"((void *)0) != *pszNew", false, true, false, false, false},
        {"((void *)0) != pcbAlloc", false, false, true, false, false},
        {"0 != *pcbAlloc", false, false, false, true, false},
        {"NULL != format", false, false, false, false, true},
    };
    for (auto c : cases) {
        char storage[8];
        char *buf = c.nullBuffer ? nullptr : storage;
        size_t size = c.zeroSize ? 0 : sizeof storage;
        VLIBCErrSetCode(0);
        // A va_list can only be made inside a variadic function, so this lambda stands between the
        // test and the call.
        auto call = [&](const char *format, ...) {
            va_list ap;
            va_start(ap, format);
            int r = VLIBCStrVPrintfGrow(c.nullAddress ? nullptr : &buf, c.nullSize ? nullptr : &size, nullptr, format, ap);
            va_end(ap);
            return r;
        };
        EXPECT_EQ(call(c.nullFormat ? nullptr : "%s", "x"), -1) << c.condition;
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS) << c.condition;
        EXPECT_TRUE(velm::test::syslog_contains(std::string("Invaild Argument (") + c.condition + ")=[0]")) << c.condition;
    }
}

TEST(StrCat, StartsAndGrowsInSteps) {
    char *buf = nullptr;
    int size = 0;
    EXPECT_EQ(VLIBCStrCat(&buf, &size, "abc"), 0);
    EXPECT_EQ(size, 1024);
    // 3 + 1021 characters and the terminator need 1025 bytes, one more than 1024, so a step of
    // 1024 is added.
    EXPECT_EQ(VLIBCStrCat(&buf, &size, std::string(1021, 'x').c_str()), 0);
    EXPECT_EQ(size, 2048);
    EXPECT_EQ(VLIBCStrCat(&buf, &size, std::string(3000, 'y').c_str()), 0);
    // One step would be too small here, so the buffer grows by the addition itself: 3000
    // characters plus a terminator.
    EXPECT_EQ(size, 2048 + 3001);
    EXPECT_EQ(std::strlen(buf), 4024u);
    EXPECT_EQ(std::string(buf, 4), "abcx");
    // Empty and null additions succeed and change nothing.
    EXPECT_EQ(VLIBCStrCat(&buf, &size, ""), 0);
    EXPECT_EQ(VLIBCStrCat(&buf, &size, nullptr), 0);
    EXPECT_EQ(size, 5049);
    std::free(buf);
}

TEST(StrCat, ABufferWithoutASizeIsRefusedAndKept) {
    char *buf = static_cast<char *>(std::malloc(16));
    std::strcpy(buf, "kept");
    char *before = buf;
    int size = 0;
    VLIBCErrSetCode(0);
    // A buffer with a recorded size of 0 contradicts itself. The caller keeps ownership, as the
    // free below shows.
    EXPECT_EQ(VLIBCStrCat(&buf, &size, "more"), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    EXPECT_EQ(buf, before);
    EXPECT_STREQ(buf, "kept");
    std::free(buf);
}

TEST(StrReplace, ReplacesOnlyTheFirstOccurrence) {
    struct Case {
        const char *text, *find, *repl, *expected;
        int result;
    } cases[] = {
        {"a-b-a", "a", "xyz", "xyz-b-a", 1},
        {"path/old/old", "old", "", "path//old", 1},
        {"none here", "zz", "q", nullptr, 0},
    };
    for (auto c : cases) {
        // The preset text shows that a search without a match returns 0 and leaves the output as
        // it was.
        char out[64] = "untouched";
        EXPECT_EQ(VLIBCStrReplace(c.text, c.find, c.repl, out, sizeof out), c.result) << c.text;
        EXPECT_STREQ(out, c.expected ? c.expected : "untouched") << c.text;
        char inPlace[64];
        std::strcpy(inPlace, c.text);
        EXPECT_EQ(VLIBCStrReplace(inPlace, c.find, c.repl, nullptr, sizeof inPlace), c.result) << c.text;
        EXPECT_STREQ(inPlace, c.expected ? c.expected : c.text) << c.text;
    }
}

TEST(StrReplace, RefusesAnOutputOneByteShort) {
    // need: 5 + 3 - 1 + 1 = 8
    char out[8];
    VLIBCErrSetCode(0);
    EXPECT_EQ(VLIBCStrReplace("a-b-a", "a", "xyz", out, 7), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BUFFER_SMALL);
    EXPECT_EQ(VLIBCStrReplace("a-b-a", "a", "xyz", out, 8), 1);
    EXPECT_STREQ(out, "xyz-b-a");
    char text[] = "a-b-a";
    EXPECT_EQ(VLIBCStrRemoveFirst(text, "-b", nullptr, sizeof text), 1);
    EXPECT_STREQ(text, "a-a");
}

TEST(StrCaseLower, LowersAsciiOnly) {
    char out[16];
    // The two bytes after the dash are one UTF-8 letter and must pass through unchanged.
    EXPECT_EQ(VLIBCStrCaseLower("AbC-\xC3\x84", 0, out, sizeof out), out);
    EXPECT_STREQ(out, "abc-\xC3\x84");
    char text[] = "MiXeD";
    EXPECT_EQ(VLIBCStrCaseLower(text, 0, nullptr, 0), text);
    EXPECT_STREQ(text, "mixed");
    VLIBCErrSetCode(0);
    // Three letters need four bytes with the terminator.
    EXPECT_EQ(VLIBCStrCaseLower("ABC", 0, out, 3), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BUFFER_SMALL);
}

TEST(StrDecodeColon, TurnsPairsBackAndStopsAtALoneSemicolon) {
    struct Case {
        // `;,` stands for a colon and `;;` for a semicolon. Any other semicolon ends the result,
        // so `x;y` gives `x`.
        const char *text, *expected;
    } cases[] = {
        {"/a;,/b;;c", "/a:/b;c"}, {"x;y", "x"}, {"end;", "end"}, {"plain", "plain"}, {"", ""},
    };
    for (auto c : cases) {
        char out[32];
        EXPECT_EQ(VLIBCStrDecodeColon(c.text, out, sizeof out), static_cast<int>(std::strlen(c.expected))) << c.text;
        EXPECT_STREQ(out, c.expected) << c.text;
    }
    char out[5], same[] = "a;,b";
    VLIBCErrSetCode(0);
    // Five characters need six bytes.
    EXPECT_EQ(VLIBCStrDecodeColon("abcde", out, 5), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BUFFER_SMALL);
    // Decoding onto the text itself is refused, although the result would be shorter.
    EXPECT_EQ(VLIBCStrDecodeColon(same, same, sizeof same), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(StrBackslashEscape, EscapesEveryCharacterOrKeepsWhatFitted) {
    char out[8];
    // Three characters become six, and the terminator makes seven.
    EXPECT_EQ(VLIBCStrBackslashEscape("a b", out, 7), 0);
    EXPECT_STREQ(out, "\\a\\ \\b");
    // With six bytes only two whole pairs and the terminator fit. The call fails but leaves those
    // pairs as a proper string.
    EXPECT_EQ(VLIBCStrBackslashEscape("a b", out, 6), -1);
    EXPECT_STREQ(out, "\\a\\ ");
}

TEST(CheckAndRealloc, AllocatesGrowsAndKeeps) {
    void *data = nullptr;
    // The recorded size is ignored while there is no block, so the first call sets it to 16.
    size_t size = 99;
    ASSERT_EQ(VLIBCCheckAndRealloc(&data, &size, 16), 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(static_cast<char *>(data)[15], 0);
    // A smaller need keeps the block and its size; it never shrinks.
    ASSERT_EQ(VLIBCCheckAndRealloc(&data, &size, 8), 0);
    EXPECT_EQ(size, 16u);
    ASSERT_EQ(VLIBCCheckAndRealloc(&data, &size, 100), 0);
    EXPECT_EQ(size, 100u);

    // Refuses a need of zero, and a live block whose recorded size is zero. The block must survive
    // both.
    for (auto [need, recorded] : {std::pair<size_t, size_t>{0, 100}, {8, 0}}) {
        size = recorded;
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCCheckAndRealloc(&data, &size, need), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
        EXPECT_NE(data, nullptr);
    }
    EXPECT_EQ(VLIBCReallocOrFree(data, 0), nullptr);  // frees it
}

}  // namespace
