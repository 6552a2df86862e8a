// Every test program enters a fresh appliance sandbox before it runs a test;
// only listing the tests (how ctest discovers them) runs on the host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "devices/devices.h"
#include "sandbox/sandbox.h"

namespace {

// Any spelling of the list flag skips entering; where its value ("=0") makes
// gtest run the tests after all, the guard below refuses them.
bool only_listing(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--gtest_list_tests" || arg.starts_with("--gtest_list_tests=")) return true;
    }
    return false;
}

// Later code rewrites /etc/shadow and /etc/crontab: a test body must never
// run on the host.
class SandboxGuard : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &info) override {
        if (velm::sim::entered()) return;
        std::fprintf(stderr, "refusing to run %s.%s outside the appliance sandbox\n",
                     info.test_suite_name(), info.name());
        std::abort();
    }
};

}  // namespace

int main(int argc, char **argv) {
    if (!only_listing(argc, argv)) {
        velm::sim::Options options;
        if (access(VELM_SOURCE_DIR "/tests/fixtures", F_OK) == 0)
            options.binds.push_back({VELM_SOURCE_DIR "/tests/fixtures", velm::sim::kFixturesDir, true});
        options.binds.push_back({VELM_BINARY_DIR, velm::sim::kBuildDir, true});
        velm::sim::enter(options);
        velm::platform::sim::install();
    }
    testing::InitGoogleTest(&argc, argv);
    // A death test child forks from the sandboxed process; re-running the
    // program from its host path would not find it inside.
    GTEST_FLAG_SET(death_test_style, "fast");
    testing::UnitTest::GetInstance()->listeners().Append(new SandboxGuard);
    return RUN_ALL_TESTS();
}
