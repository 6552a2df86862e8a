/*
 * Sorts a configuration path into regular, absent or unusable, so that a step can tell a missing
 * file from one it must leave alone. The path first goes through root_link_target; lstat then
 * examines the result without following a link in its last part.
 */
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include "common/diag.h"
#include "common/rewrite.h"
#include "step_helpers.h"

VELM_SOURCE_NAME("updater_lib");

namespace velm::migration {

ConfFile conf_file_state(const char *path) {
    const std::optional<std::string> file = root_link_target(path);
    if (!file) {
        VELM_LOG(LOG_ERR, "%s is a link that another user could re-point, left as it is", path);
        return ConfFile::Unusable;
    }
    struct stat st {};
    if (lstat(file->c_str(), &st) != 0) {
        // Only ENOENT proves that nothing is there; after another error the file may well exist.
        if (errno == ENOENT) return ConfFile::Absent;
        VELM_LOG(LOG_ERR, "cannot examine %s [%m], left as it is", path);
        return ConfFile::Unusable;
    }
    if (!S_ISREG(st.st_mode)) {
        VELM_LOG(LOG_ERR, "%s is not a regular file, left as it is", path);
        return ConfFile::Unusable;
    }
    return ConfFile::Regular;
}

}  // namespace velm::migration
