/*
 * Edits the account lines of the name service switch file through the library and compares the
 * whole file afterwards. conf() builds both the input and the expected text, so a change to a
 * neighbouring line fails a test just as a wrong source list does. One table drives edits of a
 * single source, another the two switches that set passwd, shadow and group together. The
 * remaining tests cover an absent file, an absent line, null arguments and a source with a line
 * break, and check the error code or the syslog text left by the call.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "sandbox.h"
#include "velm/accounts/nss.h"
#include "velm/core/error.h"

using velm::test::exists;
using velm::test::read_file;
using velm::test::syslog_contains;
using velm::test::write_file;

namespace {

const std::string kConf = VELM_NSSWITCH_CONF;
const std::string kFactory = VELM_NSSWITCH_CONF_DEFAULT;

// A switch file whose account lines carry the given sources, among lines
// that must never change.
std::string conf(const std::string &passwd, const std::string &shadow, const std::string &group) {
    // The commented-out passwd line and passwd_compat both resemble the passwd line, so a match
    // that ignored the line start or the colon would change them and fail the comparison. The
    // sources follow the colon directly, so callers supply the blank: " files" gives "passwd:
    // files".
    return "# passwd: ldap\n"
           "passwd:" + passwd + "\n"
           "passwd_compat: files winbind\n"
           "shadow:" + shadow + "\n"
           "group:" + group + "\n"
           "hosts: files dns\n";
}

struct LineCase {
    const char *line;  // sources on the passwd line
    const char *source;
    // 1 adds the source and 0 removes it; 2 leaves the line alone and the call still returns 0.
    int flag;
    const char *expected;
};

// GoogleTest picks this overload to describe a failing case; without it the struct would be
// printed as raw bytes.
void PrintTo(const LineCase &c, std::ostream *os) { *os << c.line << " / " << c.source << " / " << c.flag; }

class NssSetLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(NssSetLine, EditsOnlyTheDatabaseLine) {
    const LineCase &c = GetParam();
    write_file(kConf, conf(c.line, " files", " files"));
    ASSERT_EQ(0, VELMLdapNssSet("passwd", c.source, c.flag));
    EXPECT_EQ(conf(c.expected, " files", " files"), read_file(kConf));
}

// An added source goes to the end, so " files" with ldap becomes " files ldap". Adding one already
// present and removing one that is absent both succeed and leave the file as it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, NssSetLine,
    ::testing::Values(LineCase{" files", "ldap", 1, " files ldap"},
                      LineCase{" files winbind", "winbind", 1, " files winbind"},  // already there
                      LineCase{" files winbind", "winbind", 0, " files"},
                      LineCase{" files ldap winbind", "ldap", 0, " files winbind"},
                      LineCase{"winbind files", "winbind", 0, " files"},  // no blank before it
                      LineCase{" files", "ldap", 0, " files"},            // absent
                      LineCase{" files", "ldap", 2, " files"}));          // unknown flag

// The sandbox seeds a switch file; these start without one.
class NssSetMissing : public ::testing::Test {
protected:
    void SetUp() override { velm::test::remove_path(kConf); }
};

TEST_F(NssSetMissing, CopiesTheFactoryFile) {
    write_file(kFactory, conf(" files", " files", " files"));
    ASSERT_EQ(0, VELMLdapNssSet("group", "winbind", 1));
    EXPECT_EQ(conf(" files", " files", " files winbind"), read_file(kConf));
    // The edit belongs in the copy; the factory file must keep its text so that it can serve as a
    // source again.
    EXPECT_EQ(conf(" files", " files", " files"), read_file(kFactory));
    EXPECT_TRUE(syslog_contains("File /etc/nsswitch.conf is not found, trying to copy from /etc.defaults/nsswitch.conf"));
}

TEST_F(NssSetMissing, FailsWithoutFactoryFile) {
    EXPECT_EQ(-1, VELMLdapNssSet("passwd", "ldap", 1));
    EXPECT_EQ(VELMERR_NOT_EXIST, VLIBCErrGet());
    EXPECT_TRUE(syslog_contains("File /etc.defaults/nsswitch.conf is not found"));
    // A failed call must not leave a new switch file behind.
    EXPECT_FALSE(exists(kConf));
}

TEST(NssSet, FailsWithoutDatabaseLine) {
    // The only line starting with passwd here is passwd_compat, which must not be taken for the
    // passwd database.
    const std::string text = "passwd_compat: files\nhosts: files\n";
    write_file(kConf, text);
    EXPECT_EQ(-1, VELMLdapNssSet("passwd", "ldap", 1));
    EXPECT_EQ(VELMERR_FORMAT, VLIBCErrGet());
    EXPECT_EQ(text, read_file(kConf));
}

TEST(NssSet, RefusesMissingArguments) {
    EXPECT_EQ(-1, VELMLdapNssSet(nullptr, "ldap", 1));
    EXPECT_TRUE(syslog_contains("Invaild Argument (((void *)0) != szDatabase)"));
    // Cleared so that the check below cannot pass on a code left by the first call.
    VLIBCErrSetCode(0);
    EXPECT_EQ(-1, VELMLdapNssSet("passwd", nullptr, 1));
    EXPECT_EQ(VELMERR_BAD_PARAMETERS, VLIBCErrGet());
    EXPECT_TRUE(syslog_contains("Invaild Argument (NULL != szService)"));
}

TEST(NssSet, RefusesALineBreakInTheSource) {
    const std::string text = conf(" files", " files", " files");
    write_file(kConf, text);
    // Written as given, this source would end the passwd line after ldap and begin a new line with
    // "root:".
    EXPECT_EQ(-1, VELMLdapNssSet("passwd", "ldap\nroot:", 1));
    EXPECT_EQ(text, read_file(kConf));
}

struct SwitchCase {
    int (*op)(int);
    int flag;
    const char *before;  // the same on all three lines
    const char *after;
};

void PrintTo(const SwitchCase &c, std::ostream *os) { *os << c.flag << ": " << c.before; }

class NssSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(NssSwitch, KeepsTheSwitchedSourceFirst) {
    const SwitchCase &c = GetParam();
    write_file(kConf, conf(c.before, c.before, c.before));
    ASSERT_EQ(0, c.op(c.flag));
    EXPECT_EQ(conf(c.after, c.after, c.after), read_file(kConf));
}

// Switching on puts the switched source right after files and the other one behind it, whatever
// the order before: " files ldap winbind" becomes " files winbind ldap" for the first function.
// Its switch-off takes out both sources, not just winbind.
INSTANTIATE_TEST_SUITE_P(
    Cases, NssSwitch,
    ::testing::Values(SwitchCase{VELMWinNssSwitchSet, 1, " files", " files winbind ldap"},
                      SwitchCase{VELMWinNssSwitchSet, 1, " files ldap winbind", " files winbind ldap"},
                      SwitchCase{VELMWinNssSwitchSet, 0, " files ldap winbind", " files"},
                      SwitchCase{VELMLdapNssSwitchSet, 1, " files winbind", " files ldap winbind"},
                      SwitchCase{VELMLdapNssSwitchSet, 0, " files ldap", " files"}));

// There is no shadow line, so the run breaks off part way: ldap has already left the passwd line,
// winbind has not been added and the group line is untouched. A caller that gets -1 therefore
// cannot assume the old content is still there.
TEST(NssSwitch, StopsAtTheFirstFailureWithoutUndo) {
    write_file(kConf, "passwd: files ldap\ngroup: files ldap\n");
    EXPECT_EQ(-1, VELMWinNssSwitchSet(1));
    EXPECT_EQ(VELMERR_FORMAT, VLIBCErrGet());
    EXPECT_EQ("passwd: files\ngroup: files ldap\n", read_file(kConf));
}

}  // namespace
