#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "accounts/domain/service_seam.h"
#include "domain_test_util.h"
#include "velm/core/error.h"
#include "velm/core/file.h"

using namespace velm::test;
using namespace velm::test::domain;

namespace {

// Service control as the join drives it, one line per call.
std::vector<std::string> g_services;

int record_pause(const char *s, const char *r) { return g_services.push_back(std::string("pause ") + s + " " + r), 0; }
int record_resume(const char *s, const char *r) { return g_services.push_back(std::string("resume ") + s + " " + r), 0; }
int record_start(const char *s) { return g_services.push_back(std::string("start ") + s), 0; }
int record_stop(const char *s) { return g_services.push_back(std::string("stop ") + s), 0; }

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
        speed_up_sleeps();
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
    void TearDown() override { expect_no_password_in_argv(fakes); }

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
    WIN_JOIN_INFO info = request(1, "corp");
    std::snprintf(info.szDCs, sizeof info.szDCs, "10.0.0.1:389,*");
    ASSERT_EQ(VELMWinJoin1(&info), 0);
    EXPECT_EQ(read_file(VELM_SHARE_SMB_CONF),
              "[global]\n\tworkgroup=CORP\n\tpassword server=10.0.0.1:389,*\n\trealm=CORP.EXAMPLE\n\tsecurity=ads\n"
              "\tnetbios name=NAS\n[music]\n\tpath=/volume1/music\n");
    EXPECT_EQ(read_file("/tmp/smb.ads.seen"),
              "[global]\nsecurity=ads\nworkgroup=CORP\nrealm=CORP.EXAMPLE\npassword server=10.0.0.1:389,*\n");
    EXPECT_FALSE(exists(VELM_WIN_SMB_ADS));
    EXPECT_EQ(read_file("/tmp/kinit.stdin"), std::string(kPassword) + "\n");
    EXPECT_EQ(fakes[2].calls().at(0), (std::vector<std::string>{VELM_WIN_KINIT, "admin@CORP.EXAMPLE"}));
    // The failed login is tried once more without KDC lines.
    EXPECT_EQ(read_file("/tmp/krb5.seen.0"),
              "[libdefaults]\n\tdefault_realm = CORP.EXAMPLE\n\tdns_lookup_realm = true\n\tdns_lookup_kdc = false\n\n"
              "[realms]\n\tCORP.EXAMPLE = {\n\t\tkdc = 10.0.0.1\n\t}\n");
    EXPECT_EQ(read_file("/tmp/krb5.seen.1"),
              "[libdefaults]\n\tdefault_realm = CORP.EXAMPLE\n\tdns_lookup_realm = true\n\tdns_lookup_kdc = true\n\n"
              "[realms]\n\tCORP.EXAMPLE = {\n\t}\n");
    EXPECT_EQ(g_services, (std::vector<std::string>{"pause samba VELMWinJoin1", "pause nmbd VELMWinJoin1",
                                                    "pause winbindd VELMWinJoin1", "start winbindd",
                                                    "resume samba VELMWinJoin1", "resume nmbd VELMWinJoin1",
                                                    "resume winbindd VELMWinJoin1"}));
    EXPECT_EQ(read_file("/etc/velminfo.conf"), "domainjoined=\"yes\"\n");
    EXPECT_NE(read_file("/etc/nsswitch.conf").find("winbind"), std::string::npos);
    EXPECT_EQ(read_file(VELM_WIN_STATE_FILE), "VELMWinJoin1=success\nwinstate_func=VELMWinJoin1\nwinstate_error=success\n");
    EXPECT_EQ(read_file(VELM_WIN_KDC_IP_FILE), "10.0.0.1\n10.0.0.2\n");
}

TEST_F(DomainJoin, HostNameEqualToDomainNameFallsBackToRpcAndRestores) {
    const std::string before = "[global]\n\tworkgroup=WG\n\tsecurity=user\n\tnetbios name=CORP\n";
    write_file(VELM_SHARE_SMB_CONF, before);
    write_file(VELM_WIN_PRIVATE_DIR "/domain_user.CORP", "kept\r\n");
    WIN_JOIN_INFO info = request(1, "CORP.EXAMPLE");
    std::snprintf(info.szNetBIOS, sizeof info.szNetBIOS, "corp");
    EXPECT_EQ(VELMWinJoin1(&info), -1);
    EXPECT_EQ(read_file(VELM_WIN_STATE_FILE),
              "VELMWinJoin1=start\nwinstate_func=WINIAdsJoin\nwinstate_error=Invalid workgroup name.\n"
              "WINIAdsJoin=Invalid workgroup name.\nWININt4Join=Invalid workgroup name.\n");
    EXPECT_TRUE(syslog_contains("Use rpc join"));
    EXPECT_EQ(read_file(VELM_SHARE_SMB_CONF), before);
    EXPECT_EQ(read_file(VELM_WIN_WORKGROUP_FILE), "Workgroup: OLD\n");
    EXPECT_EQ(read_file(VELM_WIN_PRIVATE_DIR "/domain_user.CORP"), "kept\r\n") << "a failed join keeps the lists";
    EXPECT_TRUE(g_services.empty());
}

TEST_F(DomainJoin, UnreachableDcPortFailsTheJoinAndRestoresTheFiles) {
    setenv("DC_NAME", "127.0.0.1", 1);
    WIN_JOIN_INFO info = request(1, "corp");
    std::snprintf(info.szDCs, sizeof info.szDCs, "10.0.0.1");
    EXPECT_EQ(VELMWinJoin1(&info), -1);
    EXPECT_EQ(read_file(VELM_SHARE_SMB_CONF), kGlobal);
    EXPECT_EQ(read_file(VELM_WIN_WORKGROUP_FILE), "Workgroup: OLD\n");
    EXPECT_FALSE(exists(VELM_SHARE_SMB_CONF ".bak"));
    EXPECT_TRUE(syslog_contains("445/tcp for DC [127.0.0.1] is unreachable."));
    char error[128] = "";
    EXPECT_GT(VLIBCFileGetKeyValue(VELM_WIN_STATE_FILE, "winstate_error", error, sizeof error, 0), 0);
    EXPECT_STREQ(error, "445/tcp is unreachable for DC. Please check the network and firewall settings.");
}

