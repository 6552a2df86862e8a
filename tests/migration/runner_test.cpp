/*
 * Runs the update and boot-event step tables through the real runner, with the steps swapped for
 * recorders, so selection, order and failure handling are seen without changing any configuration.
 * A recorder appends its row index to a shared list, which the tests turn back into step names.
 * The list and the set of rows told to fail are global, so the fixture clears them before each of
 * its tests. The last tests cover the reader that takes the original build, small fix and event
 * from a version file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sandbox.h"
#include "velm/migration.h"

namespace {

// Every row of a copy of a table runs a recording step that knows its row.
std::vector<size_t> g_ran;
// Row indexes, not build numbers, whose recorder returns -1.
std::set<size_t> g_failing;

// A step is a plain function pointer without arguments and cannot carry its row number, so each
// row gets its own instantiation.
template <size_t I>
int record_step() {
    g_ran.push_back(I);
    return g_failing.count(I) ? -1 : 0;
}

template <size_t... I>
constexpr auto make_recorders(std::index_sequence<I...>) {
    return std::array<int (*)(), sizeof...(I)>{&record_step<I>...};
}
// Bounds the tables at 64 rows; a longer one makes the at() in recording() throw, and this number
// must then grow.
constexpr auto kRecorders = make_recorders(std::make_index_sequence<64>{});

// The end row has neither step nor name. A row with a name but no step still counts, so a step
// that is not built does not cut the table short.
size_t row_count(const CONFIG_UPDATE_STEP *table) {
    size_t n = 0;
    while (table[n].step || table[n].name) ++n;
    return n;
}

// The table with recording steps in place of the real ones, and its end row.
std::vector<CONFIG_UPDATE_STEP> recording(const CONFIG_UPDATE_STEP *table) {
    // The extra 1 copies the end row, and the loop below stops before it, so its null step stays
    // and the runner can find the end.
    std::vector<CONFIG_UPDATE_STEP> rows(table, table + row_count(table) + 1);
    for (size_t i = 0; i + 1 < rows.size(); ++i) rows[i].step = kRecorders.at(i);
    return rows;
}

// The rows must be the same table that was last run, as the recorded indexes mean nothing for
// another one.
std::vector<std::string> ran_names(const std::vector<CONFIG_UPDATE_STEP> &rows) {
    std::vector<std::string> names;
    for (size_t i : g_ran) names.push_back(rows[i].name);
    return names;
}

bool contains(const std::vector<std::string> &names, const std::string &name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_ran.clear();
        g_failing.clear();
    }
};

// Pins sizes and positions, because other tests here address rows by index. Index 57 is the end
// row, one past the last of the 57 steps.
TEST_F(RunnerTest, TablesHoldTheirRowsAndEndRow) {
    EXPECT_EQ(row_count(gConfigUpdateSteps), 57u);
    EXPECT_EQ(row_count(gConfigMigrateSteps), 8u);
    EXPECT_STREQ(gConfigUpdateSteps[17].name, "UpdateNtpConf");
    EXPECT_EQ(gConfigUpdateSteps[17].build, 3199u);
    EXPECT_EQ(gConfigUpdateSteps[18].build, 3134u);  // kept out of build order
    EXPECT_STREQ(gConfigUpdateSteps[56].name, "UpdatePgsqlDump");
    EXPECT_EQ(gConfigUpdateSteps[57].event, CONFIG_UPDATE_EVENT_ALL);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(gConfigMigrateSteps[i].build, 0u) << i;
}

struct SelectionCase {
    uint32_t build;
    int event;
    std::vector<std::string> expected;
};

// A versioned row runs when its build is not below the original one: UpdatePgsqlDump runs from
// 4416 but not from 4417. Unversioned rows ignore the build but still obey the event, so nothing
// runs for the network event at 4417.
TEST_F(RunnerTest, SelectsVersionedRowsByBuildAndEvent) {
    const std::vector<std::string> unversioned = {"UpdateUnlinkManUtil", "UpdateUnlinkOldPHPConf", "UpdateCrondConf",
                                                  "UpdateTimeZone"};
    std::vector<std::string> with_pgsql = unversioned;
    with_pgsql.push_back("UpdatePgsqlDump");
    const SelectionCase cases[] = {
        {4416, CONFIG_UPDATE_EVENT_ALL, with_pgsql},
        {4417, CONFIG_UPDATE_EVENT_ALL, unversioned},
        {4417, CONFIG_UPDATE_EVENT_BEFORE_SERVICE_START, unversioned},
        {4417, CONFIG_UPDATE_EVENT_BEFORE_NETWORK_START, {}},
        {1, CONFIG_UPDATE_EVENT_BEFORE_VORQD_START, {}},
    };
    auto rows = recording(gConfigUpdateSteps);
    for (const SelectionCase &c : cases) {
        // The fixture clears the list once per test, not per case.
        g_ran.clear();
        EXPECT_EQ(VELMConfigUpdateStepsRun(c.build, c.event, rows.data()), 0);
        EXPECT_EQ(ran_names(rows), c.expected) << c.build << " event " << c.event;
    }
}

// From build 3174, UpdateNtpConf (3199) is selected. Of the names that must be absent,
// UpdateHostnameFile and UpdateIptablesDos are held back by their event and return under the all
// event; the other four are too old.
TEST_F(RunnerTest, EventNarrowsVersionedRowsAndAllWidensThem) {
    auto rows = recording(gConfigUpdateSteps);
    ASSERT_EQ(VELMConfigUpdateStepsRun(3174, CONFIG_UPDATE_EVENT_BEFORE_SERVICE_START, rows.data()), 0);
    auto service = ran_names(rows);
    for (const char *name : {"UpdatePoweroffSched", "UpdateTftpFirewall", "UpdateNtpConf", "UpdateTimeZone"})
        EXPECT_TRUE(contains(service, name)) << name;
    for (const char *name : {"UpdateSmartTaskToSched", "UpdateGuestNetConf", "UpdateNsswitchConf",
                             "UpdateHostnameFile", "UpdateIptablesDos", "UpdateDDNSHeartbeat"})
        EXPECT_FALSE(contains(service, name)) << name;

    g_ran.clear();
    ASSERT_EQ(VELMConfigUpdateStepsRun(3174, CONFIG_UPDATE_EVENT_ALL, rows.data()), 0);
    auto all = ran_names(rows);
    EXPECT_TRUE(contains(all, "UpdateHostnameFile"));
    EXPECT_TRUE(contains(all, "UpdateIptablesDos"));
    // Exactly two more rows shows that widening the event does not also bring back rows below the
    // build.
    EXPECT_EQ(all.size(), service.size() + 2);
}

TEST_F(RunnerTest, RowsRunInTableOrderNotBuildOrder) {
    auto rows = recording(gConfigUpdateSteps);
    ASSERT_EQ(VELMConfigUpdateStepsRun(3100, CONFIG_UPDATE_EVENT_ALL, rows.data()), 0);
    EXPECT_TRUE(std::is_sorted(g_ran.begin(), g_ran.end()));
    auto names = ran_names(rows);
    auto ntp = std::find(names.begin(), names.end(), "UpdateNtpConf");
    auto smart = std::find(names.begin(), names.end(), "UpdateSmartTaskToSched");
    // If the name were missing, its iterator would be end() and the comparison below would pass
    // for the wrong reason.
    ASSERT_NE(smart, names.end());
    EXPECT_LT(ntp, smart);
}

// These rows have build 0, so even an original build of 99999 does not exclude them.
TEST_F(RunnerTest, BootEventTableRunsByEventWhateverTheBuild) {
    auto rows = recording(gConfigMigrateSteps);
    ASSERT_EQ(VELMConfigUpdateStepsRun(99999, CONFIG_UPDATE_EVENT_BEFORE_NETWORK_START, rows.data()), 0);
    EXPECT_EQ(ran_names(rows), (std::vector<std::string>{"MigrateCheckInfoMaxLanPort", "MigrateCheckPciWifi",
                                                         "MigrateTruncateDpkgStatus"}));
    g_ran.clear();
    ASSERT_EQ(VELMConfigUpdateStepsRun(1, CONFIG_UPDATE_EVENT_ALL, rows.data()), 0);
    EXPECT_EQ(g_ran.size(), 8u);
}

TEST_F(RunnerTest, FailedStepsAreLoggedAndTheRunGoesOn) {
    auto rows = recording(gConfigUpdateSteps);
    g_failing = {1, 55};  // an unversioned row and UpdatePort412Conflict (4414)
    // One failure is enough for -1, though later rows still run.
    EXPECT_EQ(VELMConfigUpdateStepsRun(4400, CONFIG_UPDATE_EVENT_ALL, rows.data()), -1);
    EXPECT_EQ(g_ran.back(), 56u);  // the last row still ran
    EXPECT_TRUE(velm::test::syslog_contains("libconfigupdate.c:"));
    EXPECT_TRUE(velm::test::syslog_contains("failed to update config for version: 4400"));
    EXPECT_TRUE(velm::test::syslog_contains("failed to exec 4414"));
    EXPECT_TRUE(velm::test::syslog_contains("update config for version: 4416"));
}

// The first run succeeds because the pending row belongs to another event. The second selects it
// and fails, yet still runs the row after it, so recorder 1 appears once per run.
TEST_F(RunnerTest, SelectedStepThatIsNotBuiltFailsTheRun) {
    const CONFIG_UPDATE_STEP rows[] = {
        {0, nullptr, CONFIG_UPDATE_EVENT_BEFORE_NETWORK_START, "UpdatePending"},
        {0, kRecorders[1], CONFIG_UPDATE_EVENT_BEFORE_SERVICE_START, "UpdateBuilt"},
        {0, nullptr, CONFIG_UPDATE_EVENT_ALL, nullptr},
    };
    EXPECT_EQ(VELMConfigUpdateStepsRun(1, CONFIG_UPDATE_EVENT_BEFORE_SERVICE_START, rows), 0);
    EXPECT_EQ(VELMConfigUpdateStepsRun(1, CONFIG_UPDATE_EVENT_ALL, rows), -1);
    EXPECT_EQ(g_ran, (std::vector<size_t>{1, 1}));
    EXPECT_TRUE(velm::test::syslog_contains("step UpdatePending is not available"));
}

// The build, smallfix and code fields are compared only when result is 0; message is a part of the
// expected log line.
struct InfoCase {
    const char *content;
    const char *event;
    int result;
    uint32_t build;
    int smallfix;
    int code;
    const char *message;
};

// A missing small fix number reads as -1 and is no error. The build is taken from leading digits,
// so "3174abc" gives 3174, while "0", an empty value and "beta" are refused. Event names must
// match in full and in case.
TEST(ConfigUpdateInfoGet, ReadsBuildSmallfixAndEvent) {
    const InfoCase cases[] = {
        {"buildnumber=\"4401\"\nsmallfixnumber=\"3\"\n", "before_service_start", 0, 4401, 3, 4,
         "Original info before upgrade, qrvversion: 4401, smallfixnumber: 3, event: before_service_start"},
        {"buildnumber=\"4401\"\n", "all", 0, 4401, -1, 5, "smallfixnumber: -1, event: all"},
        {"buildnumber=\"3174abc\"\n", "before_vorqd_start", 0, 3174, -1, 3, "qrvversion: 3174"},
        {"buildnumber=\"0\"\n", "all", -1, 0, 0, 0, "bad original version number: 0, event: all"},
        {"buildnumber=\"\"\n", "all", -1, 0, 0, 0, "bad original version number: , event: all"},
        {"buildnumber=\"beta\"\n", "all", -1, 0, 0, 0, "bad original version number: beta"},
        {"buildnumber=\n", "all", -1, 0, 0, 0, "failed to get buildnumber from /tmp/VERSION"},
        {"majorversion=\"4\"\n", "all", -1, 0, 0, 0, "failed to get buildnumber from /tmp/VERSION"},
        {"buildnumber=\"4401\"\n", "All", -1, 0, 0, 0, "bad parameters: All"},
        {"buildnumber=\"4401\"\n", "before_vorqd", -1, 0, 0, 0, "bad parameters: before_vorqd"},
    };
    for (const InfoCase &c : cases) {
        SCOPED_TRACE(c.content + std::string(" / ") + c.event);
        velm::test::write_file("/tmp/VERSION", c.content);
        // A fresh, zeroed struct keeps values of the previous case from satisfying this one.
        CONFIG_UPDATE_ORG_INFO info{};
        ASSERT_EQ(VELMConfigUpdateInfoGet("/tmp/VERSION", c.event, &info), c.result);
        EXPECT_TRUE(velm::test::syslog_contains(c.message));
        if (c.result == 0) {
            EXPECT_EQ(info.build, c.build);
            EXPECT_EQ(info.smallfixnumber, c.smallfix);
            EXPECT_EQ(info.event, c.code);
        }
    }
}

TEST(ConfigUpdateInfoGet, RefusesMissingArgumentsAndFiles) {
    CONFIG_UPDATE_ORG_INFO info{};
    EXPECT_EQ(VELMConfigUpdateInfoGet(nullptr, "all", &info), -1);
    EXPECT_EQ(VELMConfigUpdateInfoGet("/tmp/VERSION", "all", nullptr), -1);
    EXPECT_TRUE(velm::test::syslog_contains("bad parameters"));
    // An absent file is reported with the same message as a file without the key.
    EXPECT_EQ(VELMConfigUpdateInfoGet("/tmp/absent", "all", &info), -1);
    EXPECT_TRUE(velm::test::syslog_contains("failed to get buildnumber from /tmp/absent"));
}

}  // namespace
