#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/owners.h"
#include "domain_test_util.h"
#include "processes.h"
#include "velm/accounts/domain_ug.h"
#include "velm/core/error.h"
#include "velm/core/strlist.h"

using namespace velm::test;
using namespace velm::test::domain;

namespace {

// An ADS member of CORP that trusts OTHER (answers) and DEAD (does not).
void ads_member() {
    settings(true);
    global("\tsecurity=ads\n\tworkgroup=CORP\n\trealm=CORP.EXAMPLE\n\tpassword server=10.0.0.1:389,*\n");
    write_file("/usr/velm/etc/smbinfo.conf", "[global]\n    enable nt4 enum=no\n");
}

FakeProgram wbinfo() {
    return install_fake(VELM_WIN_WBINFO, R"(
case "$*" in
"-e --verbose") printf '[CORP]\nFQDN=CORP.EXAMPLE\n[OTHER]\nFQDN=OTHER.EXAMPLE\n[DEAD]\nFQDN=DEAD.EXAMPLE\nOTHER.EXAMPLE=OTHER\n' ;;
"-e") printf 'CORP\nOTHER\nDEAD\n../ESCAPE\n\n' ;;
*) exit 1 ;;
esac)");
}

// The listing tool: the join account lists CORP's users from 10.0.0.1, the
// machine account lists OTHER's (which has none); DEAD answers nothing.
FakeProgram net() {
    return install_fake(VELM_WIN_NET, std::string(R"(
case "$*" in
getauthuser) printf 'CORP\\admin%%)") + kPassword + R"(\n' ;;
"ads user -S 10.0.0.1 -U CORP\\admin") [ "$PASSWD" = ')" + kPassword + R"(' ] || exit 2
    printf "alice\r\nbob's\r\nx" ;;
"ads user -S OTHER.EXAMPLE -P") exit 0 ;;
"ads auth -P"|"ads auth -S OTHER.EXAMPLE -P") exit 0 ;;
"lookup DC DEAD.EXAMPLE") exit 0 ;;
*) exit 1 ;;
esac)");
}

