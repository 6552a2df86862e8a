// The model features asked once per process through the maker's
// "/bin/get_key_value" tool.
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "diag.h"
#include "velm/core/conf.h"

VELM_SOURCE_NAME("conf_support");

extern char **environ;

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
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const char *argv[] = {kTool, kDefaults, key, nullptr};
    pid_t pid;
    int err = posix_spawn(&pid, kTool, &actions, nullptr, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (err != 0) {
        close(fds[0]);
        errno = err;
        return false;
    }
    FILE *out = fdopen(fds[0], "r");
    if (out) {
        std::string buf(max + 1, '\0');
        if (std::fgets(buf.data(), static_cast<int>(buf.size()), out)) line.assign(buf.c_str());
        // Let the tool finish writing, so that it does not die on a closed pipe.
        while (std::fgetc(out) != EOF) {
        }
        std::fclose(out);
    } else {
        close(fds[0]);
    }
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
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
