/*
 * Reads the version of the system installed under a root directory, taking the model from
 * velminfo.conf and the numbers from VERSION. As with the patch version, values go through text
 * buffers into a local structure that reaches the caller only when complete and plausible. The
 * error code tells a model that cannot be read from a version that cannot.
 */
#include <cstdio>
#include <cstring>

#include "common/diag.h"
#include "updater/internal.h"
#include "velm/updater/version.h"
#include "velm/updater/result.h"

VELM_SOURCE_NAME("updater");

using velm::updater::read_key;
using velm::updater::to_int;

extern "C" int UPDTGetSysVersion(const char *szRoot, UPDT_SYS_VERSION *pVersion, int *pErr) {
    if (!szRoot || !pVersion || !pErr) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    char info[512], version[512];
    // The format adds a slash before a path that already has one; the doubled slash is harmless,
    // as path lookup treats it as one.
    snprintf(info, sizeof(info), "%s/%s", szRoot, "/etc.defaults/velminfo.conf");
    snprintf(version, sizeof(version), "%s/%s", szRoot, "/etc.defaults/VERSION");

    UPDT_SYS_VERSION sys{};
    if (!read_key(info, "unique", sys.unique, sizeof(sys.unique))) {
        VELM_LOG(LOG_ERR, "fail to read company in %s", info);
        *pErr = UPDT_ERR_INSTALLED_MODEL;
        return -1;
    }
    *pErr = UPDT_ERR_INSTALLED_VERSION;
    char major[5] = "", minor[5] = "", buildphase[17] = "", buildnumber[9] = "";
    // Each row pairs a key with its own buffer and that buffer's size, so the rows can be
    // reordered freely, unlike a table matched by index.
    const struct {
        const char *key;
        char *buf;
        int size;
        const char *what;  // as the failure names it
    } keys[] = {
        {"majorversion", major, sizeof(major), "major version"},
        {"minorversion", minor, sizeof(minor), "minor version"},
        {"buildphase", buildphase, sizeof(buildphase), "buildphase"},
        {"buildnumber", buildnumber, sizeof(buildnumber), "buildnumber"},
    };
    for (const auto &k : keys) {
        if (!read_key(version, k.key, k.buf, k.size)) {
            VELM_LOG(LOG_ERR, "fail to read %s in %s", k.what, version);
            return -1;
        }
    }
    sys.major = to_int(major);
    sys.minor = to_int(minor);
    sys.version = sys.major * 100 + sys.minor % 100;
    sys.buildnumber = to_int(buildnumber);
    sys.buildphase = to_int(buildphase);
    // A build number of 0 is how non-numeric text shows up after conversion, and a version up to
    // 99 means a major below 1.
    if (sys.buildnumber == 0 || sys.version <= 99) {
        VELM_LOG(LOG_ERR, "bad buildnumber or version of system in [%s]: %s, %s, %s", szRoot, buildnumber,
                 major, minor);
        return -1;
    }
    *pVersion = sys;
    *pErr = UPDT_OK;
    return 0;
}
