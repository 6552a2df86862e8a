// velm-service: drives the service layer inside a sandbox, for the velm-sim
// service scenario (sim/scenarios/services).
//
//   velm-service start|stop <service> [force]
//   velm-service pause|resume <service> <reason>
//   velm-service restart|status <service>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "velm/core/error.h"
#include "velm/services/service_control.h"

namespace {

// Turns one command line into one call of the service layer and the outcome into an exit status: 0
// for success, 1 when the call fails, with the library's error code on stderr, and 2 for a wrong
// command line. main chooses the call by the command word; only status also prints a result,
// worded by this function.
const char *status_name(int status) {
    switch (status) {
    case VELM_SERVICE_RUNNING: return "running";
    case VELM_SERVICE_DISABLED: return "disabled";
    case VELM_SERVICE_STOPPED: return "stopped";
    case VELM_SERVICE_PAUSED: return "paused";
    default: return "?";
    }
}

int usage() {
    std::fputs("usage: velm-service start|stop <service> [force] | pause|resume <service> <reason> | "
               "restart|status <service>\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) return usage();
    const std::string_view command = argv[1];
    const char *service = argv[2];
    // The same argument is the force flag for start and stop and the reason for pause and resume.
    // For start and stop, a word other than "force" counts as not forced.
    const char *extra = argc > 3 ? argv[3] : nullptr;
    const bool force = extra && std::strcmp(extra, "force") == 0;
    int result;
    if (command == "start") result = VLIBServiceStart(service, force);
    else if (command == "stop") result = VLIBServiceStop(service, force);
    else if (command == "pause" && extra) result = VLIBServicePauseByReason(service, extra);
    else if (command == "resume" && extra) result = VLIBServiceResumeByReason(service, extra);
    else if (command == "restart") result = VLIBServiceRestart(service);
    else if (command == "status") {
        int status = 0;
        result = VLIBServiceStatusGet(service, &status);
        if (result == 0) std::printf("%s %s\n", service, status_name(status));
    } else {
        // Also reached by pause or resume without a reason, since their conditions above require
        // one.
        return usage();
    }
    if (result == 0) return 0;
    std::fprintf(stderr, "velm-service: %s %s failed [0x%04X]\n", argv[1], service, VLIBCErrGet());
    return 1;
}
