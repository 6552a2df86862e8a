/*
 * Reads the VERSION file of a patch directory into a version structure. The file is checked first,
 * then the model key is read, then eight further keys are fetched as text and converted to
 * numbers. Everything is gathered in a local structure and copied out only after the last check,
 * so the caller's structure is unchanged on failure.
 */
#include <sys/stat.h>

#include <cstdio>
#include <iterator>

#include "common/diag.h"
#include "updater/internal.h"
#include "velm/updater/version.h"
#include "velm/updater/result.h"

VELM_SOURCE_NAME("updater");

using velm::updater::read_key;
using velm::updater::to_int;
using velm::updater::to_int64;

namespace {

// A regular, non-empty file that its owner may read (root reads anything,
// so the mode is looked at, not access()).
bool usable_version_file(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && (st.st_mode & S_IRUSR);
}

}  // namespace

extern "C" int UPDTGetPatchVersion(const char *szDir, UPDT_PATCH_VERSION *pVersion, int *pErr) {
    if (!szDir || !pVersion || !pErr) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    char path[512];
    snprintf(path, sizeof(path), "%s/%s", szDir, "VERSION");
    *pErr = UPDT_ERR_PACKAGE_VERSION;
    // From here each failure reports the package version error set above, except a missing model
    // key, which replaces it with its own code.
    if (!usable_version_file(path)) {
        VELM_LOG(LOG_ERR, "the file [%s]", path);
        return -1;
    }

    UPDT_PATCH_VERSION patch{};
    if (!read_key(path, "unique", patch.unique, sizeof(patch.unique))) {
        *pErr = UPDT_ERR_PACKAGE_MODEL;
        return -1;
    }

    struct TextKey {
        const char *key;
        int size;
        const char *failure;
    };
    // The order of this table is tied to the text[] indexes used in the conversions below, so a
    // new key belongs at the end. No size may exceed 128, the width of a row in text.
    static constexpr TextKey kVersionKeys[] = {
        {"majorversion", 5, "Fail to read new major version"},
        {"minorversion", 5, "Fail to read new minor version"},
        {"buildphase", 17, "Fail to read new build phase"},
        {"buildnumber", 9, "Fail to read new build number"},
        {"extractsize", 128, "Fail to get patch size"},
        {"packageextractsize", 128, "Fail to get package size"},
        {"indexdbextractsize", 128, "Fail to get indexdb size"},
        {"velmtromekimgextractsize", 128, "Fail to get velmtromek size"},
    };
    char text[std::size(kVersionKeys)][128] = {};
    for (size_t i = 0; i < std::size(kVersionKeys); ++i) {
        if (!read_key(path, kVersionKeys[i].key, text[i], kVersionKeys[i].size)) {
            VELM_LOG(LOG_ERR, "%s", kVersionKeys[i].failure);
            return -1;
        }
    }
    const char *major = text[0], *minor = text[1], *buildnumber = text[3];
    patch.major = to_int(major);
    patch.minor = to_int(minor);
    patch.buildphase = to_int(text[2]);
    patch.buildnumber = to_int(buildnumber);
    // Major 4 and minor 3 give 403, the same form the installed version uses.
    patch.version = patch.major * 100 + patch.minor % 100;
    patch.extractsize = to_int64(text[4]);
    patch.packageextractsize = to_int64(text[5]);
    patch.indexdbextractsize = to_int64(text[6]);
    patch.velmtromekimgextractsize = to_int64(text[7]);
    // Text that does not start with a number converts to 0, so this also catches a build number
    // that is not numeric. A version of 99 or less means the major is below 1. The log shows the
    // raw text, not the converted values.
    if (patch.buildnumber == 0 || patch.version <= 99) {
        VELM_LOG(LOG_ERR, "bad buildnumber or version of patch in [%s]: %s, %s, %s", szDir, buildnumber, major,
                 minor);
        return -1;
    }
    *pVersion = patch;
    *pErr = UPDT_OK;
    return 0;
}
