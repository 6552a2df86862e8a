// The model features asked once per process through the maker's
// "/bin/get_key_value" tool.
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "common/diag.h"
#include "common/run.h"
#include "velm/core/conf.h"

VELM_SOURCE_NAME("conf_support");

namespace {

constexpr char kTool[] = "/bin/get_key_value";
constexpr char kDefaults[] = "/etc.defaults/velminfo.conf";

struct Feature {
    bool asked = false;
    int value = 0;
};

// Runs the tool on the factory file and reads the first line of its output
// (at most `max` characters). False when the tool cannot be started.
bool read_tool_line(const char *key, size_t max, std::string &line) {
    velm::RunResult run = velm::run_program(
        {kTool, kDefaults, key},
        velm::RunOptions().with_first_line(max, velm::RunOptions::AfterLine::Wait).with_err(velm::Stream::inherit()));
    if (run.exec_error) {
        errno = run.exec_error;
        return false;
    }
    line = std::move(run.out);
    return true;
}

int ask(Feature &feature, const char *key, size_t max, bool log_failure) {
    if (feature.asked) return feature.value;
    feature.asked = true;  // a failure is not retried either
    std::string line;
    if (!read_tool_line(key, max, line)) {
        if (log_failure) {
            std::string cmd = std::string(kTool) + " " + kDefaults + " " + key;
            VELM_LOG(LOG_ERR, "Failed to popen cmd = '%s', errno=%m", cmd.c_str());
        }
        return feature.value;
    }
    feature.value = strncasecmp(line.c_str(), "yes", 3) == 0;
    return feature.value;
}

Feature raid, raid_group, ubifs_volume;

}  // namespace

extern "C" int VLIBCConfSupportRaid(void) { return ask(raid, "supportraid", 7, true); }

extern "C" int VLIBCConfSupportRaidGroup(void) { return ask(raid_group, "supportraidgroup", 7, true); }

extern "C" int VLIBCConfSupportUbifsVolume(void) { return ask(ubifs_volume, "support_ubifs_volume", 127, false); }
