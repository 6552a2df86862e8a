#include <syslog.h>

#include <cstring>
#include <string>
#include <string_view>

#include "common/diag.h"
#include "common/owners.h"
#include "common/rewrite.h"
#include "sched_step_helpers.h"
#include "velm/accounts/share.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/core/strlist.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

// The words a converted task holds: a second run leaves them alone.
bool is_word(std::string_view value) {
    return value == "network" || value == "internal" || value == "external" || value == "unknown";
}

// Where a LUN backup to a share goes: internal or external, told by the
// share's path. A share that is gone was on a disk that is gone.
const char *share_location(const char *file, const char *section) {
    char path[4095];
    if (VLIBCFileGetSectionValue(file, section, "full_path", path, sizeof path) != 0) {
        VELM_LOG(LOG_ERR, "failed to get path of section \"%s\"" VELM_ERR_FMT, section, VELM_ERR_ARGS);
        return nullptr;
    }
    const char *slash = std::strchr(path, '/');
    if (!slash) {
        VELM_LOG(LOG_ERR, "unable to get share name");
        return nullptr;
    }
    const std::string name(path, static_cast<size_t>(slash - path));
    VELM_SHARE *share = nullptr;
    if (VELMShareGet(name.c_str(), &share) != 0 || !share) {
        VELM_LOG(LOG_ERR, "failed to get share, assume share is external device" VELM_ERR_FMT, VELM_ERR_ARGS);
        return "external";
    }
    const int kind = VELMShareLocTypeGet(share->szPath);
    VELMShareFree(share);
    return kind == VELM_SHARE_LOC_INTERNAL ? "internal" : kind == VELM_SHARE_LOC_EXTERNAL ? "external" : "unknown";
}

}  // namespace

// The LUN backup tasks name their destination kind by a word, no longer a number.
extern "C" int UpdateLunBkpDestType(void) {
    const char *conf = velm::migration::kLunBkpConf;
    if (!VLIBCFileIsRegular(conf)) {
        VELM_LOG(LOG_ERR, "No LUN backup task to convert");
        return 0;
    }
    velm::EditCopy copy(conf, kVelmSourceName);
    if (!copy.open()) {
        VELM_LOG(LOG_ERR, "failed to copy LUN backup config file" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    velm::SzListOwner sections(VLIBCSzListAlloc(1024));
    if (!sections) {
        VELM_LOG(LOG_ERR, "Failed to VLIBCSzListAlloc, errno=0X%X", VELMERR_OUT_OF_MEMORY);
        return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    }
    if (VLIBCFileEnumSection(copy.path(), sections.addr()) <= 0) {
        VELM_LOG(LOG_ERR, "failed to enum LUN backup task" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    int changed = 0;
    bool failed = false;
    for (int i = 0; i < sections->nItem; ++i) {
        const char *section = VLIBCSzListGet(sections.get(), i);
        char type[1024];
        if (VLIBCFileGetSectionValue(copy.path(), section, "dest_type", type, sizeof type) != 0) {
            VELM_LOG(LOG_ERR, "failed to get the dest type of section \"%s\"" VELM_ERR_FMT, section, VELM_ERR_ARGS);
            continue;
        }
        const char *word = nullptr;
        if (is_word(type)) continue;
        if (std::strcmp(type, "1") == 0) {
            word = "network";
        } else if (std::strcmp(type, "0") == 0) {
            word = share_location(copy.path(), section);
            if (!word) continue;
        } else {
            VELM_LOG(LOG_ERR, "illegal value for dest_type");
            continue;
        }
        if (VLIBCFileSetSectionValue(copy.path(), section, "dest_type", word, "\t%s=%s\n") != 0) {
            VELM_LOG(LOG_ERR, "failed to set dest loc type" VELM_ERR_FMT, VELM_ERR_ARGS);
            failed = true;
            continue;
        }
        ++changed;
    }
    // A task whose word could not be written keeps its number, and the
    // next run converts it: the step reports that it is not done.
    if (changed > 0 && !copy.commit()) {
        VELM_LOG(LOG_ERR, "failed to move LUN backup config file back" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    return failed ? -1 : 0;
}
