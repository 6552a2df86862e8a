/*
 * Tests calls that match, read, add, replace and comment whole lines, and some helpers for folders
 * and files. The line calls share flag bits: 0x1 picks the last match, 0x2 ties the pattern to the
 * start, 0x4 to the end, 0x200 inserts after and 0x400 ignores case. Comment lines do not match,
 * which is why many tables contain one. Most tests write a file, make a call and compare the bytes
 * left, and on failure also the error record.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sandbox.h"
#include "string_blocks.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/core/strlist.h"

using velm::test::make_dir;
using velm::test::read_file;
using velm::test::write_file;

namespace {

constexpr char kFile[] = "/etc/lines.txt";

// Copies the entries, so the result stays valid after the list is freed. The list must not be
// null.
std::vector<std::string> items(const VLIBCSzList *list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->nItem; ++i) out.emplace_back(VLIBCSzListGet(list, i));
    return out;
}

}  // namespace

TEST(LineMatch, FlagsTable) {
    // Flags 0 finds the pattern anywhere. With 0x6 both ends are tested separately, so "abc abc"
    // matches "abc" without being equal to it. A '#' or ';' in the first column rules a line out
    // even for an empty pattern. Flags 0x402 fold case beyond single letters, as "ß" then equals
    // "SS".
    struct Case {
        const char *line;
        const char *pattern;
        int flags;
        int match;
    } cases[] = {
        {"abc def\n", "c d", 0, 1},
        {"abc def\n", "abc", 0x2, 1},
        {"abc def\n", "def", 0x2, 0},
        {"abc def\n", "def", 0x4, 1},      // just before the newline
        {"abc def", "def", 0x4, 1},        // no newline
        {"ef\n", "def", 0x4, 0},           // shorter than the pattern
        {"abc def\n", "def\n", 0, 1},      // compared as read
        {"abc\n", "abc", 0x6, 1},
        {"abc abc\n", "abc", 0x6, 1},
        {"#abc\n", "abc", 0, 0},
        {";abc\n", "", 0, 0},
        {" #abc\n", "abc", 0, 1},
        {"Grüße aus\n", "GRÜSSE", 0x402, 1},
        {"Grüße aus\n", "GRÜSSE", 0x2, 0},
        {"x\n", "x", 0x1000, 1},           // other bits are ignored
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.line) + "|" + c.pattern + "|" + std::to_string(c.flags));
        EXPECT_EQ(VLIBCFileLineMatch(c.line, c.pattern, c.flags), c.match);
    }
    EXPECT_EQ(VLIBCFileLineMatch("x", "x", -1), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(LineMatch, KeyMatchTable) {
    // Blanks and quotes round the name are ignored and separators before it are skipped, but the
    // name must match in full and in case.
    struct Case {
        const char *line;
        const char *key;
        int match;
    } cases[] = {
        {"key=v\n", "key", 1}, {"  key  = v\n", "key", 1}, {"\"key\"=v\n", "key", 1}, {"key\n", "key", 1},
        {"#key=v\n", "key", 0}, {"keys=v\n", "key", 0},    {"Key=v\n", "key", 0},     {"=key=v\n", "key", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(VLIBCFileLineKeyMatch(c.line, c.key), c.match);
    }
}

TEST(LineGet, FirstOrLastMatchWithoutNewline) {
    write_file(kFile, "a=1\n#a=0\na=2\nb=3\n");
    char buf[16];
    // "a=1" gives 4 with its terminator. The next call adds 0x1 and gets the last match, passing
    // over the commented line.
    EXPECT_EQ(VLIBCFileGetLine(kFile, "a=", buf, sizeof buf, 0x2), 4);
    EXPECT_STREQ(buf, "a=1");
    EXPECT_EQ(VLIBCFileGetLine(kFile, "a=", buf, sizeof buf, 0x3), 4);
    EXPECT_STREQ(buf, "a=2");
    EXPECT_EQ(VLIBCFileGetLine(kFile, "zz", buf, sizeof buf, 0), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NOT_FOUND);
    // A miss empties the buffer, so the line found before is not taken for a result.
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(VLIBCFileGetLine(kFile, "b=", buf, 3, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BUFFER_SMALL);
    // Size 0 is a parameter error here, not a question about the size needed.
    EXPECT_EQ(VLIBCFileGetLine(kFile, "b=", buf, 0, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(LineReadLines, PushesLinesInPiecesOf1023) {
    // The 3000 characters arrive as 1023, 1023 and 954 plus the newline, so with the two short
    // lines there are five entries. An entry is therefore not always a whole line; only its final
    // newline marks the end of one.
    write_file(kFile, std::string(3000, 'x') + "\nshort\nlast");
    VLIBCSzList *list = VLIBCSzListAlloc(0);
    ASSERT_EQ(VLIBCFileReadLines(kFile, &list), 0);
    auto got = items(list);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], std::string(1023, 'x'));
    EXPECT_EQ(got[2], std::string(3000 - 2046, 'x') + "\n");
    EXPECT_EQ(got[3], "short\n");
    EXPECT_EQ(got[4], "last");
    EXPECT_EQ(VLIBCFileReadLines("/etc/none", &list), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPEN);
    VLIBCSzListFree(list);
    // The call adds to a list that exists and does not make one, so a null list is refused.
    VLIBCSzList *null_list = nullptr;
    EXPECT_EQ(VLIBCFileReadLines(kFile, &null_list), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(LineAdd, InsertsBeforeOrAfterTheMatch) {
    // Flags 0 inserts before the first match, 0x1 before the last and 0x201 after the last. A null
    // pattern stands for the start of the file, or with 0x200 for its end. An existing file
    // without a match is left alone and gives 0.
    struct Case {
        const char *before;
        const char *match;
        int flags;
        int ret;
        const char *after;
    } cases[] = {
        {"a\nb\na\n", "a", 0, 1, "new\na\nb\na\n"},
        {"a\nb\na\n", "a", 0x1, 1, "a\nb\nnew\na\n"},
        {"a\nb\na\n", "a", 0x201, 1, "a\nb\na\nnew\n"},
        {"a\nb\na", "a", 0x201, 1, "a\nb\na\nnew\n"},
        {"a\nb\n", "b", 0x200, 1, "a\nb\nnew\n"},
        {"a\nb\n", nullptr, 0, 1, "new\na\nb\n"},
        {"a\nb\n", nullptr, 0x200, 1, "a\nb\nnew\n"},
        {"a\nb", nullptr, 0x200, 1, "a\nb\nnew\n"},  // never glued to a last line
        {"#a\n", "a", 0, 0, "#a\n"},
        {"", nullptr, 0, 1, "new\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.before) + "|" + std::to_string(c.flags));
        write_file(kFile, c.before);
        EXPECT_EQ(VLIBCFileAddLine(kFile, c.match, "new", c.flags), c.ret);
        EXPECT_EQ(read_file(kFile), c.after);
    }
}

TEST(LineAdd, MissingFileIsCreatedAndLineBreaksRefused) {
    // A missing file is made with the line even though the pattern could match nothing, unlike an
    // existing file without a match.
    EXPECT_EQ(VLIBCFileAddLine("/etc/added.txt", "x", "only", 0), 1);
    EXPECT_EQ(read_file("/etc/added.txt"), "only\n");
    EXPECT_EQ(VLIBCFileAddLine("/etc/added2.txt", nullptr, "only", 0x200), 1);
    EXPECT_EQ(read_file("/etc/added2.txt"), "only\n");
    write_file("/etc/crontab", "0 1 * * * root /bin/true\n");
    // The break would turn one added line into two crontab entries, so the whole text is refused
    // and the file keeps its bytes.
    EXPECT_EQ(VLIBCFileAddLine("/etc/crontab", nullptr, "x\n* * * * * root /bin/evil", 0x200), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    EXPECT_EQ(read_file("/etc/crontab"), "0 1 * * * root /bin/true\n");
    write_file("/etc/plain", "");
    EXPECT_EQ(VLIBCFileAddLine("/etc/plain/x", nullptr, "a", 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPEN);
}

// The appends that write in place (a line at the end, a new section, an
// error-log line) on a full disk: the part that fitted the last page is cut
// off again, so the file is as it was (no cut crontab entry, no half list of
// a section), and a retry once there is room appends the whole text.
TEST(InPlaceAppend, AFullDiskLeavesTheFileAsItWas) {
    const std::string long_text(300, 'v');
    // The result on success differs by call: 1 for the line and the section, but 0 for the error
    // log.
    const struct {
        const char *name;
        std::function<int(const char *file)> append;
        std::string added;  // what a successful append adds
        int done;           // its result
    } cases[] = {
        {"line", [&](const char *file) { return VLIBCFileAddLine(file, nullptr, long_text.c_str(), VLIBC_LINE_AFTER); },
         long_text + "\n", 1},
        {"section", [&](const char *file) {
             velm::test::StringHash h;
             h.set("invalid users", long_text.c_str());
             return VLIBCFileAddSection(file, "share", h.get(), nullptr);
         },
         "[share]\ninvalid users=" + long_text + "\n", 1},
        {"error log", [&](const char *file) { return VLIBCErrorLogSet(file, long_text.c_str()); }, long_text + "\n", 0},
    };
    velm::test::mount_small_fs("/mnt/small", 64 * 1024);
    // The last page has less room than the text needs.
    const std::string old = std::string(3990, '#') + "\n0 3 * * * root /usr/bin/other\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string("/mnt/small/") + c.name;
        write_file(file, old);
        // With no other room left, an append can put only its first bytes into that last page
        // before it fails.
        const std::string filler = velm::test::fill_leaving("/mnt/small", 0);
        VLIBCErrSetCode(0);
        EXPECT_EQ(c.append(file.c_str()), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_WRITE);
        EXPECT_EQ(read_file(file), old);
        // Removing the filler gives the room back. A part left by the failed try would then show
        // in the final comparison.
        velm::test::remove_path(filler);
        EXPECT_EQ(c.append(file.c_str()), c.done) << "the retry appends, never finding a part";
        EXPECT_EQ(read_file(file), old + c.added);
    }
}

TEST(LineSet, ReplacesOrRemovesTheMatchingLine) {
    // A null line removes the match instead of replacing it. Only one line changes per call: the
    // first, or with 0x3 the last.
    struct Case {
        const char *before;
        const char *line;
        int flags;
        int ret;
        const char *after;
    } cases[] = {
        {"x=1\ny=2\nx=3\n", "x=9", 0x2, 1, "x=9\ny=2\nx=3\n"},
        {"x=1\ny=2\nx=3\n", "x=9", 0x3, 1, "x=1\ny=2\nx=9\n"},
        {"x=1\ny=2\nx=3\n", nullptr, 0x2, 1, "y=2\nx=3\n"},
        {"#x=1\n", "x=9", 0x2, 0, "#x=1\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before);
        write_file(kFile, c.before);
        EXPECT_EQ(VLIBCFileSetLine(kFile, "x=", c.line, c.flags), c.ret);
        EXPECT_EQ(read_file(kFile), c.after);
    }
    EXPECT_EQ(VLIBCFileSetLine("/etc/set.txt", "x", "x=1", 0), 1);
    EXPECT_EQ(read_file("/etc/set.txt"), "x=1\n");
    // Removing from a missing file still creates it, empty, and counts as done.
    EXPECT_EQ(VLIBCFileSetLine("/etc/set2.txt", "x", nullptr, 0), 1);
    EXPECT_EQ(read_file("/etc/set2.txt"), "");
    EXPECT_EQ(VLIBCFileSetLine(kFile, "x", "a\rb", 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(LineReplace, WholeLinesUpToTheLimit) {
    // The line must equal the text as a whole, so "same x" stays in every row. The limit counts
    // from the top, -1 means no limit, and 0 only counts, giving 3 without a change. A null
    // replacement removes lines.
    struct Case {
        const char *replacement;
        int max;
        int ret;
        const char *after;
    } cases[] = {
        {"n", 1, 1, "n\nsame\nsame\nsame x\n"},
        {"n", -1, 3, "n\nn\nn\nsame x\n"},
        {nullptr, 2, 2, "same\nsame x\n"},
        {"n", 0, 3, "same\nsame\nsame\nsame x\n"},  // count only
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.max);
        write_file(kFile, "same\nsame\nsame\nsame x\n");
        EXPECT_EQ(VLIBCFileReplaceLine(kFile, "same", c.replacement, c.max), c.ret);
        EXPECT_EQ(read_file(kFile), c.after);
    }
    EXPECT_EQ(VLIBCFileReplaceLine(kFile, "absent", "n", -1), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NOT_FOUND);
    EXPECT_EQ(VLIBCFileReplaceLine(kFile, nullptr, "n", -1), -1);
}

TEST(LineComment, CommentsOnceAndUncommentsWithLeadingBlanks) {
    write_file(kFile, "  service on\nother\n");
    // The last argument chooses: 0 comments a line out and 1 brings it back. The sign goes before
    // the leading blanks, because only a '#' in the first column makes a comment for the matcher.
    EXPECT_EQ(VLIBCFileLineComment(kFile, "service", 0), 1);
    EXPECT_EQ(read_file(kFile), "#  service on\nother\n");
    // The line is a comment now and no longer matches, so a second call cannot add another sign.
    EXPECT_EQ(VLIBCFileLineComment(kFile, "service", 0), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NOT_FOUND);
    EXPECT_EQ(read_file(kFile), "#  service on\nother\n");

    write_file(kFile, "  \t#service on\n#other\n");
    EXPECT_EQ(VLIBCFileLineComment(kFile, "service", 1), 1);
    // Bringing the line back drops the blanks before the sign along with it, so the earlier indent
    // is not restored.
    EXPECT_EQ(read_file(kFile), "service on\n#other\n");
}

TEST(FileUtilities, DirectoryAndRegularFileTests) {
    make_dir("/volume1/share");
    write_file("/volume1/file", "x");
    struct Case {
        const char *path;
        int is_dir;
        int is_regular;
    } cases[] = {
        {"/volume1/share", 1, 0},
        {"/volume1/file", 0, 1},
        {"/volume1/none", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(VLIBCFileCheckDir(c.path), c.is_dir);
        EXPECT_EQ(VLIBCFileIsRegular(c.path), c.is_regular);
    }
    // The root, a relative path and null also give 0, so only the record tells such a path from a
    // plain "no".
    for (const char *bad : {"/", "volume1", static_cast<const char *>(nullptr)}) {
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCFileCheckDir(bad), 0);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    }
    EXPECT_TRUE(velm::test::syslog_contains("Parameters error. [0x0D00 "));
}

TEST(FileUtilities, EnumDirChoosesKindsAndNames) {
    make_dir("/volume1/d/sub1");
    make_dir("/volume1/d/Sub2");
    write_file("/volume1/d/file.conf", "");
    write_file("/volume1/d/other.txt", "");
    // 0x40 takes folders, 0x80 files, and neither bit takes both. The name bits are those of line
    // matching: 0x84 is files ending in the text, and 0x442 is folders beginning with it in either
    // case, so "sub" finds "Sub2".
    struct Case {
        const char *match;
        int flags;
        std::vector<std::string> names;
    } cases[] = {
        {nullptr, 0, {"Sub2", "file.conf", "other.txt", "sub1"}},
        {nullptr, 0x40, {"Sub2", "sub1"}},
        {nullptr, 0x80, {"file.conf", "other.txt"}},
        {".conf", 0x84, {"file.conf"}},
        {"sub", 0x442, {"Sub2", "sub1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        VLIBCSzList *list = VLIBCSzListAlloc(0);
        EXPECT_EQ(VLIBCFileEnumDir("/volume1/d", c.match, &list, c.flags), static_cast<int>(c.names.size()));
        auto got = items(list);
        // Folder entries come in no fixed order, so they are sorted by byte value, which puts the
        // capital first.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.names);
        VLIBCSzListFree(list);
    }
}

TEST(FileUtilities, TouchCreatesOnlyWhatIsMissing) {
    write_file("/tmp/exists", "keep");
    EXPECT_EQ(VLIBCFileTouch("/tmp/exists"), 0);
    EXPECT_EQ(read_file("/tmp/exists"), "keep");
    EXPECT_EQ(VLIBCFileTouch("/tmp/new"), 0);
    EXPECT_EQ(read_file("/tmp/new"), "");
    // A plain create would follow this link and make the file it names; the call must fail and
    // leave that file unmade.
    ASSERT_EQ(symlink("/etc/planted", "/tmp/dangling"), 0);
    EXPECT_EQ(VLIBCFileTouch("/tmp/dangling"), -1);
    EXPECT_FALSE(velm::test::exists("/etc/planted"));
    EXPECT_EQ(VLIBCFileTouch("/no/such/dir/x"), -1);
    EXPECT_TRUE(velm::test::syslog_contains("file exist: /no/such/dir/x, errno="));
    EXPECT_EQ(VLIBCFileTouch(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}
