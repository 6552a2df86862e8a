/*
 * Turns a version file and an event name into the numbers that decide which upgrade steps apply.
 * The name is looked up in a fixed table, then the build number and the small-fix number are read
 * from the file into the caller's record. A missing argument, an unknown event or an unusable
 * build ends the call with -1; a missing small-fix number does not.
 */
#include <syslog.h>

#include <cstdlib>
#include <cstring>

#include "common/diag.h"
#include "velm/core/file.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("libconfigupdate.c");

namespace {

struct EventName {
    const char *name;
    int code;
};

constexpr EventName kEvents[] = {
    {"before_network_start", CONFIG_UPDATE_EVENT_BEFORE_NETWORK_START},
    {"before_space_assemble", CONFIG_UPDATE_EVENT_BEFORE_SPACE_ASSEMBLE},
    {"before_vorqd_start", CONFIG_UPDATE_EVENT_BEFORE_VORQD_START},
    {"before_service_start", CONFIG_UPDATE_EVENT_BEFORE_SERVICE_START},
    {"all", CONFIG_UPDATE_EVENT_ALL},
};

}  // namespace

extern "C" int VELMConfigUpdateInfoGet(const char *szVersionFile, const char *szEvent,
                                       CONFIG_UPDATE_ORG_INFO *pInfo) {
    if (!szVersionFile || !szEvent || !pInfo) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    int event = 0;
    // An unmatched name leaves event at 0, which is refused below, so a table entry must not use 0
    // as its code.
    for (const EventName &known : kEvents)
        if (std::strcmp(szEvent, known.name) == 0) event = known.code;
    if (!event) {
        VELM_LOG(LOG_ERR, "bad parameters: %s", szEvent);
        return -1;
    }

    char build[64];
    if (VLIBCFileGetKeyValue(szVersionFile, "buildnumber", build, sizeof build, 0) <= 0) {
        VELM_LOG(LOG_ERR, "failed to get buildnumber from %s", szVersionFile);
        return -1;
    }
    // atoi gives 0 for text without leading digits, so "abc" and "0" are both refused below, while
    // "7012x" passes as 7012.
    pInfo->build = static_cast<uint32_t>(std::atoi(build));
    if (pInfo->build == 0) {
        VELM_LOG(LOG_ERR, "bad original version number: %s, event: %s", build, szEvent);
        return -1;
    }
    char smallfix[64];
    // -1 stands for a file without this key and keeps it apart from a small fix of 0.
    pInfo->smallfixnumber =
        VLIBCFileGetKeyValue(szVersionFile, "smallfixnumber", smallfix, sizeof smallfix, 0) > 0 ? std::atoi(smallfix)
                                                                                                 : -1;
    pInfo->event = event;
    VELM_LOG(LOG_ERR, "Original info before upgrade, qrvversion: %d, smallfixnumber: %d, event: %s",
             static_cast<int>(pInfo->build), pInfo->smallfixnumber, szEvent);
    return 0;
}