TEST(DomainUsers, RefreshListsEveryDomainIntoFilesAndTables) {
    ads_member();
    FakeProgram w = wbinfo(), n = net();
    speed_up_sleeps();
    velm::SzListOwner domains(VLIBCSzListAlloc(256));
    ASSERT_EQ(VELMWinGetAllTrustDomain(domains.addr()), 0);
    EXPECT_EQ(read_file(VELM_WIN_DOMAIN_LIST), "CORP\nOTHER\n") << "DEAD failed its tests, ../ESCAPE is no name";
    EXPECT_TRUE(syslog_contains("domain [DEAD] LDAP service fail"));

    ASSERT_EQ(VELMWinGetDomainUGList(VELM_WIN_UG_USER, domains.addr()), 0);
    EXPECT_EQ(read_file(VELM_WIN_USER_LIST ".CORP"), "alice\r\nbob's\r\nx");
    EXPECT_EQ(read_file(VELM_WIN_USER_LIST ".OTHER"), "") << "an empty listing leaves an empty list";
    EXPECT_FALSE(exists(VELM_WIN_USER_PID));
    // Each name is its line without the line end and the character before
    // it; a last line of one character is an empty name.
    EXPECT_EQ(table(VELM_WIN_USER_DB, "CORP"), (std::vector<std::string>{"alice", "bob's", ""}));
    EXPECT_EQ(table(VELM_WIN_USER_DB, "OTHER"), std::vector<std::string>{});
    struct stat st {};
    ASSERT_EQ(stat(VELM_WIN_USER_DB, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "the name look-ups read it";
    const std::string db = VELM_WIN_USER_DB;
    for (const std::string &name : dir_entries(db.substr(0, db.rfind('/')))) {
        EXPECT_FALSE(name.starts_with(db.substr(db.rfind('/') + 1) + ".")) << "scratch left: " << name;
    }
    EXPECT_FALSE(syslog_contains("with domain admin account."));
    int tries = 0;
    for (const auto &call : n.calls()) tries += call.size() == 6 && call[2] == "user" && call[3] == "-S" && call[4] == "OTHER.EXAMPLE";
    EXPECT_EQ(tries, 5) << "an empty list is asked for five times";
    expect_no_password_in_argv({n, w});
}

// A listing that does not fit the disk is no list, even from a tool that
// does not check its writes: the complete list of the last refresh stays,
// never replaced by a cut one, and no scratch is left.
TEST(DomainUsers, AListingCutByAFullDiskKeepsTheCompleteList) {
    ads_member();
    wbinfo();
    std::string names;
    for (int i = 0; i < 2000; ++i) names += "user" + std::to_string(i) + "\r\n";
    install_fake(VELM_WIN_NET, std::string(R"(
case "$*" in
"ads user -S 10.0.0.1 -P") awk 'BEGIN { for (i = 0; i < 2000; i++) printf "user%d\r\n", i }'; exit 0 ;;
*) exit 1 ;;
esac)"));
    mount_small_fs(VELM_WIN_PRIVATE_DIR, 512 * 1024);
    write_file(VELM_WIN_DOMAIN_LIST, "CORP\n");
    write_file(VELM_WIN_USER_LIST ".CORP", "alice\r\nbob\r\n");
    const std::string filler = fill_leaving(VELM_WIN_PRIVATE_DIR, 4096);
    velm::SzListOwner domains(VLIBCSzListAlloc(256));
    ASSERT_EQ(VLIBCSzListPush(domains.addr(), "CORP"), 0);
    (void)VELMWinGetDomainUGList(VELM_WIN_UG_USER, domains.addr());
    EXPECT_EQ(read_file(VELM_WIN_USER_LIST ".CORP"), "alice\r\nbob\r\n");
    for (const std::string &name : dir_entries(VELM_WIN_PRIVATE_DIR))
        EXPECT_FALSE(name.starts_with("domain_user.tmp") || name.starts_with("domain_user.CORP.")) << name;

    remove_path(filler);  // room again: the whole list replaces the old one
    ASSERT_EQ(VELMWinGetDomainUGList(VELM_WIN_UG_USER, domains.addr()), 0);
    EXPECT_EQ(read_file(VELM_WIN_USER_LIST ".CORP"), names);
}

TEST(DomainUsers, ListingFallsBackFromJoinAccountToMachineAccount) {
    ads_member();
    wbinfo();
    write_file(VELM_WIN_DOMAIN_LIST, "CORP\n");
    FakeProgram n = install_fake(VELM_WIN_NET, std::string(R"(
case "$*" in
getauthuser) printf 'CORP\\admin%%)") + kPassword + R"(\n' ;;
"ads group -S 10.0.0.1 -P") printf 'staff \n' ;;
*) exit 1 ;;
esac)");
    velm::SzListOwner domains(VLIBCSzListAlloc(256));
    ASSERT_EQ(VLIBCSzListPush(domains.addr(), "corp"), 0);
    ASSERT_EQ(VELMWinGetDomainUGList(VELM_WIN_UG_GROUP, domains.addr()), 0);
    EXPECT_EQ(table(VELM_WIN_GROUP_DB, "CORP"), std::vector<std::string>{"staff"});
    EXPECT_TRUE(syslog_contains("Failed to get ads group from DC ip 10.0.0.1 with domain admin account."));
    const auto envs = n.environments();
    const auto calls = n.calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[1], (std::vector<std::string>{VELM_WIN_NET, "ads", "group", "-S", "10.0.0.1", "-U", "CORP\\admin"}));
    EXPECT_EQ(envs[1].at(VELM_WIN_PASSWORD_ENV), kPassword);
    EXPECT_EQ(envs[2].count(VELM_WIN_PASSWORD_ENV), 0u) << "the machine account gets no password";
    expect_no_password_in_argv({n});
}

