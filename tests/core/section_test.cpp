/*
 * Checks reading, listing, rewriting, adding and removing the bracketed sections of a text file.
 * Most tests write the file afresh, make a call and compare the whole content, so that a stray
 * change anywhere in it shows. The calls that rewrite, add or remove a section return 1 when they
 * changed the file, 0 when the section's presence or absence left nothing to do, and -1 with an
 * error code when they refuse or fail. The calls for a single key return 0 for success instead.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "sandbox.h"
#include "string_blocks.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/core/strhash.h"
#include "velm/core/strlist.h"

using velm::test::read_file;
using velm::test::write_file;

namespace {

constexpr char kConf[] = "/etc/sections.conf";

using Hash = velm::test::StringHash;

// Gathers the awkward lines: a pair before any header, an indented and quoted value, a commented
// pair, a line without "=", one without a key, headers that differ only in case, a repeated key, a
// section without pairs, and a last line without a newline.
constexpr char kSample[] =
    "top=0\n"
    "[global]\n"
    "  workgroup = \"HOME\"\n"
    "#comment=1\n"
    "noequals\n"
    " =novalue\n"
    "[Global]\n"
    "case=1\n"
    "[share]   \n"
    "path=/volume1/share\n"
    "path=/volume1/later\n"
    "[empty]\n"
    "[last]\n"
    "k=v";

}  // namespace

TEST(SectionLine, HeaderAndMatchRules) {
    // Being a header and matching a name are separate answers: "[a]]" is a header, but not that of
    // "a". Blanks after the bracket are allowed, while other text after it or a blank before it
    // makes the line no header.
    struct Case {
        const char *line;
        const char *name;
        int is_section;
        int matches;
    } cases[] = {
        {"[a]\n", "a", 1, 1},     {"[a]  \t\n", "a", 1, 1}, {"[a] x\n", "a", 0, 0},
        {"[A]\n", "a", 1, 0},     {" [a]\n", "a", 0, 0},    {"[a b]\n", "a b", 1, 1},
        {"[a]]\n", "a", 1, 0},    {"[\n", "", 0, 0},        {"[]\n", "", 1, 1},
        {"[ab]\n", "a", 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        int size = static_cast<int>(std::strlen(c.line));
        EXPECT_EQ(VLIBCFileLineIsSection(c.line, size), c.is_section);
        EXPECT_EQ(VLIBCFileMatchSection(c.line, size, c.name), c.matches);
    }
    // Null input gives the same 0 as a line that does not match; only the error code shows the
    // difference.
    EXPECT_EQ(VLIBCFileMatchSection(nullptr, 3, "a"), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(SectionGet, ReadsThePairsOfTheFirstMatchingSection) {
    write_file(kConf, kSample);
    Hash h;
    // Of the four lines under the header two count: "noequals" has no "=" and " =novalue" has no
    // key. The pair "case" belongs to "Global", which is another section.
    EXPECT_EQ(VLIBCFileGetSection(kConf, "global", h.addr()), 2);
    EXPECT_STREQ(h.value("workgroup"), "HOME");
    EXPECT_STREQ(h.value("#comment"), "1");  // comments come back as pairs
    EXPECT_EQ(h.value("case"), nullptr);

    Hash s;
    // Both "path" lines land on one key, so the count is 1 and the later value wins.
    EXPECT_EQ(VLIBCFileGetSection(kConf, "share", s.addr()), 1);
    EXPECT_STREQ(s.value("path"), "/volume1/later");

    // A missing section leaves the hash as it was and returns its count.
    EXPECT_EQ(VLIBCFileGetSection(kConf, "nosuch", s.addr()), 1);
    EXPECT_EQ(VLIBCFileGetSection("/etc/none", "x", s.addr()), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPEN);
}

TEST(SectionGetValue, CopiesCutsAndReportsMissingParts) {
    write_file(kConf, kSample);
    char buf[64];
    EXPECT_EQ(VLIBCFileGetSectionValue(kConf, "share", "path", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "/volume1/later");
    char small[4];
    // Four bytes hold "HOM" and the terminator. The call still returns 0, so a caller learns
    // nothing of the cut from the result.
    EXPECT_EQ(VLIBCFileGetSectionValue(kConf, "global", "workgroup", small, sizeof small), 0);
    EXPECT_STREQ(small, "HOM");

    // A section that is there but has no pairs is reported like a missing one; VELMERR_NOT_FOUND
    // is kept for a key absent from a section that has some.
    struct Case {
        const char *section;
        const char *key;
        int code;
    } cases[] = {
        {"empty", "k", VELMERR_SECTION_NOT_FOUND},
        {"nosuch", "k", VELMERR_SECTION_NOT_FOUND},
        {"share", "nokey", VELMERR_NOT_FOUND},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.section);
        EXPECT_EQ(VLIBCFileGetSectionValue(kConf, c.section, c.key, buf, sizeof buf), -1);
        EXPECT_EQ(VLIBCErrGet(), c.code);
    }
    EXPECT_EQ(VLIBCFileGetSectionValue(kConf, "share", "path", buf, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    EXPECT_TRUE(velm::test::syslog_contains("Invaild Argument (0 < cbValue)=[0]"));
    EXPECT_EQ(VLIBCFileGetSectionValue(kConf, nullptr, "path", buf, 4), -1);
    EXPECT_TRUE(velm::test::syslog_contains("Invaild Argument (((void *)0) != szSection)=[0]"));
}

TEST(SectionEnum, ListsNamesInFileOrder) {
    write_file(kConf, kSample);
    VLIBCSzList *list = VLIBCSzListAlloc(0);
    // The pair above the first header belongs to no section and adds nothing to the list. "global"
    // and "Global" are listed separately.
    ASSERT_EQ(VLIBCFileEnumSection(kConf, &list), 5);
    const char *want[] = {"global", "Global", "share", "empty", "last"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(VLIBCSzListGet(list, i), want[i]);

    // A header of 1102 characters makes the whole listing fail instead of giving a shortened name.
    write_file("/etc/long.conf", "[" + std::string(1100, 'x') + "]\n");
    EXPECT_EQ(VLIBCFileEnumSection("/etc/long.conf", &list), -1);
    VLIBCSzListFree(list);
}

TEST(SectionSet, ReplacesPairsKeepsCommentsAndRenames) {
    write_file(kConf, "[a]\nx=1\n# note\n\ny=2\n[b]\nz=3\n");
    Hash h;
    h.set("x", "9");
    // The hash replaces all pairs: y is not in it and goes, as does the blank line, while the
    // comment stays. A null new name keeps the old one, and a null format writes key=value.
    EXPECT_EQ(VLIBCFileSetSection(kConf, "a", nullptr, h.get(), nullptr), 1);
    EXPECT_EQ(read_file(kConf), "[a]\nx=9\n# note\n[b]\nz=3\n");
    EXPECT_EQ(VLIBCFileSetSection(kConf, "b", "c", h.get(), "%s=\"%s\"\n"), 1);
    EXPECT_EQ(read_file(kConf), "[a]\nx=9\n# note\n[c]\nx=\"9\"\n");
}

TEST(SectionSet, MissingSectionIsNotAdded) {
    write_file(kConf, "[a]\nx=1\n");
    Hash h;
    h.set("x", "2");
    // Names are compared with case, so "A" is missing here. The result is 0 and not -1, though the
    // error code is set as well.
    EXPECT_EQ(VLIBCFileSetSection(kConf, "A", nullptr, h.get(), nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NOT_FOUND);
    EXPECT_EQ(read_file(kConf), "[a]\nx=1\n");
    EXPECT_EQ(VLIBCFileSetSection(kConf, "a", nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(SectionSet, RefusesLineBreaksAndBracketsInNewText) {
    write_file(kConf, "[a]\nx=1\n");
    Hash bad_value;
    // Written as it stands, this value would end its line and start a section of its own. The same
    // goes for line breaks or a closing bracket in a section name, and all five attempts below
    // must leave the file as it was.
    bad_value.set("x", "1\n[global]");
    Hash good;
    good.set("x", "2");
    EXPECT_EQ(VLIBCFileSetSection(kConf, "a", nullptr, bad_value.get(), nullptr), -1);
    EXPECT_EQ(VLIBCFileSetSection(kConf, "a", "b]\n[c", good.get(), nullptr), -1);
    EXPECT_EQ(VLIBCFileAddSection(kConf, "n\nx", good.get(), nullptr), -1);
    EXPECT_EQ(VLIBCFileAddSection(kConf, "n]", good.get(), nullptr), -1);
    EXPECT_EQ(VLIBCFileSetSectionValue(kConf, "a", "x", "1\r\ny=2", "%s=%s\n"), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    EXPECT_EQ(read_file(kConf), "[a]\nx=1\n");
}

// A key that, trimmed, begins with '[' would be written as a line that the
// readers take for the next section: its pair would leave its section.
TEST(SectionSet, RefusesKeysThatStartLikeAHeader) {
    // The line " [o=" is no header because of its leading blank, but its trimmed key begins with
    // "[". Setting another key in "t" reads this pair back and would have to write it again, so
    // that call is refused although its own key is plain.
    const char *const kBefore = "[t]\n [o=\n[u]\ny=1\n";
    const struct {
        const char *name;
        std::function<int()> write;
    } cases[] = {
        {"set value", [] { return VLIBCFileSetSectionValue(kConf, "u", "[o", "1", "%s=%s\n"); }},
        {"set value, blanks first", [] { return VLIBCFileSetSectionValue(kConf, "u", " \t[o]", "1", "%s=%s\n"); }},
        {"a value of the section read back", [] { return VLIBCFileSetSectionValue(kConf, "t", "k", "v", "%s=%s\n"); }},
        {"set section", [] {
             Hash h;
             h.set(" [o", "1");
             return VLIBCFileSetSection(kConf, "u", nullptr, h.get(), nullptr);
         }},
        {"add section", [] {
             Hash h;
             h.set("[o", "1");
             return VLIBCFileAddSection(kConf, "v", h.get(), nullptr);
         }},
        {"section to a stream", [] {
             Hash h;
             h.set("[o", "1");
             // Append mode keeps the existing content, so an unchanged file shows that not even
             // the header was written before the refusal. Closing flushes the stream before the
             // comparison.
             FILE *fp = std::fopen(kConf, "a");
             const int result = VLIBCSzHash2File(fp, "v", h.get(), nullptr);
             std::fclose(fp);
             return result;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(kConf, kBefore);
        VLIBCErrSetCode(0);
        EXPECT_EQ(c.write(), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
        EXPECT_EQ(read_file(kConf), kBefore);
    }
    // A '[' later in the key is no header; a file without sections has none to leave.
    write_file(kConf, kBefore);
    EXPECT_EQ(VLIBCFileSetSectionValue(kConf, "u", "o[1]", "2", "%s=%s\n"), 0);
    Hash h;
    h.set("[o", "1");
    // A null section name writes the pairs without a header, and the same key is accepted.
    FILE *fp = std::fopen(kConf, "w");
    EXPECT_EQ(VLIBCSzHash2File(fp, nullptr, h.get(), nullptr), 0);
    std::fclose(fp);
}

TEST(SectionRemove, CommentsStayUnderThePreviousSection) {
    write_file(kConf, "[a]\nx=1\n[b]\ny=2\n; kept\n[c]\nz=3\n");
    // Only the header and the pairs go. The comment keeps its place in the file and so ends up
    // under "[a]".
    EXPECT_EQ(VLIBCFileRemoveSection(kConf, "b"), 1);
    EXPECT_EQ(read_file(kConf), "[a]\nx=1\n; kept\n[c]\nz=3\n");
    EXPECT_EQ(VLIBCFileRemoveSection(kConf, "b"), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NOT_FOUND);
    EXPECT_EQ(VLIBCFileRemoveSection("/etc/none", "b"), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPEN);
}

TEST(SectionSetValue, SetsOneKeyOfAnExistingSection) {
    write_file(kConf, "[a]\nx=1\n#old=0\n[b]\n");
    for (int i = 0; i < 2; ++i) {  // a commented pair is never duplicated
        // The second round sets the value already there and must give the same file. Reading
        // returns "#old" as a pair, so a rewrite that kept the comment line and also wrote that
        // pair would double it.
        EXPECT_EQ(VLIBCFileSetSectionValue(kConf, "a", "x", "2", "%s=%s\n"), 0);
        EXPECT_EQ(read_file(kConf), "[a]\nx=2\n#old=0\n[b]\n");
    }
    // "[b]" exists but has no pairs, and setting a key in it fails, in line with
    // VLIBCFileGetSectionValue, which calls such a section not found.
    EXPECT_EQ(VLIBCFileSetSectionValue(kConf, "b", "x", "2", "%s=%s\n"), -1);
    // The format is required here, unlike in VLIBCFileSetSection, where null selects the default.
    EXPECT_EQ(VLIBCFileSetSectionValue(kConf, "a", "x", "2", nullptr), -1);
    EXPECT_TRUE(velm::test::syslog_contains("Invaild Argument (NULL != szFormat)=[0]"));
}

TEST(SectionAdd, AppendsOnlyANewSection) {
    Hash h;
    h.set("k", "v");
    EXPECT_EQ(VLIBCFileAddSection("/etc/added.conf", "s", h.get(), nullptr), 1);
    // The file did not exist and is created. The new section starts with a line break, hence the
    // empty first line.
    EXPECT_EQ(read_file("/etc/added.conf"), "\n[s]\nk=v\n");
    EXPECT_EQ(VLIBCFileAddSection("/etc/added.conf", "s", h.get(), nullptr), 0);

    write_file(kConf, "[a]\nx=1");
    EXPECT_EQ(VLIBCFileAddSection(kConf, "b", h.get(), "%s=\"%s\"\n"), 1);
    // Here the same line break ends the unfinished "x=1" line, so no empty line appears between
    // the sections.
    EXPECT_EQ(read_file(kConf), "[a]\nx=1\n[b]\nk=\"v\"\n");
}

// Whatever a file holds: a rewritten section reads back its new pairs, and a
// removed one is gone from the readers and from the list of sections.
TEST(SectionSet, RoundTripOverRandomFiles) {
    // Besides true headers of "s" the pieces hold near misses: other case, a leading blank, a
    // missing bracket, a doubled one, or text after it.
    static const char *const pieces[] = {"[s]", "[s] \t", "[t]", "[S]", " [s]", "[s", "[[s]]", "k=1", "k",
                                         "#k=2", ";[s]", "x=k", "=k", "", "k = \"q\"", "[]", "[s]x"};
    uint32_t seed = 777;
    // The comma operator steps the generator and then returns 15 of its upper bits, as the low
    // bits of such a generator repeat quickly. Unsigned arithmetic makes the overflow a defined
    // wrap.
    auto next = [&seed] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7fff; };
    Hash h;
    h.set("k", "v w");
    int rewritten = 0;
    for (int round = 0; round < 400; ++round) {
        std::string content;
        // Up to 11 pieces are joined, and about one in eight lacks its newline and runs into the
        // next: "k" followed by "=k" becomes the pair "k=k".
        for (int n = static_cast<int>(next() % 12); n > 0; --n)
            content += std::string(pieces[next() % std::size(pieces)]) + (next() % 8 ? "\n" : "");
        SCOPED_TRACE(::testing::PrintToString(content));
        write_file(kConf, content);
        int ret = VLIBCFileSetSection(kConf, "s", nullptr, h.get(), nullptr);
        ASSERT_GE(ret, 0);
        if (ret == 0) continue;
        ++rewritten;
        char buf[16];
        ASSERT_EQ(VLIBCFileGetSectionValue(kConf, "s", "k", buf, sizeof buf), 0);
        EXPECT_STREQ(buf, "v w");
        // A file may hold several "[s]" headers. After one rewrite and one removal none may be
        // left, or an older section would come to light with its old pairs.
        ASSERT_EQ(VLIBCFileRemoveSection(kConf, "s"), 1);
        EXPECT_EQ(VLIBCFileGetSectionValue(kConf, "s", "k", buf, sizeof buf), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_SECTION_NOT_FOUND);
        VLIBCSzList *list = VLIBCSzListAlloc(0);
        ASSERT_GE(VLIBCFileEnumSection(kConf, &list), 0);
        EXPECT_EQ(VLIBCSzListFind(list, "s"), -1);
        VLIBCSzListFree(list);
    }
    // Rounds without a section "s" skip the checks, so this makes sure that enough rounds went
    // through them.
    EXPECT_GT(rewritten, 100);
}
