#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <syslog.h>

#include "demo_report.h"

using velm::sim::demo::RowOutcome;

namespace {

const RowOutcome &row_named(const std::vector<RowOutcome> &rows, const std::string &name) {
    for (const RowOutcome &row : rows)
        if (row.name == name) return row;
    throw std::runtime_error("no row " + name);
}

}  // namespace

// A step that returns success but logs a failure is not counted among the
// successes: the summary shows its lines apart. A step whose lines tell of
// no failure stays a plain success; one the runner saw fail is failed.
TEST(DemoReport, StepsThatLoggedAFailureAreToldApart) {
    const std::vector<velm::sim::LogRecord> syslog = {
        {LOG_ERR, "libconfigupdate.c:58 Original info before upgrade, qrvversion: 2170, smallfixnumber: 0, event: all"},
        {LOG_ERR, "libconfigupdate.c:38 update config for version: 2170"},
        {LOG_INFO, "updater_lib.c:20 certificate kept"},
        {LOG_ERR, "libconfigupdate.c:38 update config for version: 2173"},
        {LOG_ERR, "updater_lib.c:31 cannot open /etc/bkp.conf"},
        {LOG_ERR, "libconfigupdate.c:40 failed to exec 2173"},
        {LOG_ERR, "libconfigupdate.c:38 update config for version: 2177"},
        {LOG_ERR, "updater_lib.c:99 Fail to UpdateApacheAltPortConf"},
        {LOG_ERR, "libconfigupdate.c:38 update config for version: 2178"},
    };
    const std::vector<RowOutcome> rows = velm::sim::demo::migration_outcomes(2170, syslog);
    EXPECT_EQ(row_named(rows, "UpdateServerCaCert").state, RowOutcome::Succeeded);
    EXPECT_TRUE(row_named(rows, "UpdateServerCaCert").reason.empty());
    EXPECT_EQ(row_named(rows, "UpdateBkpFoldersConf").state, RowOutcome::Failed);
    const RowOutcome &alt = row_named(rows, "UpdateApacheAltPortConf");
    EXPECT_EQ(alt.state, RowOutcome::LoggedFailure);
    EXPECT_THAT(alt.reason, testing::ElementsAre("updater_lib.c:99 Fail to UpdateApacheAltPortConf"));
    EXPECT_EQ(row_named(rows, "UpdateEventPassToCrypted").state, RowOutcome::Succeeded);
}
