/*
 * Tests calls that read, check, set and remove key lines in configuration files, for one key, a
 * hash of pairs or a section. Most tests write a small file, make a call, then compare the return
 * value, the error record and the exact bytes left. A single-key read gives the value's length
 * plus one for the terminator, 0 when there is no such key and -1 on failure. Writers must change
 * the file completely or not at all, so tests also look at inodes, ownership, leftover temporaries
 * and the file after a killed writer.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "sandbox.h"
#include "string_blocks.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/core/strhash.h"
#include "velm/core/strlist.h"

using velm::test::make_dir;
using velm::test::read_file;
using velm::test::write_file;

namespace {

constexpr char kConf[] = "/etc/test.conf";

// A changed number shows that the path now names another file, which is how a rewrite is told from
// a call that left the file alone. The structure starts zeroed, so a path that cannot be examined
// gives 0.
ino_t inode_of(const char *path) {
    struct stat st {};
    stat(path, &st);
    return st.st_ino;
}

using Hash = velm::test::StringHash;

// The three kinds of emptiness differ: "empty=" has nothing after the sign and counts as no value,
// while "blank=" followed by blanks and a pair of quotes both give an empty string. A comment sign
// counts only in the first column, so " #notcomment" is a key.
constexpr char kReadSample[] =
    "# comment=1\n"
    ";semi=2\n"
    "  spaced  =  \"quoted value\"  \n"
    "dup=1\n"
    "dup=2\n"
    "empty=\n"
    "blank=   \n"
    "qq=\"\"\n"
    "nokey\n"
    " #notcomment=3\n"
    "inner=\"a \"b\" c\"\n"
    "eq=a=b\n"
    "late=\n"
    "late=x\n"
    "last=no newline";

}  // namespace

TEST(KeyValueGet, ReadsByTheFormatRules) {
    write_file(kConf, kReadSample);
    // The expected return includes the terminator: "quoted value" has 12 characters and gives 13.
    // Flag 0 takes the first line of a key and flag 1 the last, so "dup" reads 1 or 2. Only the
    // outer quotes are dropped from "inner", and "eq" is split at its first sign, leaving "a=b".
    struct Case {
        const char *key;
        int flags;
        int ret;
        const char *value;
    } cases[] = {
        {"spaced", 0, 13, "quoted value"},
        {"dup", 0, 2, "1"},
        {"dup", 1, 2, "2"},
        {"blank", 0, 1, ""},
        {"qq", 0, 1, ""},
        {"#notcomment", 0, 2, "3"},
        {"inner", 0, 8, "a \"b\" c"},
        {"eq", 0, 4, "a=b"},
        // A key line without a value is passed over, the later line counts whole.
        {"late", 0, 2, "x"},
        {"late", 1, 2, "x"},
        {"last", 0, 11, "no newline"},
        {"# comment", 0, 0, nullptr},
        {"comment", 0, 0, nullptr},
        {";semi", 0, 0, nullptr},
        {"empty", 0, 0, nullptr},
        {"nokey", 0, 0, nullptr},
        {"Dup", 0, 0, nullptr},
        {"missing", 0, 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " flags " + std::to_string(c.flags));
        // The old content makes an empty value visible: a call that wrote nothing would leave
        // "stale" behind.
        char buf[64] = "stale";
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCFileGetKeyValue(kConf, c.key, buf, sizeof buf, c.flags), c.ret);
        if (c.value)
            EXPECT_STREQ(buf, c.value);
        else
            EXPECT_EQ(VLIBCErrGet(), VELMERR_NOT_FOUND);
    }
}

TEST(KeyValueGet, BufferSizeAndSizeQuery) {
    write_file(kConf, "k=abcd\n");
    char buf[8];
    // "abcd" needs five bytes with its terminator, so four fail and five are just enough.
    EXPECT_EQ(VLIBCFileGetKeyValue(kConf, "k", buf, 4, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BUFFER_SMALL);
    EXPECT_EQ(VLIBCFileGetKeyValue(kConf, "k", buf, 5, 0), 5);
    EXPECT_STREQ(buf, "abcd");
    // A null buffer with size 0 asks for the size needed. With any other size a null buffer is a
    // parameter error, as the next test shows.
    EXPECT_EQ(VLIBCFileGetKeyValue(kConf, "k", nullptr, 0, 0), 5);
}

TEST(KeyValueGet, ErrorsSetTheRecord) {
    write_file(kConf, "k=v\n");
    char buf[8];
    struct Case {
        const char *file;
        const char *key;
        char *buf;
        int size;
        int flags;
        int code;
    } cases[] = {
        {nullptr, "k", buf, 8, 0, VELMERR_BAD_PARAMETERS},
        {kConf, nullptr, buf, 8, 0, VELMERR_BAD_PARAMETERS},
        {kConf, "k", buf, 8, -1, VELMERR_BAD_PARAMETERS},
        {kConf, "k", nullptr, 8, 0, VELMERR_BAD_PARAMETERS},
        {"/etc/missing.conf", "k", buf, 8, 0, VELMERR_OPEN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCFileGetKeyValue(c.file, c.key, c.buf, c.size, c.flags), -1);
        EXPECT_EQ(VLIBCErrGet(), c.code);
    }
}

TEST(KeyValueCheck, ComparesIgnoringCaseWithDefault) {
    write_file(kConf, "on=YES\noff=no\nlong=" + std::string(600, 'y') + "\n");
    // The default 7 can be told from the answers 1 for equal and 0 for different, so a result of 7
    // means the key was absent.
    EXPECT_EQ(VLIBCFileCheckKeyValue(kConf, "on", "yes", 7), 1);
    EXPECT_EQ(VLIBCFileCheckKeyValue(kConf, "off", "yes", 7), 0);
    EXPECT_EQ(VLIBCFileCheckKeyValue(kConf, "absent", "yes", 7), 7);
    // This value is too long for the check's inner read, which fails and is logged. The answer is
    // then 0, not the default, which is kept for an absent key.
    EXPECT_EQ(VLIBCFileCheckKeyValue(kConf, "long", "yes", 7), 0);
    EXPECT_TRUE(velm::test::syslog_contains("VLIBCFileGetKeyValue(/etc/test.conf) failed [0x0100 "));
    EXPECT_EQ(VLIBCFileCheckKeyValue(kConf, nullptr, "yes", 7), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(KeyValueGetKeys, ReadsAllPairsOrOnlyTheListedOnes) {
    write_file(kConf, "#c=1\na = \"1\"\nb=2\na=3\nnovalue\nempty=\n==x=\"\"\nc:4\n");
    Hash all;
    // Without a list the result counts distinct keys: a, b and x make 3, though "a" stands twice.
    // The comment, the line without a sign, the empty value and "c:4" give nothing, as ':' is no
    // separator here.
    EXPECT_EQ(VLIBCFileGetKeys(kConf, nullptr, all.addr(), "="), 3);
    EXPECT_STREQ(VLIBCSzHashGetValue(all.get(), "a"), "3");  // a later line replaces
    EXPECT_STREQ(VLIBCSzHashGetValue(all.get(), "b"), "2");
    EXPECT_STREQ(VLIBCSzHashGetValue(all.get(), "x"), "");  // separators before the key are skipped
    EXPECT_EQ(VLIBCSzHashGetValue(all.get(), "empty"), nullptr);

    VLIBCSzList *keys = VLIBCSzListAlloc(0);
    VLIBCSzListPush(&keys, "a");
    VLIBCSzListPush(&keys, "c");
    Hash some;
    // The added ':' turns "c:4" into a pair. With a list the first line of a key wins, the
    // opposite of the call without one.
    EXPECT_EQ(VLIBCFileGetKeys(kConf, keys, some.addr(), "=:"), 2);
    EXPECT_STREQ(VLIBCSzHashGetValue(some.get(), "a"), "1");  // first occurrence of a listed key
    EXPECT_STREQ(VLIBCSzHashGetValue(some.get(), "c"), "4");
    EXPECT_EQ(VLIBCSzHashGetValue(some.get(), "b"), nullptr);
    VLIBCSzListFree(keys);

    EXPECT_EQ(VLIBCFileGetKeys("/etc/none", nullptr, all.addr(), "="), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPEN);
    EXPECT_EQ(VLIBCFileGetKeys(kConf, nullptr, all.addr(), nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(KeyValueSet, RewritesAsTheRulesSay) {
    // The first line of the key is rewritten where it stands and its later lines are dropped. What
    // stood before the sign, blanks and quotes included, is kept as the name: "  key =old" becomes
    // "  key =" followed by the quoted new value. An absent key is appended, after a newline if
    // the last line had none.
    struct Case {
        const char *before;
        const char *key;
        const char *value;
        const char *format;
        const char *after;
    } cases[] = {
        {"a=1\ndup=1\nb=2\ndup=2\n", "dup", "9", nullptr, "a=1\ndup=9\nb=2\n"},
        {"  key =old\n", "key", "new", "%s=\"%s\"\n", "  key =\"new\"\n"},
        {"\"key\"=old\n", "key", "new", nullptr, "\"key\"=new\n"},
        {"key\n", "key", "v", nullptr, "key=v\n"},
        {"a=1", "b", "2", nullptr, "a=1\nb=2\n"},
        {"#k=1\n;k=2\n", "k", "3", nullptr, "#k=1\n;k=2\nk=3\n"},
        {"", "k", "v", nullptr, "k=v\n"},
        // A key found past an empty first field keeps its name.
        {"=k=1\n", "k", "2", nullptr, "k=2\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before);
        write_file(kConf, c.before);
        EXPECT_EQ(VLIBCFileSetKeyValue(kConf, c.key, c.value, c.format), 1);
        EXPECT_EQ(read_file(kConf), c.after);
    }
    // rfind with position 0 gives 0 only for a name that begins with the prefix, so a temporary
    // left beside the file is caught.
    for (const auto &name : velm::test::dir_entries("/etc")) EXPECT_NE(name.rfind("test.conf.", 0), 0u) << name;
}

TEST(KeyValueSet, MissingFileIsCreatedWithTheOneLine) {
    // A new folder holds nothing else, so its listing can be compared as a whole.
    make_dir("/etc/new");
    EXPECT_EQ(VLIBCFileSetKeyValue("/etc/new/x.conf", "k", "v", "%s=\"%s\"\n"), 1);
    EXPECT_EQ(read_file("/etc/new/x.conf"), "k=\"v\"\n");
    EXPECT_EQ(velm::test::dir_entries("/etc/new"), std::set<std::string>{"x.conf"});
}

TEST(KeyValueSet, KeepsOwnerAndModeAndLeavesNoTemporary) {
    make_dir("/etc/own");
    // A replacement file would start with the writer's own owner and default mode. These unusual
    // values survive only if they are carried over to it.
    write_file("/etc/own/x.conf", "a=1\n", 0640, 123, 45);
    ASSERT_EQ(VLIBCFileSetKeyValue("/etc/own/x.conf", "a", "2", nullptr), 1);
    struct stat st {};
    ASSERT_EQ(stat("/etc/own/x.conf", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 123u);
    EXPECT_EQ(st.st_gid, 45u);
    EXPECT_EQ(velm::test::dir_entries("/etc/own"), std::set<std::string>{"x.conf"});
}

TEST(KeyValueSet, RefusesLineBreaksAndBadFormats) {
    write_file(kConf, "a=1\n");
    // A line break in a key or value would add a second line to the file, so both '\n' and '\r'
    // are refused. A usable format has exactly two %s and ends in a newline; the last three rows
    // each break one of these rules.
    struct Case {
        const char *key;
        const char *value;
        const char *format;
    } cases[] = {
        {"a", "1\nroot=1", nullptr},
        {"a", "1\rx", nullptr},
        {"a\nb", "1", nullptr},
        {"", "1", nullptr},
        {"a", "1", "%s=%d\n"},
        {"a", "1", "%s=%s%s\n"},
        {"a", "1", "%s=%s"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCFileSetKeyValue(kConf, c.key, c.value, c.format), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    }
    // Refusal has to come before any writing, so after the whole table the file is still as it
    // began.
    EXPECT_EQ(read_file(kConf), "a=1\n");
}

// A key that holds '=' or starts as a comment would be written as a line
// that reads as another key ("a=b=new" sets `a`) or as a comment, appended
// again on every call: every key writer refuses it and leaves the file.
TEST(KeyValueSet, KeyWritersRefuseKeysThatReadAsAnotherKey) {
    constexpr char kBefore[] = "a=old\n[s]\na=old\n";
    // Builds a hash with one pair. A caller may pass get() of the returned temporary, since it
    // lives until the end of the full expression and so outlasts the call.
    const auto with_key = [](const char *key) {
        Hash h;
        h.set(key, "new");
        return h;
    };
    const struct {
        const char *name;
        // One of the writers captures with_key, which a plain function pointer could not hold.
        std::function<int(const char *key)> write;
    } writers[] = {
        {"set key", [](const char *key) { return VLIBCFileSetKeyValue(kConf, key, "new", nullptr); }},
        {"set keys", [&](const char *key) { return VLIBCFileSetKeys(kConf, with_key(key).get(), nullptr, nullptr); }},
        {"set section value", [](const char *key) { return VLIBCFileSetSectionValue(kConf, "s", key, "new", "%s=%s\n"); }},
    };
    for (const auto &w : writers) {
        // Blanks before the comment sign do not help a key here, although the reader accepts an
        // indented '#' as part of a name.
        for (const char *key : {"a=b", "=a", "a=", "#a", ";a", " #a", "\t;a"}) {
            SCOPED_TRACE(std::string(w.name) + " [" + key + "]");
            // Writing the file anew for each key keeps one writer's change from hiding or causing
            // another's failure.
            write_file(kConf, kBefore);
            VLIBCErrSetCode(0);
            EXPECT_EQ(w.write(key), -1);
            EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
            EXPECT_EQ(read_file(kConf), kBefore);
        }
    }
    // A section of pairs: '=' is refused by every writer; a comment pair is
    // the section's own comment line as the reader returns it, which a
    // rewrite keeps in place and never writes a second time.
    for (const auto &write : std::vector<std::function<int(VLIBCSzHash *)>>{
             [](VLIBCSzHash *h) { return VLIBCFileSetSection(kConf, "s", nullptr, h, nullptr); },
             [](VLIBCSzHash *h) { return VLIBCFileAddSection(kConf, "t", h, nullptr); },
         }) {
        write_file(kConf, kBefore);
        EXPECT_EQ(write(with_key("a=b").get()), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
        EXPECT_EQ(read_file(kConf), kBefore);
    }
    write_file(kConf, "[s]\n#note=1\na=old\n");
    // The second pass starts from the output of the first, so a comment line written twice would
    // show as a difference.
    for (int i = 0; i < 2; ++i) {
        Hash pairs;
        // The result is 2 because the comment line is counted as a pair beside "a".
        ASSERT_EQ(VLIBCFileGetSection(kConf, "s", pairs.addr()), 2);
        pairs.set("a", "new");
        EXPECT_EQ(VLIBCFileSetSection(kConf, "s", nullptr, pairs.get(), nullptr), 1);
        EXPECT_EQ(read_file(kConf), "[s]\na=new\n#note=1\n");
    }
    // A '#' or ';' later in a key is no comment.
    write_file(kConf, kBefore);
    EXPECT_EQ(VLIBCFileSetKeyValue(kConf, "b#c", "1", nullptr), 1);
    EXPECT_EQ(read_file(kConf), std::string(kBefore) + "b#c=1\n");
}

TEST(KeyValueSet, OnlyAMissingFileIsCreated) {
    // A path below a regular file, and a folder in place of the file, cannot be opened, yet
    // neither is simply missing. The call has to report this and not go on to create something.
    write_file("/etc/plain", "x\n");
    EXPECT_EQ(VLIBCFileSetKeyValue("/etc/plain/sub.conf", "k", "v", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPEN);
    make_dir("/etc/adir");
    EXPECT_EQ(VLIBCFileSetKeyValue("/etc/adir", "k", "v", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPEN);
    EXPECT_EQ(read_file("/etc/plain"), "x\n");
}

// A full or read-only file system: the old file stays whole and no
// temporary file is left behind.
TEST(KeyValueSet, FailedRewriteLeavesTheOldFile) {
    make_dir("/mnt/small");
    // The new value of 20000 bytes cannot fit into 16 KB, while the old file of 3005 bytes can, so
    // the failure comes during the write.
    ASSERT_EQ(mount("tmpfs", "/mnt/small", "tmpfs", 0, "size=16k"), 0);
    const std::string old = "a=1\n" + std::string(3000, '#') + "\n";
    write_file("/mnt/small/x.conf", old);
    EXPECT_EQ(VLIBCFileSetKeyValue("/mnt/small/x.conf", "a", std::string(20000, 'v').c_str(), nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_WRITE);
    EXPECT_EQ(read_file("/mnt/small/x.conf"), old);
    EXPECT_EQ(velm::test::dir_entries("/mnt/small"), std::set<std::string>{"x.conf"});

    // On a read-only mount no new file can be opened, so the expected code changes from the write
    // error to the open error.
    ASSERT_EQ(mount(nullptr, "/mnt/small", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_EQ(VLIBCFileSetKeyValue("/mnt/small/x.conf", "a", "2", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPEN);
    EXPECT_EQ(read_file("/mnt/small/x.conf"), old);
    umount("/mnt/small");
}

// Killed at any point of a rewrite, the file holds the old or the new
// content, complete.
TEST(KeyValueSet, KilledWriterLeavesOldOrNewContent) {
    std::string body;
    // The lines add up to about 40 KB, which makes a rewrite long enough for a kill to land inside
    // it.
    for (int i = 0; i < 2000; ++i) body += "key" + std::to_string(i) + "=\"value " + std::to_string(i) + "\"\n";
    // The two contents differ in one character and have the same length, so a cut or mixed file
    // equals neither.
    const std::string a = body + "flip=\"A\"\n", b = body + "flip=\"B\"\n";
    write_file(kConf, a);
    for (int round = 0; round < 40; ++round) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child leaves this loop only by being killed, so it does not run the rest of the
            // test. It starts with "B", which makes the first rewrite of the first round a real
            // change.
            for (int i = 0;; ++i) VLIBCFileSetKeyValue(kConf, "flip", i % 2 ? "A" : "B", "%s=\"%s\"\n");
        }
        // The delay runs from 500 to 5499 microseconds and moves with the round, so the kills hit
        // different points: round 1 waits 897 and round 13 waits 661.
        usleep(static_cast<useconds_t>(500 + (round * 397) % 5000));
        kill(pid, SIGKILL);
        // The child has to be gone before the read, or the file could still change under it.
        waitpid(pid, nullptr, 0);
        std::string now = read_file(kConf);
        ASSERT_TRUE(now == a || now == b) << "round " << round << " size " << now.size();
    }
}

TEST(KeyValueRemove, RemovesEveryLineOfTheKey) {
    write_file(kConf, "dup=1\n#dup=0\nother=1\n  dup = 2\ndup\n");
    // The three lines are "dup=1", the indented one with blanks round its sign, and the bare "dup"
    // without a value. The commented line is not counted and stays.
    EXPECT_EQ(VLIBCFileRemoveKey(kConf, "dup"), 3);
    EXPECT_EQ(read_file(kConf), "#dup=0\nother=1\n");
    ino_t before = inode_of(kConf);
    VLIBCErrSetCode(0);
    EXPECT_EQ(VLIBCFileRemoveKey(kConf, "dup"), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NOT_FOUND);
    // A replaced file would normally have another inode, so the same number shows that a miss
    // writes nothing.
    EXPECT_EQ(inode_of(kConf), before);  // not rewritten
    EXPECT_EQ(VLIBCFileRemoveKey("/etc/none.conf", "dup"), -1);

    // An empty key names no line: blank lines and "= x" lines stay.
    write_file(kConf, "a=1\n\n  = x\n");
    for (const char *key : {"", static_cast<const char *>(nullptr)}) {
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCFileRemoveKey(kConf, key), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    }
    EXPECT_EQ(read_file(kConf), "a=1\n\n  = x\n");
}

TEST(KeyValueSetKeys, SetsRemovesAndAppendsInOneRewrite) {
    write_file(kConf, "a=1\n#b=0\n  ; b=0\nb=2\nb=3\nx=9");
    Hash set, del;
    set.set("b", "20");
    set.set("new", "5");
    del.set("a", "");
    del.set("gone", "");
    // The count is one for "a" removed, one for "b" set and one for "new" appended; "gone" is in
    // no line and adds nothing. Only the first "b" line changes and "b=3" stays, whereas setting a
    // single key drops the later lines.
    EXPECT_EQ(VLIBCFileSetKeys(kConf, set.get(), del.get(), nullptr), 3);
    EXPECT_EQ(read_file(kConf), "#b=0\n  ; b=0\nb=20\nb=3\nx=9\nnew=5\n");
    // Used pairs are taken out of the caller's hashes, so a hash has to be filled again before
    // another call. What is left in the second one names the keys that were not found.
    EXPECT_EQ(VLIBCSzHashCount(set.get()), 0);
    EXPECT_EQ(VLIBCSzHashCount(del.get()), 1);  // only the used keys leave
    EXPECT_NE(VLIBCSzHashGetValue(del.get(), "gone"), nullptr);
}

TEST(KeyValueSetKeys, MissingFileIsCreated0644AndLineBreaksRefused) {
    Hash set;
    set.set("k", "v");
    EXPECT_EQ(VLIBCFileSetKeys("/etc/fresh.conf", set.get(), nullptr, "%s=\"%s\"\n"), 1);
    EXPECT_EQ(read_file("/etc/fresh.conf"), "k=\"v\"\n");
    struct stat st {};
    stat("/etc/fresh.conf", &st);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    Hash bad;
    bad.set("k", "v\nevil=1");
    EXPECT_EQ(VLIBCFileSetKeys("/etc/fresh.conf", bad.get(), nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    EXPECT_EQ(read_file("/etc/fresh.conf"), "k=\"v\"\n");
}

TEST(KeyValueFormat, CheckFormatTable) {
    // A null format stands for the default. Otherwise there must be two %s with text between them
    // and a newline at the end: "%s%s=\n" fails for want of the text between. A doubled percent
    // sign is plain text, but any other conversion is refused.
    struct Case {
        const char *format;
        int ok;
    } cases[] = {
        {nullptr, 1},          {"%s=%s\n", 1},      {"%s=\"%s\"\n", 1}, {"%s = %s\n", 1},
        {"%%x %s=%s\n", 1},    {"%s", 0},           {"%s%s=\n", 0},     {"%s=%s", 0},
        {"%s=%d\n", 0},        {"%s=%s%s\n", 0},    {"%n%s=%s\n", 0},   {"", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format ? c.format : "(null)");
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCFileCheckFormat(c.format), c.ok);
        // The check itself records a format error, while the set call above reports the same
        // formats as bad parameters.
        EXPECT_EQ(VLIBCErrGet(), c.ok ? 0 : VELMERR_FORMAT);
    }
}

TEST(KeyValueTempfile, OpensAUniqueFileFromTheTemplate) {
    // The template has to be a writable array, because the chosen name is put in place of the X
    // characters.
    char tmpl[] = "/tmp/velm.XXXXXX";
    FILE *fp = VLIBCFileTempfileOpen(tmpl);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(std::strncmp(tmpl, "/tmp/velm.", 10), 0);
    EXPECT_NE(std::string(tmpl), "/tmp/velm.XXXXXX");
    fputs("x", fp);
    fclose(fp);
    EXPECT_EQ(read_file(tmpl), "x");

    // Without the X characters there is nowhere to put a unique part, so the open fails.
    char bad[] = "/tmp/no-template";
    EXPECT_EQ(VLIBCFileTempfileOpen(bad), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPEN);
    EXPECT_EQ(VLIBCFileTempfileOpen(nullptr), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

// Whatever a file holds, setting a key makes it read back exactly, keeps every
// other line as it was, and removing it makes it absent.
TEST(KeyValueSet, RoundTripOverRandomFiles) {
    // The characters are those the line rules care about. "k" and the newline stand twice, so key
    // lines and line ends come up more often.
    static const char alphabet[] = "kk= \t\"#;x\r\n\n";
    // A fixed seed gives the same 300 files on every run, so a failing content can be met again.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7fff; };
    for (int round = 0; round < 300; ++round) {
        std::string content;
        // Lengths run from 0 to 59, and the array's terminating zero is left out of the choice.
        for (int n = static_cast<int>(next() % 60); n > 0; --n) content += alphabet[next() % (sizeof alphabet - 1)];
        SCOPED_TRACE(::testing::PrintToString(content));
        write_file(kConf, content);
        // The lines that are no key line of "k", in order.
        std::string others;
        size_t begin = 0;
        while (begin < content.size()) {
            size_t end = content.find('\n', begin);
            // The newline belongs to its line, and a last line without one runs to the end of the
            // content.
            end = end == std::string::npos ? content.size() : end + 1;
            std::string line = content.substr(begin, end - begin);
            // The library's own matcher decides what a key line is, so the expected rest follows
            // the same rule as the set and remove calls.
            if (!VLIBCFileLineKeyMatch(line.c_str(), "k")) others += line;
            begin = end;
        }
        const char *format = round % 2 ? "%s=\"%s\"\n" : nullptr;
        ASSERT_EQ(VLIBCFileSetKeyValue(kConf, "k", "v w", format), 1);
        char buf[16];
        for (int flags : {0, 1}) {
            // "v w" gives 4 with its terminator. First and last match must agree, because setting
            // the key leaves a single line of it.
            ASSERT_EQ(VLIBCFileGetKeyValue(kConf, "k", buf, sizeof buf, flags), 4);
            EXPECT_STREQ(buf, "v w");
        }
        // Exactly one line goes, which again shows that no earlier duplicate outlived the set
        // call.
        ASSERT_EQ(VLIBCFileRemoveKey(kConf, "k"), 1);
        EXPECT_EQ(VLIBCFileGetKeyValue(kConf, "k", buf, sizeof buf, 0), 0);
        std::string after = read_file(kConf);
        // Only a newline added before an appended line may differ.
        EXPECT_TRUE(after == others || after == others + "\n") << ::testing::PrintToString(after);
    }
}
