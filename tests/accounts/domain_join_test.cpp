/*
 * Runs domain joins and leaves against fake Samba and Kerberos programs, then compares the
 * configuration files, recorded state, service calls and program arguments with exact
 * expectations. The fixture writes a workgroup setup, replaces service control with recorders and
 * installs the fakes; a test then alters one condition, builds a request and passes it to
 * VELMWinJoin1. Failure tests check that files return to their earlier content and, where services
 * were already paused, that they run again. The last two tests need no fixture and cover the state
 * file and the small address and workgroup files directly.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "accounts/domain/service_seam.h"
#include "domain_test_util.h"
#include "velm/accounts/domain_ug.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/core/lock.h"
#include "velm/services/ftp.h"

using namespace velm::test;
using namespace velm::test::domain;

namespace {

// Service control as the join drives it, one line per call.
std::vector<std::string> g_services;

// The comma operator records the call and then yields 0, so pausing succeeds in these tests.
int record_pause(const char *s, const char *r) { return g_services.push_back(std::string("pause ") + s + " " + r), 0; }
// The service whose first resume fails ("" none).
std::string g_failing_resume;
// The call is recorded before it may fail, so a failed attempt shows up in g_services too.
// Clearing the name makes the failure happen once, which lets the resume during the put-back
// succeed.
int record_resume(const char *s, const char *r) {
    g_services.push_back(std::string("resume ") + s + " " + r);
    if (g_failing_resume != s) return 0;
    g_failing_resume.clear();
    return -1;
}
int record_start(const char *s) { return g_services.push_back(std::string("start ") + s), 0; }
int record_stop(const char *s) { return g_services.push_back(std::string("stop ") + s), 0; }

// The [music] section and the netbios name are not part of a join, so they show whether a rewrite
// of [global] leaves the rest alone.
const std::string kGlobal = "[global]\n\tworkgroup=WG\n\tsecurity=user\n\tnetbios name=NAS\n[music]\n\tpath=/volume1/music\n";

class DomainJoin : public ::testing::Test {
protected:
    void SetUp() override {
        settings(false);
        write_file(VELM_SHARE_SMB_CONF, kGlobal);
        write_file(VELM_WIN_WORKGROUP_FILE, "Workgroup: OLD\n");
        write_file("/etc/nsswitch.conf", "passwd: files\ngroup: files\nshadow: files\n");
        velm::domain::set_service_ops({record_pause, record_resume, record_start, record_stop});
        g_services.clear();
        g_failing_resume.clear();
        speed_up_sleeps();
        // Tests index this list: 0 is the net tool, 2 is kinit and 4 is wbinfo, so the order must
        // stay. The net fake matches whole argument lists and exits 1 for others, so a changed
        // argument fails the join. It copies the temporary smb.ads aside because the join removes
        // it. The nmblookup fake lists INet~Services before CORP, so taking the first group would
        // give the wrong name. The kinit fake exits 0 even for its failed login, leaving the
        // printed message as the sign of failure.
        fakes = {
            install_fake(VELM_WIN_NET, R"SH(
case "$*" in
"ads info -w 10.0.0.1") printf 'LDAP server: 10.0.0.1\nRealm: CORP.EXAMPLE\n' ;;
"lookup ldap CORP.EXAMPLE") printf '10.0.0.1\n10.0.0.2\n' ;;
"ads join -s /usr/velm/etc/smb.ads -S 10.0.0.1 -U admin") cp /usr/velm/etc/smb.ads /tmp/smb.ads.seen
    [ -n "$DC_NAME" ] && printf 'ads:dc_name=%s\nads:mtime=%s\n' "$DC_NAME" "$(date +%s)" > /usr/velm/etc/private/domain_info
    [ "$PASSWD" = 's3cret pass' ] ;;
"setauthuser -U CORP\\admin") [ "$PASSWD" = 's3cret pass' ] ;;
*) exit 1 ;;
esac)SH"),
            install_fake(VELM_WIN_NMBLOOKUP, R"SH(
[ "$2" = 10.0.0.1 ] && printf '\tINet~Services  #1c$ - #GROUP$ B <ACTIVE>\n\tCORP           #1c$ - #GROUP$ B <ACTIVE>\n')SH"),
            // The first login fails; the second (without KDC lines) succeeds.
            install_fake(VELM_WIN_KINIT, R"SH(
cat > /tmp/kinit.stdin; n=$(ls /tmp/krb5.seen.* 2>/dev/null | wc -l); cp /etc/krb5.conf /tmp/krb5.seen.$n
[ "$n" = 0 ] && echo 'kinit: Cannot contact any KDC for realm'; exit 0)SH"),
            install_fake(VELM_WIN_SYNCDCTIME),
            install_fake(VELM_WIN_WBINFO, "[ \"$1\" = -D ] && echo 'SID               : S-1-5-21-7'"),
            install_fake(VELM_WIN_DCTEST),
        };
    }
    // Inspects the fakes in the list after each test, so a program installed later must be added
    // to it to be covered.
    void TearDown() override { expect_no_password_in_argv(fakes); }

    // Value initialisation leaves the optional fields, such as szDCs and szNetBIOS, empty. The
    // string pointers are borrowed, so the arguments must outlive the returned record. The default
    // account carries both a domain prefix and a realm suffix; the fakes expect the bare "admin"
    // from it.
    static WIN_JOIN_INFO request(int join, const char *name, const char *account = "CORP\\admin@corp.example") {
        WIN_JOIN_INFO info{};
        info.blJoin = join;
        info.szName = const_cast<char *>(name);
        info.szAccount = const_cast<char *>(account);
        info.szPassword = const_cast<char *>(kPassword);
        return info;
    }
    std::vector<FakeProgram> fakes;
};

TEST_F(DomainJoin, AdsJoinRewritesGlobalWithServicesPausedAndPasswordOffArgv) {
    // Written beforehand so that its absence after the join proves it was removed.
    write_file(VELM_WIN_NO_DC_MARKER, "");
    WIN_JOIN_INFO info = request(1, "corp");
    std::snprintf(info.szDCs, sizeof info.szDCs, "10.0.0.1:389,*");
    ASSERT_EQ(VELMWinJoin1(&info), 0);
    EXPECT_FALSE(exists(VELM_WIN_NO_DC_MARKER)) << "the domain controller answered";
    // The lower-case "corp" of the request is stored as CORP, and the realm comes from the net
    // tool's "ads info" reply.
    EXPECT_EQ(read_file(VELM_SHARE_SMB_CONF),
              "[global]\n\tworkgroup=CORP\n\tpassword server=10.0.0.1:389,*\n\trealm=CORP.EXAMPLE\n\tsecurity=ads\n"
              "\tnetbios name=NAS\n[music]\n\tpath=/volume1/music\n");
    EXPECT_EQ(read_file("/tmp/smb.ads.seen"),
              "[global]\nsecurity=ads\nworkgroup=CORP\nrealm=CORP.EXAMPLE\npassword server=10.0.0.1:389,*\n");
    EXPECT_FALSE(exists(VELM_WIN_SMB_ADS));
    // The password reaches kinit through standard input, ended by a line feed, and so stays out of
    // the process list.
    EXPECT_EQ(read_file("/tmp/kinit.stdin"), std::string(kPassword) + "\n");
    EXPECT_EQ(fakes[2].calls().at(0), (std::vector<std::string>{VELM_WIN_KINIT, "admin@CORP.EXAMPLE"}));
    // The failed login is tried once more without KDC lines.
    EXPECT_EQ(read_file("/tmp/krb5.seen.0"),
              "[libdefaults]\n\tdefault_realm = CORP.EXAMPLE\n\tdns_lookup_realm = true\n\tdns_lookup_kdc = false\n\n"
              "[realms]\n\tCORP.EXAMPLE = {\n\t\tkdc = 10.0.0.1\n\t}\n");
    // Without a kdc line the library must find the server through DNS, which is why dns_lookup_kdc
    // changes from false to true here.
    EXPECT_EQ(read_file("/tmp/krb5.seen.1"),
              "[libdefaults]\n\tdefault_realm = CORP.EXAMPLE\n\tdns_lookup_realm = true\n\tdns_lookup_kdc = true\n\n"
              "[realms]\n\tCORP.EXAMPLE = {\n\t}\n");
    // winbindd is started before the three services resume, so the membership is served by the
    // time samba runs again.
    EXPECT_EQ(g_services, (std::vector<std::string>{"pause samba VELMWinJoin1", "pause nmbd VELMWinJoin1",
                                                    "pause winbindd VELMWinJoin1", "start winbindd",
                                                    "resume samba VELMWinJoin1", "resume nmbd VELMWinJoin1",
                                                    "resume winbindd VELMWinJoin1"}));
    EXPECT_EQ(read_file("/etc/velminfo.conf"), "domainjoined=\"yes\"\n");
    EXPECT_NE(read_file("/etc/nsswitch.conf").find("winbind"), std::string::npos);
    // With no error along the way, the winstate pair names the join itself and its success.
    EXPECT_EQ(read_file(VELM_WIN_STATE_FILE), "VELMWinJoin1=success\nwinstate_func=VELMWinJoin1\nwinstate_error=success\n");
    // These are the two addresses printed by the fake's "lookup ldap" reply.
    EXPECT_EQ(read_file(VELM_WIN_KDC_IP_FILE), "10.0.0.1\n10.0.0.2\n");
}

TEST_F(DomainJoin, HostNameEqualToDomainNameFallsBackToRpcAndRestores) {
    const std::string before = "[global]\n\tworkgroup=WG\n\tsecurity=user\n\tnetbios name=CORP\n";
    write_file(VELM_SHARE_SMB_CONF, before);
    write_file(VELM_WIN_PRIVATE_DIR "/domain_user.CORP", "kept\r\n");
    WIN_JOIN_INFO info = request(1, "CORP.EXAMPLE");
    // The host name "corp" and the domain's first label CORP differ in case alone, and that is
    // enough for both kinds of join to refuse.
    std::snprintf(info.szNetBIOS, sizeof info.szNetBIOS, "corp");
    EXPECT_EQ(VELMWinJoin1(&info), -1);
    // Both attempts record the same message under their own keys, while winstate_func keeps the
    // first one, WINIAdsJoin. The outer key stays at "start" because the join never reached
    // success.
    EXPECT_EQ(read_file(VELM_WIN_STATE_FILE),
              "VELMWinJoin1=start\nwinstate_func=WINIAdsJoin\nwinstate_error=Invalid workgroup name.\n"
              "WINIAdsJoin=Invalid workgroup name.\nWININt4Join=Invalid workgroup name.\n");
    EXPECT_TRUE(syslog_contains("Use rpc join"));
    EXPECT_EQ(read_file(VELM_SHARE_SMB_CONF), before);
    EXPECT_EQ(read_file(VELM_WIN_WORKGROUP_FILE), "Workgroup: OLD\n");
    EXPECT_EQ(read_file(VELM_WIN_PRIVATE_DIR "/domain_user.CORP"), "kept\r\n") << "a failed join keeps the lists";
    // The name clash is found before any service is paused, so there is nothing to resume.
    EXPECT_TRUE(g_services.empty());
}

TEST_F(DomainJoin, UnreachableDcPortFailsTheJoinAndRestoresTheFiles) {
    setenv("DC_NAME", "127.0.0.1", 1);
    // The join asks the domain controller for the NetBIOS name and writes
    // the workgroup file: put back when there was one, removed when not.
    for (const bool had_workgroup : {true, false}) {
        SCOPED_TRACE(had_workgroup ? "workgroup file saved" : "no workgroup file before");
        if (!had_workgroup) remove_path(VELM_WIN_WORKGROUP_FILE);
        WIN_JOIN_INFO info = request(1, "corp.example");
        std::snprintf(info.szDCs, sizeof info.szDCs, "10.0.0.1");
        EXPECT_EQ(VELMWinJoin1(&info), -1);
        EXPECT_EQ(read_file(VELM_SHARE_SMB_CONF), kGlobal);
        if (had_workgroup) {
            EXPECT_EQ(read_file(VELM_WIN_WORKGROUP_FILE), "Workgroup: OLD\n");
        } else {
            EXPECT_FALSE(exists(VELM_WIN_WORKGROUP_FILE));
        }
        // The saved copy must be gone after the put-back, or it would remain beside the live
        // settings.
        EXPECT_FALSE(exists(VELM_SHARE_SMB_CONF ".bak"));
    }
    EXPECT_TRUE(syslog_contains("ads join: get domain netbios name=CORP"));
    EXPECT_TRUE(syslog_contains("445/tcp for DC [127.0.0.1] is unreachable."));
    char error[128] = "";
    // A positive result means that the key was found with a value; the text itself is compared
    // next.
    EXPECT_GT(VLIBCFileGetKeyValue(VELM_WIN_STATE_FILE, "winstate_error", error, sizeof error, 0), 0);
    EXPECT_STREQ(error, "445/tcp is unreachable for DC. Please check the network and firewall settings.");
}

// Settings kept as root's own link: the failed join puts the saved settings
// back into the file the link names, and the link stays a link.
TEST_F(DomainJoin, AFailedJoinPutsSettingsKeptAsRootsLinkBackThroughTheLink) {
    setenv("DC_NAME", "127.0.0.1", 1);
    const std::string kept = "/usr/velm/conf/smb.conf";
    make_dir("/usr/velm/conf");
    write_file(kept, kGlobal);
    remove_path(VELM_SHARE_SMB_CONF);
    ASSERT_EQ(symlink(kept.c_str(), VELM_SHARE_SMB_CONF), 0);
    WIN_JOIN_INFO info = request(1, "corp.example");
    std::snprintf(info.szDCs, sizeof info.szDCs, "10.0.0.1");
    EXPECT_EQ(VELMWinJoin1(&info), -1);
    struct stat st {};
    // lstat examines the link itself; stat would follow it and report a regular file.
    ASSERT_EQ(lstat(VELM_SHARE_SMB_CONF, &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ(read_file(kept), kGlobal);
    // A saved copy could lie beside the link or beside the file it names, so both folders are
    // searched.
    for (const char *dir : {"/usr/velm/etc", "/usr/velm/conf"}) {
        for (const std::string &name : dir_entries(dir)) EXPECT_FALSE(name.ends_with(".bak")) << name;
    }
}

// The copies a join or leave saves first may not fit: a copy that fails is
// removed with those made before it, nothing is paused or changed, and the
// put-back never puts a cut or empty copy over a file.
TEST_F(DomainJoin, AFailedBackupCopyChangesNothing) {
    struct Case {
        const char *name;
        int join;
        size_t free_pages;  // the three files take one page each
        bool fail_sync;     // the copy of the workgroup file cannot be synced
    };
    // Each copy takes a page, so 0, 1 and 2 free pages stop the first, second and third copy in
    // turn. Eight pages hold all three copies, which leaves the failed sync as the cause in the
    // last case.
    const Case cases[] = {
        {"leave, no room for the first copy", 0, 0, false},
        {"leave, no room for the second copy", 0, 1, false},
        {"join, no room for the third copy", 1, 2, false},
        {"join, the second copy cannot be synced", 1, 8, true},
    };
    const std::string member = "S-1-5-21-7-512\n";
    // A file system of its own with 64 KiB, or 16 pages of 4096 bytes, makes running out of room
    // repeatable.
    mount_small_fs("/usr/velm/etc", 64 * 1024);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clear_faults();
        // The filler of the previous round must go first; otherwise the files below could not be
        // written again.
        remove_path("/usr/velm/etc/.filler");
        write_file(VELM_SHARE_SMB_CONF, kGlobal);
        write_file(VELM_WIN_WORKGROUP_FILE, "Workgroup: OLD\n");
        write_file(VELM_WIN_PRIVATE_DIR "/domain_group_member", member);
        // Filling comes after the three files are written, so the pages left over are there for
        // the copies alone.
        const std::string filler = fill_leaving("/usr/velm/etc", c.free_pages * 4096);
        if (c.fail_sync) inject_fault("fsync", VELM_WIN_WORKGROUP_FILE, 1, EIO);
        g_services.clear();
        // The leave asks for WG2, which differs from the WG in the file, so a change that slipped
        // through would show.
        WIN_JOIN_INFO info = request(c.join, c.join ? "corp" : "WG2");
        EXPECT_EQ(VELMWinJoin1(&info), -1);
        EXPECT_EQ(read_file(VELM_SHARE_SMB_CONF), kGlobal);
        EXPECT_EQ(read_file(VELM_WIN_WORKGROUP_FILE), "Workgroup: OLD\n");
        EXPECT_EQ(read_file(VELM_WIN_PRIVATE_DIR "/domain_group_member"), member);
        for (const char *dir : {"/usr/velm/etc", VELM_WIN_PRIVATE_DIR})
            for (const std::string &name : dir_entries(dir)) EXPECT_FALSE(name.ends_with(".bak")) << name;
        EXPECT_TRUE(g_services.empty());
        EXPECT_TRUE(fakes[0].calls().empty()) << "no domain tool runs";
    }
}

TEST_F(DomainJoin, LeaveRefusesBadWorkgroupNamesBeforePausingAnything) {
    for (const char *name : {"A/B", "WG;X", "a,b", "x\ny"}) {
        WIN_JOIN_INFO info = request(0, name, "");
        EXPECT_EQ(VELMWinJoin1(&info), -1) << name;
        char error[64] = "";
        VLIBCFileGetKeyValue(VELM_WIN_STATE_FILE, "VELMWinJoin1", error, sizeof error, 0);
        // The name with a line feed is recorded as "Error System.", while those with a slash,
        // semicolon or comma get the workgroup message. The buffer starts empty, so a missing key
        // fails the comparison as well.
        EXPECT_STREQ(error, std::string(name).find('\n') == std::string::npos ? "Invalid workgroup name." : "Error System.")
            << name;
    }
    EXPECT_TRUE(g_services.empty());
    EXPECT_EQ(read_file(VELM_SHARE_SMB_CONF), kGlobal);
}

TEST_F(DomainJoin, ValuesThatWouldReadAsOptionsAreRefusedBeforeAnythingRuns) {
    char dcs[] = "-S10.0.0.9", fqdn[] = "--debuglevel=10", netbios[] = "-d10";
    // Each round spoils one field and leaves the others valid, so a refusal can be traced to that
    // field. In round 1, for example, the account is "-Uadmin" while the domain is a plain "CORP".
    for (int field = 0; field < 5; ++field) {
        WIN_JOIN_INFO info = request(1, field == 0 ? "-CORP" : "CORP", field == 1 ? "-Uadmin" : "CORP\\admin");
        if (field == 2) std::strcpy(info.szDCs, dcs);
        if (field == 3) std::strcpy(info.szFQDN, fqdn);
        if (field == 4) std::strcpy(info.szNetBIOS, netbios);
        EXPECT_EQ(VELMWinJoin1(&info), -1) << field;
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS) << field;
    }
    for (const FakeProgram &fake : fakes) EXPECT_TRUE(fake.calls().empty());
    EXPECT_TRUE(g_services.empty());
    EXPECT_EQ(read_file(VELM_SHARE_SMB_CONF), kGlobal);
}

TEST_F(DomainJoin, ValuesEndingInALineContinuationAreRefusedBeforeAnythingRuns) {
    // Samba joins a line whose last non-blank character is '\\' with the
    // next one: the key after "password server" or "realm" would be lost.
    // Blanks after the '\\' do not count, a form feed or vertical tab neither.
    for (int field = 0; field < 6; ++field) {
        // Rounds 0, 1 and 3 end directly in the backslash; rounds 2, 4 and 5 put a space, a form
        // feed, or a tab and vertical tab after it. A check of the very last character alone would
        // miss those three.
        WIN_JOIN_INFO info = request(1, field == 0 ? "corp\\" : "corp");
        if (field == 1) std::strcpy(info.szDCs, "10.0.0.1,10.0.0.2\\");
        if (field == 2) std::strcpy(info.szFQDN, "CORP.EXAMPLE\\ ");
        if (field == 3) std::strcpy(info.szNetBIOS, "CORP\\");
        if (field == 4) std::strcpy(info.szDCs, "10.0.0.1\\\f");
        if (field == 5) std::strcpy(info.szFQDN, "CORP.EXAMPLE\\\t\v");
        EXPECT_EQ(VELMWinJoin1(&info), -1) << field;
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS) << field;
    }
    for (const FakeProgram &fake : fakes) EXPECT_TRUE(fake.calls().empty()) << fake.path;
    EXPECT_TRUE(g_services.empty());
    EXPECT_EQ(read_file(VELM_SHARE_SMB_CONF), kGlobal);
}

TEST_F(DomainJoin, AFailureAfterTheSwitchPutsTheSwitchAndTheSettingBack) {
    const std::string workgroup_conf = kGlobal;
    const std::string ads_conf =
        "[global]\n\tworkgroup=CORP\n\tsecurity=ads\n\trealm=CORP.EXAMPLE\n\tnetbios name=NAS\n";
    const std::string files_only = "passwd: files\ngroup: files\nshadow: files\n";
    // The extra "ldap" after winbind means the saved line has to come back whole; adding winbind
    // at the end of the line would give another order.
    const std::string with_winbind = "passwd: files winbind\ngroup: files winbind ldap\nshadow: files winbind\n";
    struct Case {
        // Each case fails after the work has begun, either because one resume fails or because the
        // settings cannot be locked. Joins start from the workgroup files and leaves from the
        // domain files, and both must end where they started.
        const char *what;
        bool join;
        const char *failing_resume;
        bool smb_locked;
    } cases[] = {
        {"join, samba does not resume", true, "samba", false},
        {"join, nmbd does not resume", true, "nmbd", false},
        {"join, winbindd does not resume", true, "winbindd", false},
        {"leave, [global] locked by another process", false, "", true},
        {"leave, samba does not resume", false, "samba", false},
        {"leave, winbindd does not resume", false, "winbindd", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string conf = c.join ? workgroup_conf : ads_conf;
        const std::string nss = c.join ? files_only : with_winbind;
        // The enableduserhome line must survive along with domainjoined, so the comparison covers
        // the whole file and not just the membership key.
        const std::string setting = c.join ? "" : "domainjoined=\"yes\"\nenableduserhome=\"yes\"\n";
        write_file(VELM_SHARE_SMB_CONF, conf);
        write_file("/etc/nsswitch.conf", nss);
        write_file("/etc/velminfo.conf", setting);
        // A leave drops the domain users from the FTP chroot list: only
        // once the leave stands.
        const std::string chroot = "alice\nCORP\\bob\n";
        write_file(VELM_FTP_CHROOT_CONF, chroot);
        g_services.clear();
        g_failing_resume = c.failing_resume;
        // The ready pipe tells the test that the lock is held, and the release pipe keeps the
        // child waiting until the test closes its end.
        int ready[2], release[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(release), 0);
        pid_t holder = -1;
        if (c.smb_locked) {
            // A separate process holds the lock, so the leave meets a lock that is not its own.
            holder = fork();
            if (holder == 0) {
                // The child drops its copy of the write end; with that copy open, its read below
                // would never see end of file and it would not exit.
                close(release[1]);
                char ok = VLIBCFileLock(VLIBC_LOCK_SMB | VLIBC_LOCK_MODE_EXCLUSIVE, 5) == 0 ? 'y' : 'n';
                (void)!write(ready[1], &ok, 1);
                (void)!read(release[0], &ok, 1);
                _exit(0);
            }
            char ok = 0;
            ASSERT_EQ(read(ready[0], &ok, 1), 1);
            ASSERT_EQ(ok, 'y');
        }
        WIN_JOIN_INFO info = c.join ? request(1, "corp") : request(0, "WORKGROUP", "");
        if (c.join) std::snprintf(info.szDCs, sizeof info.szDCs, "10.0.0.1");
        EXPECT_EQ(VELMWinJoin1(&info), -1);
        // Closing release[1] ends the child's read, so this must come before waitpid, which would
        // otherwise wait forever.
        for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
        if (holder > 0) waitpid(holder, nullptr, 0);

        EXPECT_EQ(read_file(VELM_SHARE_SMB_CONF), conf);
        EXPECT_EQ(read_file("/etc/nsswitch.conf"), nss);
        EXPECT_EQ(read_file("/etc/velminfo.conf"), setting);
        EXPECT_EQ(read_file(VELM_FTP_CHROOT_CONF), chroot);
        // Every service paused for the change runs again, and winbindd
        // follows the membership that stands.
        for (const char *service : {"samba", "nmbd", "winbindd"}) {
            // The search text matches pause and resume lines alike, so the last match shows how
            // the service was left. A failed resume followed by a working one passes, while a
            // pause with no resume after it does not.
            std::string last;
            for (const std::string &line : g_services)
                if (line.find(std::string(" ") + service + " VELMWinJoin1") != std::string::npos) last = line;
            EXPECT_EQ(last, std::string("resume ") + service + " VELMWinJoin1");
        }
        std::string winbindd;
        for (const std::string &line : g_services)
            if (line == "start winbindd" || line == "stop winbindd") winbindd = line;
        // A failed join leaves the machine outside the domain, so winbindd must end stopped; a
        // failed leave keeps the membership, so it must end started. The locked case is not
        // checked for this.
        if (!c.smb_locked) {
            EXPECT_EQ(winbindd, c.join ? "stop winbindd" : "start winbindd");
        }
    }
}

TEST_F(DomainJoin, AJoinEndsTheRunningListRefreshesOfTheOldDomain) {
    // A refresh holding its pid file would make the new domain's refresh
    // return at once with the old domain's lists.
    std::vector<pid_t> refreshes;
    for (const char *pid_file : {VELM_WIN_USER_PID, VELM_WIN_GROUP_PID}) {
        pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            for (;;) pause();
        }
        ASSERT_GT(pid, 0);
        // Set from the parent as well, because either process may run first; the group then exists
        // before the pid file names it.
        setpgid(pid, pid);
        refreshes.push_back(pid);
        write_file(pid_file, std::to_string(pid) + "\n");
    }
    WIN_JOIN_INFO info = request(1, "corp");
    std::snprintf(info.szDCs, sizeof info.szDCs, "10.0.0.1");
    EXPECT_EQ(VELMWinJoin1(&info), 0);
    for (pid_t pid : refreshes) {
        int status = 0;
        pid_t done = 0;
        // The refreshes are children of the test, so they must be reaped here to be seen as ended.
        // The loop polls at most 300 times, asking for 10 ms between polls, so a refresh that
        // ignores the join cannot hang the test.
        for (int i = 0; i < 300 && (done = waitpid(pid, &status, WNOHANG)) == 0; ++i) usleep(10000);
        if (done != pid) {
            // A survivor is killed and reaped before the failure is reported, so it does not
            // outlive the test.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the refresh " << pid << " still ran after the join";
            continue;
        }
        // The children install no handler, so a SIGTERM from the join ends them and shows up as
        // their termination signal.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    }
    EXPECT_FALSE(exists(VELM_WIN_USER_PID));
    EXPECT_FALSE(exists(VELM_WIN_GROUP_PID));
}

TEST_F(DomainJoin, LeaveWithoutServiceControlChangesOnlyTheConfiguration) {
    write_file(VELM_SHARE_SMB_CONF,
               "[global]\n\tworkgroup=CORP\n\tsecurity=ads\n\trealm=CORP.EXAMPLE\n\tpassword server=10.0.0.1\n"
               "\tclient NTLMv2 auth=no\n\t#note=x\n");
    write_file("/etc/nsswitch.conf", "passwd: files winbind\ngroup: files winbind\nshadow: files winbind\n");
    WIN_JOIN_INFO info = request(0, "WorkGroup", "");
    info.szPassword = const_cast<char *>("");
    // This flag suppresses the pause and resume calls, yet stopping winbindd still happens, as the
    // expected list below shows.
    info.blNoServiceControl = 1;
    ASSERT_EQ(VELMWinJoin1(&info), 0);
    // Leaving drops the password server and the NTLMv2 line, resets the realm to "*" and stores
    // the workgroup in upper case; the comment line in [global] does not survive the rewrite.
    EXPECT_EQ(read_file(VELM_SHARE_SMB_CONF), "[global]\n\tworkgroup=WORKGROUP\n\trealm=*\n\tsecurity=user\n");
    EXPECT_EQ(read_file("/etc/nsswitch.conf"), "passwd: files\ngroup: files\nshadow: files\n");
    EXPECT_EQ(g_services, std::vector<std::string>{"stop winbindd"}) << "winbindd follows the membership";
    EXPECT_EQ(read_file("/etc/velminfo.conf"), "domainjoined=\"no\"\n");
}

TEST_F(DomainJoin, RpcJoinAndTheDirectoryEventsOfAChangeOfDomain) {
    write_file(VELM_SHARE_SMB_CONF, "[global]\n\tworkgroup=CORP\n\tsecurity=ads\n\trealm=CORP.EXAMPLE\n\tnetbios name=NAS\n");
    // The old domain's SID differs from the new one's.
    fakes[4] = install_fake(VELM_WIN_WBINFO, "[ \"$1\" = -D ] && echo \"SID : S-1-5-21-$2\"");
    // This net fake has no reply for "ads info", so no realm is found and the join takes the RPC
    // path. It matches just the first two words, which leaves the rest of the command line free,
    // and copies its fourth argument, the temporary settings file.
    FakeProgram net = install_fake(VELM_WIN_NET, R"SH(
case "$1 $2" in
"lookup dc") echo 10.9.9.9 ;;
"rpc join") cp "$4" /tmp/smb.ads.seen; [ "$PASSWD" = 's3cret pass' ] ;;
"setauthuser -U") exit 0 ;;
*) exit 1 ;;
esac)SH");
    fakes.push_back(net);
    // A hook program is first asked for its version and has to answer; the real run follows as a
    // second call.
    const std::string events = "case \"$1\" in --sdk-mod-ver) echo 1.0;; esac";
    FakeProgram join = install_fake("/usr/libexec/dirsvs_join/watch", events);
    FakeProgram leave = install_fake("/usr/libexec/dirsvs_leave/watch", events);
    WIN_JOIN_INFO info = request(1, "nt4", "admin");
    ASSERT_EQ(VELMWinJoin1(&info), 0);
    EXPECT_TRUE(syslog_contains("ads get FQDN name fail"));
    // An RPC join has no realm, so it is written as "*", and security becomes "domain" instead of
    // "ads".
    EXPECT_EQ(read_file(VELM_SHARE_SMB_CONF),
              "[global]\n\tworkgroup=NT4\n\trealm=*\n\tclient NTLMv2 auth=no\n\tsecurity=domain\n\tnetbios name=NAS\n");
    EXPECT_EQ(read_file("/tmp/smb.ads.seen"), "[global]\nsecurity=domain\nworkgroup=NT4\nrealm=*\nclient NTLMv2 auth=no\n");
    EXPECT_EQ(read_file(VELM_WIN_PDC_IP_FILE), "10.9.9.9\n");
    const auto left = leave.environments();
    ASSERT_EQ(left.size(), 2u) << "the version query and the run after the change";
    EXPECT_EQ(leave.calls()[1].at(1), "--post");
    // The leave event carries the old domain under its realm name, whereas the join event below
    // names the new one as NT4.
    EXPECT_EQ(left[1].at("DOMAIN"), "CORP.EXAMPLE");
    EXPECT_EQ(left[1].at("TYPE"), "domain");
    EXPECT_EQ(left[1].at("RESULT"), "0");
    const auto joined = join.environments();
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined[1].at("DOMAIN"), "NT4");
    EXPECT_EQ(join.calls()[1].at(1), "--post");
}

TEST(DomainState, FirstErrorStaysRecorded) {
    velm::test::make_dir("/var/log");
    // "start" is not an error, so the winstate pair is first fixed by WINIAdsJoin. The later
    // failure of WININt4Join gets its own line, and the closing success updates the VELMWinJoin1
    // line without touching the pair.
    const std::vector<std::pair<const char *, const char *>> steps = {
        {"VELMWinJoin1", "start"}, {"WINIAdsJoin", "Invalid workgroup name."}, {"WININt4Join", "join domain fail"},
        {"VELMWinJoin1", "success"}};
    for (const auto &[step, value] : steps) ASSERT_EQ(VELMWinState1Set(step, value), 0);
    EXPECT_EQ(read_file(VELM_WIN_STATE_FILE),
              "VELMWinJoin1=success\nwinstate_func=WINIAdsJoin\nwinstate_error=Invalid workgroup name.\n"
              "WINIAdsJoin=Invalid workgroup name.\nWININt4Join=join domain fail\n");
}

TEST(DomainFacts, WorkgroupFileAndAddressFiles) {
    // Blanks before the name are skipped and the name ends at the next blank, so "  NT4 extra"
    // gives NT4. A file with another key fails and leaves the buffer empty.
    struct Case {
        const char *file;
        int rc;
        const char *name;
    } cases[] = {
        {"Workgroup: CORP\n", 0, "CORP"},
        {"Workgroup: CORP", 0, "CORP"},  // no line end: the name stays whole
        {"Workgroup:   NT4 extra\n", 0, "NT4"},
        {"Domain: CORP\n", -1, ""},
    };
    for (const Case &c : cases) {
        write_file(VELM_WIN_WORKGROUP_FILE, c.file);
        char name[32] = "";
        EXPECT_EQ(WINIReadADSWorkgroup(name, sizeof name), c.rc) << c.file;
        EXPECT_STREQ(name, c.name) << c.file;
    }
    write_file(VELM_WIN_PDC_IP_FILE, "10.1.2.3:389\n");
    char pdc[16];
    EXPECT_EQ(VELMWinPdcIpGet(pdc), 1);
    EXPECT_STREQ(pdc, "10.1.2.3");
    write_file(VELM_WIN_PDC_IP_FILE, "dc1.corp.example.com\n");
    // A host name is refused with an error of its own, since callers expect a numeric address.
    EXPECT_EQ(VELMWinPdcIpGet(pdc), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_DOMAIN_DC_ADDRESS);
}

}  // namespace