TEST(DomainUsers, SecondRefreshRequestReturnsAtOnce) {
    ads_member();
    write_file(VELM_WIN_DOMAIN_LIST, "CORP\n");
    write_file(VELM_WIN_USER_LIST ".CORP", "old \n");
    FakeProgram n = net();
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t running = fork();
    if (running == 0) {
        char c;
        close(gate[1]);
        (void)!read(gate[0], &c, 1);
        _exit(0);
    }
    write_file(VELM_WIN_USER_PID, std::to_string(running) + "\n");
    EXPECT_EQ(VELMWinGetDomainUG(VELM_WIN_UG_USER, nullptr), 0);
    EXPECT_EQ(read_file(VELM_WIN_USER_LIST ".CORP"), "old \n") << "the running refresh keeps its lists";
    velm::SzListOwner domains(VLIBCSzListAlloc(256));
    ASSERT_EQ(VLIBCSzListPush(domains.addr(), "CORP"), 0);
    EXPECT_EQ(VELMWinGetDomainUGList(VELM_WIN_UG_USER, domains.addr()), -1);
    EXPECT_TRUE(syslog_contains("Other process are updating the domain user/group."));
    EXPECT_TRUE(n.calls().empty());

    // Another name of some other root file that names a live process (a
    // daemon's pid file linked into /tmp) is not a refresh's pid file: a
    // join would end that process group.
    velm::test::remove_path(VELM_WIN_USER_PID);
    write_file("/run/other.pid", std::to_string(running) + "\n");
    ASSERT_EQ(link("/run/other.pid", VELM_WIN_USER_PID), 0);
    EXPECT_EQ(VELMWinGetDomainUGList(VELM_WIN_UG_USER, domains.addr()), 0);
    close(gate[1]);
    waitpid(running, nullptr, 0);

    // A pid file whose process is gone, or that names this process or pid 1,
    // blocks nothing.
    for (std::string stale : {std::to_string(running), std::to_string(getpid()), std::string("1")}) {
        write_file(VELM_WIN_USER_PID, stale + "\n");
        EXPECT_EQ(VELMWinGetDomainUGList(VELM_WIN_UG_USER, domains.addr()), 0) << stale;
    }
}

// Any user may make the refresh's pid file in "/tmp" first. Nothing put
// there (a FIFO, a link to a root file, a folder, a file of theirs) makes
// the refresh wait or refuse: it runs within an alarm's time, for users and
// groups alike, its pid file goes at the end and the linked file is kept.
TEST(DomainUsers, NothingPlantedAtThePidFileHoldsTheRefresh) {
    ads_member();
    write_file(VELM_WIN_DOMAIN_LIST, "CORP\n");
    FakeProgram w = wbinfo(), n = net();
    write_file("/etc/target", "keep\n");
    const struct {
        const char *name;
        void (*plant)(const char *);
    } kinds[] = {
        {"FIFO", [](const char *p) { ASSERT_EQ(mkfifo(p, 0666), 0); }},
        {"link to a root file", [](const char *p) { ASSERT_EQ(symlink("/etc/target", p), 0); }},
        {"folder", [](const char *p) { make_dir(p, 0777); }},
        {"a user's file", [](const char *p) { write_file(p, "1\n", 0644, 1000, 1000); }},
    };
    for (const int kind : {VELM_WIN_UG_USER, VELM_WIN_UG_GROUP}) {
        const char *pid_file = kind == VELM_WIN_UG_USER ? VELM_WIN_USER_PID : VELM_WIN_GROUP_PID;
        for (const auto &k : kinds) {
            SCOPED_TRACE(std::string(pid_file) + ", " + k.name);
            velm::test::remove_path(pid_file);
            k.plant(pid_file);
            const auto status = in_processes(1, [kind](int) {
                alarm(10);
                velm::SzListOwner domains(VLIBCSzListAlloc(256));
                if (VLIBCSzListPush(domains.addr(), "CORP") < 0) return 2;
                return VELMWinGetDomainUGList(kind, domains.addr()) == 0 ? 0 : 1;
            });
            EXPECT_EQ(status[0], 0);
            EXPECT_FALSE(exists(pid_file));
            EXPECT_EQ(read_file("/etc/target"), "keep\n");
        }
    }
}

