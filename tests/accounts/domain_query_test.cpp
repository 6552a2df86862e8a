/*
 * Drives the domain queries through the two files they depend on: the [global] section of the
 * file-sharing configuration, which decides membership, and the samba service's run key, which
 * decides whether it counts as enabled. The tests rewrite these files between calls and expect the
 * next answer to follow. The last test combines both inputs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sandbox.h"
#include "share_test_util.h"
#include "velm/accounts/domain.h"
#include "velm/accounts/share.h"
#include "velm/core/error.h"
#include "velm/services/service.h"

using velm::test::write_file;

namespace {

void samba(const char *runkey) {
    write_file("/usr/velm/etc/velmservice.d/samba.cfg",
               std::string(R"({"auto_start":")") + runkey + R"(","init_job_map":{"upstart":["smbd"]}})");
}

TEST(DomainQuery, WorkgroupRealmAndMembership) {
    struct Case {
        // The expected text is the workgroup for user and domain security, but the realm for ads:
        // CORP.EXAMPLE, not CORP.
        const char *global, *text;
        int joined;
    } cases[] = {
        {"\tsecurity = user\n\tworkgroup = WG\n", "WG", 0},
        {"\tsecurity = domain\n\tworkgroup = NT4\n", "NT4", 1},
        {"\tsecurity = ads\n\tworkgroup = CORP\n\trealm = CORP.EXAMPLE\n", "CORP.EXAMPLE", 1},
    };
    samba("pause");
    for (const Case &c : cases) {
        write_file(VELM_SHARE_SMB_CONF, std::string("[global]\n") + c.global);
        char text[32];
        // Starting at -1, which is no valid answer, exposes a successful call that leaves an
        // output unset.
        int joined = -1, enabled = -1;
        ASSERT_EQ(WINIQuery1(text, sizeof text, &joined, &enabled), 0) << c.global;
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(joined, c.joined);
        EXPECT_EQ(enabled, 1);
    }
    // With ads security the workgroup does not stand in for a missing realm; the query fails.
    write_file(VELM_SHARE_SMB_CONF, "[global]\n\tsecurity = ads\n\tworkgroup = CORP\n");
    char text[32];
    int joined = 0;
    EXPECT_EQ(WINIQuery1(text, sizeof text, &joined, nullptr), -1);
    EXPECT_TRUE(velm::test::syslog_contains("key [realm] not found or error!!"));
}

TEST(DomainQuery, ServiceEnabledByItsRunKey) {
    for (const auto &[runkey, enabled] : {std::pair{"yes", 1}, {"pause", 1}, {"no", 0}}) {
        samba(runkey);
        EXPECT_EQ(VLIBServiceIsEnabled("samba"), enabled) << runkey;
    }
    EXPECT_EQ(VLIBServiceIsEnabled("absent"), 0);
    EXPECT_EQ(VLIBServiceIsEnabled(nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(DomainQuery, DomainNamesStayInUserListsOnlyWhenJoinedAndServing) {
    velm::test::shares::write_accounts();
    write_file(VELM_SHARE_SMB_CONF, "[global]\n\tsecurity = domain\n\tworkgroup = NT4\n");
    samba("yes");
    // The third entry differs from the first only in case, so it is dropped as a duplicate.
    char *list = VLIBShareGetValidUGList("NT4\\joe,admin,nt4\\JOE");
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list, "NT4\\joe,Admin");
    std::free(list);
    // Membership is unchanged here, so the run key alone removes NT4\joe.
    samba("no");
    list = VLIBShareGetValidUGList("NT4\\joe,admin");
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list, "Admin");
    std::free(list);
}

}  // namespace