TEST_F(DomainJoin, LeaveRefusesBadWorkgroupNamesBeforePausingAnything) {
    for (const char *name : {"A/B", "WG;X", "a,b", "x\ny"}) {
        WIN_JOIN_INFO info = request(0, name, "");
        EXPECT_EQ(VELMWinJoin1(&info), -1) << name;
        char error[64] = "";
        VLIBCFileGetKeyValue(VELM_WIN_STATE_FILE, "VELMWinJoin1", error, sizeof error, 0);
        EXPECT_STREQ(error, std::string(name).find('\n') == std::string::npos ? "Invalid workgroup name." : "Error System.")
            << name;
    }
    EXPECT_TRUE(g_services.empty());
    EXPECT_EQ(read_file(VELM_SHARE_SMB_CONF), kGlobal);
}

TEST_F(DomainJoin, LeaveWithoutServiceControlChangesOnlyTheConfiguration) {
    write_file(VELM_SHARE_SMB_CONF,
               "[global]\n\tworkgroup=CORP\n\tsecurity=ads\n\trealm=CORP.EXAMPLE\n\tpassword server=10.0.0.1\n"
               "\tclient NTLMv2 auth=no\n\t#note=x\n");
    write_file("/etc/nsswitch.conf", "passwd: files winbind\ngroup: files winbind\nshadow: files winbind\n");
    WIN_JOIN_INFO info = request(0, "WorkGroup", "");
    info.szPassword = const_cast<char *>("");
    info.blNoServiceControl = 1;
    ASSERT_EQ(VELMWinJoin1(&info), 0);
    EXPECT_EQ(read_file(VELM_SHARE_SMB_CONF), "[global]\n\tworkgroup=WORKGROUP\n\trealm=*\n\tsecurity=user\n");
    EXPECT_EQ(read_file("/etc/nsswitch.conf"), "passwd: files\ngroup: files\nshadow: files\n");
    EXPECT_EQ(g_services, std::vector<std::string>{"stop winbindd"}) << "winbindd follows the membership";
    EXPECT_EQ(read_file("/etc/velminfo.conf"), "domainjoined=\"no\"\n");
}

TEST_F(DomainJoin, RpcJoinAndTheDirectoryEventsOfAChangeOfDomain) {
    write_file(VELM_SHARE_SMB_CONF, "[global]\n\tworkgroup=CORP\n\tsecurity=ads\n\trealm=CORP.EXAMPLE\n\tnetbios name=NAS\n");
    // The old domain's SID differs from the new one's.
    fakes[4] = install_fake(VELM_WIN_WBINFO, "[ \"$1\" = -D ] && echo \"SID : S-1-5-21-$2\"");
    FakeProgram net = install_fake(VELM_WIN_NET, R"SH(
case "$1 $2" in
"lookup dc") echo 10.9.9.9 ;;
"rpc join") cp "$4" /tmp/smb.ads.seen; [ "$PASSWD" = 's3cret pass' ] ;;
"setauthuser -U") exit 0 ;;
*) exit 1 ;;
esac)SH");
    fakes.push_back(net);
    const std::string events = "case \"$1\" in --sdk-mod-ver) echo 1.0;; esac";
    FakeProgram join = install_fake("/usr/libexec/dirsvs_join/watch", events);
    FakeProgram leave = install_fake("/usr/libexec/dirsvs_leave/watch", events);
    WIN_JOIN_INFO info = request(1, "nt4", "admin");
    ASSERT_EQ(VELMWinJoin1(&info), 0);
    EXPECT_TRUE(syslog_contains("ads get FQDN name fail"));
    EXPECT_EQ(read_file(VELM_SHARE_SMB_CONF),
              "[global]\n\tworkgroup=NT4\n\trealm=*\n\tclient NTLMv2 auth=no\n\tsecurity=domain\n\tnetbios name=NAS\n");
    EXPECT_EQ(read_file("/tmp/smb.ads.seen"), "[global]\nsecurity=domain\nworkgroup=NT4\nrealm=*\nclient NTLMv2 auth=no\n");
    EXPECT_EQ(read_file(VELM_WIN_PDC_IP_FILE), "10.9.9.9\n");
    const auto left = leave.environments();
    ASSERT_EQ(left.size(), 2u) << "the version query and the run after the change";
    EXPECT_EQ(leave.calls()[1].at(1), "--post");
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
    const std::vector<std::pair<const char *, const char *>> steps = {
        {"VELMWinJoin1", "start"}, {"WINIAdsJoin", "Invalid workgroup name."}, {"WININt4Join", "join domain fail"},
        {"VELMWinJoin1", "success"}};
    for (const auto &[step, value] : steps) ASSERT_EQ(VELMWinState1Set(step, value), 0);
    EXPECT_EQ(read_file(VELM_WIN_STATE_FILE),
              "VELMWinJoin1=success\nwinstate_func=WINIAdsJoin\nwinstate_error=Invalid workgroup name.\n"
              "WINIAdsJoin=Invalid workgroup name.\nWININt4Join=join domain fail\n");
}

TEST(DomainFacts, WorkgroupFileAndAddressFiles) {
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
    EXPECT_EQ(VELMWinPdcIpGet(pdc), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_DOMAIN_DC_ADDRESS);
}

}  // namespace