TEST(DomainUsers, EveryRefreshNeedsTrustedDomainSupport) {
    settings(false);
    global("\tsecurity=ads\n\tworkgroup=CORP\n\trealm=CORP.EXAMPLE\n");
    velm::SzListOwner domains(VLIBCSzListAlloc(256));
    ASSERT_EQ(VLIBCSzListPush(domains.addr(), "CORP"), 0);
    const std::vector<std::pair<const char *, int>> results = {
        {"refresh", VELMWinGetDomainUG(VELM_WIN_UG_USER, nullptr)},
        {"list", VELMWinGetDomainUGList(VELM_WIN_UG_GROUP, domains.addr())},
        {"trust list", VELMWinTrustDomainListUpdate()},
    };
    for (const auto &[what, rc] : results) EXPECT_EQ(rc, -1) << what;
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NOT_SUPPORTED);
    // Without trusted domains the joined domain alone is queried.
    velm::SzListOwner all(VLIBCSzListAlloc(256));
    ASSERT_EQ(VELMWinGetAllTrustDomain(all.addr()), 0);
    EXPECT_STREQ(VLIBCSzListGet(all.get(), 0), "CORP");
    EXPECT_EQ(VLIBCSzListGet(all.get(), 1), nullptr);
}

TEST(DomainUsers, TrustedDomainFactsAndMainDomain) {
    ads_member();
    wbinfo();
    net();
    ASSERT_EQ(VELMWinTrustDomainListUpdate(), 0);
    char buf[64];
    EXPECT_EQ(VELMWinTrustDomainFQDNGet("other", buf, sizeof buf), 13);
    EXPECT_STREQ(buf, "OTHER.EXAMPLE");
    EXPECT_EQ(VELMWinTrustDomainByFQDN("other.example", buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "OTHER");
    EXPECT_EQ(VELMWinTrustDomainFQDNGet("", buf, sizeof buf), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    EXPECT_EQ(VELMWinIsMainDomain("corp"), 1);
    EXPECT_EQ(VELMWinIsMainDomain("OTHER"), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_DOMAIN_NOT_TRUSTED);
}

}  // namespace

namespace {

TEST(DomainUsers, JoinAccountAsNetKeepsIt) {
    struct Case {
        const char *line;
        int rc;
        const char *domain, *account, *password;
    } cases[] = {
        {"CORP\\admin%p%w d", 0, "CORP", "admin", "p%w d"},
        {"CORP\\admin%", 0, "CORP", "admin", ""},
        {"admin%pw", -1, "", "", ""},                               // no domain part
        {"CORP\\a-very-long-account-name%pw", -1, "CORP", "", ""},  // the account does not fit
    };
    for (const Case &c : cases) {
        install_fake(VELM_WIN_NET, std::string("[ \"$1\" = getauthuser ] && printf '%s\\n' '") + c.line + "'");
        char domain[16] = "", account[8] = "", password[16] = "";
        EXPECT_EQ(VELMWinGetWbinfoAuthUser(domain, sizeof domain, account, sizeof account, password, sizeof password),
                  c.rc)
            << c.line;
        EXPECT_STREQ(domain, c.domain) << c.line;
        EXPECT_STREQ(account, c.account) << c.line;
        EXPECT_STREQ(password, c.password) << c.line;
    }
    EXPECT_TRUE(syslog_contains("get auth user, user buffer size not enough"));
    EXPECT_EQ(VELMWinGetWbinfoAuthUser(nullptr, 1, nullptr, 1, nullptr, 1), -1);
    EXPECT_TRUE(syslog_contains("get auth user parameter fail"));
}

}  // namespace
