// The data-scrubbing marker of a volume or array: "/.scrubbing" followed by
// each path component (a leading "dev" dropped), each preceded by '.'.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "storage/raid/internal.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("raid_data_scrubbing");

// Builds the name in a string first, so szBuf is written only when the whole result fits.
// "/dev/vg1/lv" becomes "/.scrubbing.vg1.lv".
extern "C" int VELMRaidGenDataScrubbingFilePath(const char *szPath, char *szBuf, int cbBuf) {
    if (szPath == nullptr || szBuf == nullptr || cbBuf <= 0) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    std::string name = "/.scrubbing";
    bool first = true, any = false;
    std::string path(szPath);
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        std::string component = path.substr(pos, slash - pos);
        pos = slash + 1;
        if (component.empty()) continue;
        // Only the first component can be dropped: "/data/dev" keeps both and gives
        // "/.scrubbing.data.dev".
        if (first && component == "dev") {
            first = false;
            continue;
        }
        first = false;
        any = true;
        name += "." + component;
    }
    // "/", "/dev" and an empty path leave no component, and the bare prefix would be one name
    // shared by them all.
    if (!any) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    // The extra byte is the terminator, which memcpy copies too.
    if (name.size() + 1 > static_cast<size_t>(cbBuf)) return VLIBC_FAIL(VELMERR_BUFFER_SMALL);
    memcpy(szBuf, name.c_str(), name.size() + 1);
    return 0;
}

// A missing marker also counts as success, and anything but a regular file at that name is left
// alone.
extern "C" int VELMRaidRemoveDataScrubbing(const char *szPath) {
    char name[4096];
    if (VELMRaidGenDataScrubbingFilePath(szPath, name, sizeof name - 1) < 0) return -1;
    if (VLIBCFileIsRegular(name) == 1) VLIBCFileUnlink(name);
    return 0;
}
