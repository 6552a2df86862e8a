/*
 * Checks how the updater reads version records and decides whether a package may follow the
 * installed system. The reading tests write key=value files at the paths the readers use, often
 * with one line taken out, and compare the filled struct or the error code. The admission tests
 * build the two structs directly, so no file reading can influence them, and look at the result,
 * the code, the message file and the log. Failures come back as -1, with the reason in the err
 * argument.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "sandbox.h"
#include "velm/updater/status.h"
#include "velm/updater/version.h"

using velm::test::exists;
using velm::test::read_file;
using velm::test::write_file;

namespace {

// The four values all differ, so a reader that mixes up two fields is caught. Every line ends in a
// newline, which without_line relies on.
constexpr char kSystemVersion[] =
    "majorversion=\"4\"\nminorversion=\"3\"\nbuildphase=\"2\"\nbuildnumber=\"4400\"\n";
// Quoted and bare numbers are mixed because the reader has to accept both. The extractsize of
// 5000000000 is above 4294967295, so it survives only in a 64-bit field.
constexpr char kPackageVersion[] =
    "unique=\"velm_ppc_qx412\"\nmajorversion=\"4\"\nminorversion=\"3\"\nbuildphase=\"1\"\n"
    "buildnumber=\"4410\"\nextractsize=5000000000\npackageextractsize=\"1000\"\n"
    "indexdbextractsize=20\nvelmtromekimgextractsize=\"30\"\n";

// The model name lives in velminfo.conf and the version numbers in VERSION, so a test can spoil
// one file and leave the other intact.
void install_system(const std::string &root, const std::string &version,
                    const std::string &info = "unique=\"velm_ppc_qx412\"\n") {
    write_file(root + "/etc.defaults/velminfo.conf", info);
    write_file(root + "/etc.defaults/VERSION", version);
}

// Removes the first "key=" through the end of its line. The key must be present, as erase throws
// when find returns npos, and it is matched as a substring, so a key that ends another, earlier
// key would hit the wrong line.
std::string without_line(std::string text, const std::string &key) {
    const size_t at = text.find(key + "=");
    return text.erase(at, text.find('\n', at) + 1 - at);
}

// The version field must be filled as the reader fills it: 4 and 102 give 4 * 100 + 102 % 100 =
// 402. The build phase stays 0 and the model name empty unless a test sets them.
UPDT_SYS_VERSION system_version(int major, int minor, int build) {
    UPDT_SYS_VERSION v{};
    v.major = major;
    v.minor = minor;
    v.version = major * 100 + minor % 100;
    v.buildnumber = build;
    return v;
}

// Uses the same formula as system_version, so that both sides of a comparison are on one scale.
// The sizes stay 0.
UPDT_PATCH_VERSION package_version(int major, int minor, int build) {
    UPDT_PATCH_VERSION v{};
    v.major = major;
    v.minor = minor;
    v.version = major * 100 + minor % 100;
    v.buildnumber = build;
    return v;
}

}  // namespace

TEST(SysVersion, ReadsTheInstalledRecord) {
    install_system("/tmpRoot", kSystemVersion);
    UPDT_SYS_VERSION v{};
    int err = -1;
    ASSERT_EQ(UPDTGetSysVersion("/tmpRoot", &v, &err), 0);
    EXPECT_STREQ(v.unique, "velm_ppc_qx412");
    EXPECT_EQ(v.major, 4);
    EXPECT_EQ(v.minor, 3);
    // 4 * 100 + 3, derived by the reader; the file has no such key.
    EXPECT_EQ(v.version, 403);
    EXPECT_EQ(v.buildphase, 2);
    EXPECT_EQ(v.buildnumber, 4400);
}

TEST(SysVersion, MinorVersionCountsModuloOneHundred) {
    install_system("/tmpRoot", "majorversion=\"4\"\nminorversion=\"102\"\nbuildphase=\"0\"\nbuildnumber=\"4400\"\n");
    UPDT_SYS_VERSION v{};
    int err = -1;
    ASSERT_EQ(UPDTGetSysVersion("/tmpRoot", &v, &err), 0);
    // The minor number is kept as written; only the combined version takes it modulo 100, giving
    // 400 + 2.
    EXPECT_EQ(v.minor, 102);
    EXPECT_EQ(v.version, 402);
}

TEST(SysVersion, FailuresGiveTheirCodes) {
    struct Case {
        std::string info, version;
        // 8 stands for a missing model name, 6 for a VERSION file that cannot be used: a missing
        // key, a build number of 0, or a version that is too low, as 0 * 100 + 99 = 99 is.
        int code;
    } cases[] = {
        {"other=1\n", kSystemVersion, 8},
        {"unique=\"velm\"\n", without_line(kSystemVersion, "majorversion"), 6},
        {"unique=\"velm\"\n", without_line(kSystemVersion, "buildnumber"), 6},
        {"unique=\"velm\"\n", "majorversion=4\nminorversion=3\nbuildphase=0\nbuildnumber=0\n", 6},
        // Version 99 or less is no system the updater knows.
        {"unique=\"velm\"\n", "majorversion=0\nminorversion=99\nbuildphase=0\nbuildnumber=100\n", 6},
        // A minor version longer than 4 characters does not fit its record.
        {"unique=\"velm\"\n", "majorversion=4\nminorversion=12345\nbuildphase=0\nbuildnumber=100\n", 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        install_system("/tmpRoot", c.version, c.info);
        UPDT_SYS_VERSION v{};
        int err = 0;
        EXPECT_EQ(UPDTGetSysVersion("/tmpRoot", &v, &err), -1);
        EXPECT_EQ(err, c.code);
    }
    int err = 0;
    // Null arguments must end in a failure and a log line, not a crash. The code left in err is
    // not checked here.
    EXPECT_EQ(UPDTGetSysVersion(nullptr, nullptr, &err), -1);
    EXPECT_TRUE(velm::test::syslog_contains("bad parameters"));
}

TEST(PatchVersion, ReadsThePackageRecordWithItsSizes) {
    write_file("/volume1/@upgrade/VERSION", kPackageVersion);
    UPDT_PATCH_VERSION v{};
    int err = -1;
    ASSERT_EQ(UPDTGetPatchVersion("/volume1/@upgrade", &v, &err), 0);
    EXPECT_STREQ(v.unique, "velm_ppc_qx412");
    EXPECT_EQ(v.version, 403);
    EXPECT_EQ(v.buildphase, 1);
    EXPECT_EQ(v.buildnumber, 4410);
    EXPECT_EQ(v.extractsize, 5000000000LL);
    EXPECT_EQ(v.packageextractsize, 1000);
    EXPECT_EQ(v.indexdbextractsize, 20);
    EXPECT_EQ(v.velmtromekimgextractsize, 30);
}

TEST(PatchVersion, BadFilesAndMissingKeysGiveTheirCodes) {
    struct Case {
        std::string content;
        mode_t mode;
        // Only a missing model name gives 9. An unreadable or empty file, a missing version or
        // size key, and a version too low (0 * 100 + 50 = 50) all give 7.
        int code;
    } cases[] = {
        // Not readable by its owner: refused even though root could read it.
        {kPackageVersion, 0200, 7},
        {"", 0644, 7},
        {without_line(kPackageVersion, "unique"), 0644, 9},
        {without_line(kPackageVersion, "minorversion"), 0644, 7},
        {without_line(kPackageVersion, "packageextractsize"), 0644, 7},
        {without_line(kPackageVersion, "velmtromekimgextractsize"), 0644, 7},
        {"unique=x\nmajorversion=0\nminorversion=50\nbuildphase=0\nbuildnumber=9\nextractsize=1\n"
         "packageextractsize=1\nindexdbextractsize=1\nvelmtromekimgextractsize=1\n",
         0644, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        write_file("/volume1/@upgrade/VERSION", c.content, c.mode);
        UPDT_PATCH_VERSION v{};
        int err = 0;
        EXPECT_EQ(UPDTGetPatchVersion("/volume1/@upgrade", &v, &err), -1);
        EXPECT_EQ(err, c.code);
    }
    velm::test::remove_path("/volume1/@upgrade/VERSION");
    // A folder at the file's path exists and can be opened for reading, yet holds no record, so it
    // has to be refused like a bad file. The file of the last case must go first to free the name.
    velm::test::make_dir("/volume1/@upgrade/VERSION");
    int err = 0;
    UPDT_PATCH_VERSION v{};
    EXPECT_EQ(UPDTGetPatchVersion("/volume1/@upgrade", &v, &err), -1);
    EXPECT_EQ(err, 7);
}

// Code 20 means the system must pass through another version first, and comes with a sentence
// naming it; 13 and 10 come without one. A network install lifts the 4.2 refusal but not the one
// for major version 1, and allowEqual admits the same build, never an older one.
TEST(CheckVersion, AdmissionRules) {
    struct Case {
        const char *name;
        UPDT_SYS_VERSION sys;
        UPDT_PATCH_VERSION patch;
        int network, allowEqual;
        int result, code;
        // Null means that no message file may exist after the call.
        const char *extramsg;
    } cases[] = {
        {"newer build", system_version(4, 3, 4400), package_version(4, 3, 4410), 0, 0, 0, 0, nullptr},
        {"4.2 too old", system_version(4, 2, 4000), package_version(4, 3, 4410), 0, 0, -1, 20,
         "Please upgrade to QRV 4.3 first."},
        {"4.2 on network install", system_version(4, 2, 4000), package_version(4, 3, 4410), 1, 0, 0, 0, nullptr},
        {"2.0 too old", system_version(2, 0, 1000), package_version(4, 3, 4410), 0, 0, -1, 20,
         "Please upgrade to QRV 2.2 first."},
        {"2.1 needs 4.3", system_version(2, 1, 1000), package_version(4, 3, 4410), 0, 0, -1, 20,
         "Please upgrade to QRV 4.3 first."},
        // The minor version counts modulo 100: 4.102 is 4.02, 4.103 is 4.03.
        {"4.102 is 4.2", system_version(4, 102, 4000), package_version(4, 3, 4410), 0, 0, -1, 20,
         "Please upgrade to QRV 4.3 first."},
        {"4.103 is 4.3", system_version(4, 103, 4400), package_version(4, 3, 4410), 0, 0, 0, 0, nullptr},
        {"major 1 system", system_version(1, 9, 1000), package_version(4, 3, 4410), 1, 0, -1, 13, nullptr},
        {"major 1 package", system_version(4, 3, 4400), package_version(1, 0, 4410), 0, 0, -1, 13, nullptr},
        {"equal build", system_version(4, 3, 4400), package_version(4, 3, 4400), 0, 0, -1, 10, nullptr},
        {"equal build allowed", system_version(4, 3, 4400), package_version(4, 3, 4400), 1, 1, 0, 0, nullptr},
        {"older build allowed equal", system_version(4, 3, 4400), package_version(4, 3, 4399), 1, 1, -1, 10,
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the sentence of a refused row would still be there for the next row that
        // expects no file.
        velm::test::remove_path(UPDT_MESSAGE_FILE);
        // Starts at a value no row expects, so the rows with code 0 also prove that a success
        // writes 0 to err.
        int err = -1;
        EXPECT_EQ(UPDTCheckVersion(&c.sys, &c.patch, c.network, c.allowEqual, &err), c.result);
        EXPECT_EQ(err, c.code);
        if (c.extramsg) {
            EXPECT_EQ(read_file(UPDT_MESSAGE_FILE), std::string("extramsg=\"") + c.extramsg + "\"\n");
        } else {
            EXPECT_FALSE(exists(UPDT_MESSAGE_FILE));
        }
    }
}

TEST(CheckVersion, SuccessIsLoggedAndOtherMessageKeysStay) {
    // The log file checked below can only be created if its folder exists.
    velm::test::make_dir("/var/log");
    UPDT_SYS_VERSION sys = system_version(4, 3, 4400);
    // The phase falls from 2 to 1 while the build rises from 4400 to 4410, and the upgrade still
    // has to pass: the phase is shown in the log but does not block it.
    sys.buildphase = 2;
    UPDT_PATCH_VERSION patch = package_version(4, 3, 4410);
    patch.buildphase = 1;
    int err = -1;
    ASSERT_EQ(UPDTCheckVersion(&sys, &patch, 0, 0, &err), 0);
    EXPECT_NE(read_file(UPDT_LOG_FILE).find("\tUpgrade from version 4.3.2.4400 to version 4.3.1.4410\n"),
              std::string::npos);

    // A key already in the message file has to survive, with extramsg added after it.
    write_file(UPDT_MESSAGE_FILE, "title=\"Update\"\n");
    const UPDT_SYS_VERSION old = system_version(4, 2, 4000);
    EXPECT_EQ(UPDTCheckVersion(&old, &patch, 0, 0, &err), -1);
    EXPECT_EQ(read_file(UPDT_MESSAGE_FILE), "title=\"Update\"\nextramsg=\"Please upgrade to QRV 4.3 first.\"\n");
}

TEST(CheckVersion, MessageFileLinkIsNotFollowed) {
    // The target does not exist, so an open that followed the link and created the file would show
    // up as /etc/planted. The check must still return its own code 20 although the message has
    // nowhere to go.
    ASSERT_EQ(symlink("/etc/planted", UPDT_MESSAGE_FILE), 0);
    const UPDT_SYS_VERSION old = system_version(4, 2, 4000);
    const UPDT_PATCH_VERSION patch = package_version(4, 3, 4410);
    int err = -1;
    EXPECT_EQ(UPDTCheckVersion(&old, &patch, 0, 0, &err), -1);
    EXPECT_EQ(err, 20);
    EXPECT_FALSE(exists("/etc/planted"));
}

// A FIFO at the message file held the first extramsg up until someone wrote
// to it. Another user's is replaced by root's own file; root's own is left
// alone. Neither waits, and the check's result stays.
TEST(CheckVersion, MessageFileFifoNeitherHoldsTheCheckUpNorChangesItsResult) {
    alarm(60);  // a hang fails the test instead of the run
    const UPDT_SYS_VERSION old = system_version(4, 2, 4000);
    const UPDT_PATCH_VERSION patch = package_version(4, 3, 4410);
    for (const uid_t owner : {1000u, 0u}) {
        SCOPED_TRACE(owner);
        velm::test::remove_path(UPDT_MESSAGE_FILE);
        ASSERT_EQ(mkfifo(UPDT_MESSAGE_FILE, 0666), 0);
        ASSERT_EQ(lchown(UPDT_MESSAGE_FILE, owner, owner), 0);
        int err = -1;
        EXPECT_EQ(UPDTCheckVersion(&old, &patch, 0, 0, &err), -1);
        EXPECT_EQ(err, 20);
        // lstat looks at the entry itself, so a link left at this name would not pass for a
        // regular file.
        struct stat st {};
        ASSERT_EQ(lstat(UPDT_MESSAGE_FILE, &st), 0);
        if (owner != 0) {
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_uid, 0u);
            EXPECT_EQ(read_file(UPDT_MESSAGE_FILE), "extramsg=\"Please upgrade to QRV 4.3 first.\"\n");
        } else {
            // Only the type is checked, since reading a FIFO could wait for a writer.
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        }
    }
    // A pending alarm would otherwise end the process during a later test.
    alarm(0);
}

// Parts compare as numbers, so 4.10 is above 4.9, and words rank alpha, beta, rc, then any number,
// whatever their case. A string that runs out first is the lower one. Null gives 0, so 0 does not
// always mean equal.
TEST(CompareVersionString, Ordering) {
    struct Case {
        const char *a, *b;
        int result;
    } cases[] = {
        {"1.0.alpha", "1.0.beta", -1}, {"1.0.beta", "1.0.rc", -1}, {"1.0.RC", "1.0.0", -1},
        {"1.0.0", "1.0.alpha", 1},     {"1.0", "1.0.1", -1},       {"1.0.1", "1.0", 1},
        {"1.0", "1.0", 0},             {"4.10", "4.9", 1},         {"", "1", -1},
        {"1", "", 1},                  {"", "", 0},                {nullptr, "1", 0},
        // Only the first 32 characters count.
        {"1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.1", "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.2", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " vs " + c.b);
        EXPECT_EQ(UPDTCompareVersionString(c.a, c.b), c.result);
    }
}

// The version checks are part of the updater's own road: their lines carry
// its location, "updater:<line> ".
TEST(VersionLog, LinesBeginWithTheUpdatersLocation) {
    install_system("/tmpRoot", without_line(kSystemVersion, "buildnumber"));
    write_file("/volume1/@upgrade/VERSION", without_line(kPackageVersion, "buildphase"));
    // Filled in advance because the check below uses it after the failed read: the expected
    // "orgBuildNumber = 4400" needs this build number to be still there, as the file has none.
    UPDT_SYS_VERSION sys = system_version(4, 3, 4400);
    UPDT_PATCH_VERSION patch = package_version(4, 3, 4410);
    int err = 0;
    EXPECT_EQ(UPDTGetSysVersion("/tmpRoot", &sys, &err), -1);
    EXPECT_EQ(UPDTGetPatchVersion("/volume1/@upgrade", &patch, &err), -1);
    // Made anew so that nothing from the failed read reaches the check.
    patch = package_version(4, 3, 4410);
    EXPECT_EQ(UPDTCheckVersion(&sys, &patch, 0, 0, &err), 0);
    for (const char *message : {"fail to read buildnumber in /tmpRoot//etc.defaults/VERSION",
                                "Fail to read new build phase", "orgBuildNumber = 4400, newBuildNumber=4410"}) {
        SCOPED_TRACE(message);
        bool found = false;
        // Every line holding the message is tested, not just the first.
        for (const auto &line : velm::test::syslog_lines()) {
            const size_t at = line.text.find(message);
            if (at == std::string::npos) continue;
            found = true;
            const std::string location = line.text.substr(0, at);
            EXPECT_EQ(location.rfind("updater:", 0), 0u) << line.text;
            // The prefix "updater:" is 8 characters long, so the search starts at the line number.
            // In "updater:123 " the first non-digit is the blank at 11, which is also the last
            // character.
            EXPECT_EQ(location.find_first_not_of("0123456789", 8), location.size() - 1) << line.text;
            EXPECT_EQ(location.back(), ' ') << line.text;
        }
        // Without this, a message that was never logged would pass unnoticed.
        EXPECT_TRUE(found);
    }
}
