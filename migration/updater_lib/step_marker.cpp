/*
 * Records which migration steps are done as one file per step, named after the step, in
 * kStepMarkerDir. The file's presence is what counts, not its content: step_done looks for it,
 * mark_step_done creates it empty and clear_step_done removes it. marker_usable tells beforehand
 * whether something else occupies the name.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <string>

#include "common/diag.h"
#include "common/rewrite.h"
#include "step_helpers.h"

VELM_SOURCE_NAME("updater_lib");

namespace velm::migration {

bool step_done(const char *step) {
    struct stat st;
    // lstat does not follow a link, so a link here does not count as done even when it points to a
    // regular file.
    return lstat((std::string(kStepMarkerDir) + "/" + step).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool marker_usable(const char *step) {
    const std::string marker = std::string(kStepMarkerDir) + "/" + step;
    // The ".pending" name is checked as well because commit_once keeps the converted text there
    // before it becomes the marker.
    for (const std::string &name : {marker, marker + ".pending"}) {
        struct stat st;
        // A name passes when it is a regular file or does not exist; any other lstat error, such
        // as EACCES, makes it unusable.
        if (lstat(name.c_str(), &st) == 0 ? S_ISREG(st.st_mode) : errno == ENOENT) continue;
        VELM_LOG(LOG_ERR, "the marker %s is no regular file: %s left undone until it is removed", name.c_str(), step);
        return false;
    }
    return true;
}

int make_marker_dir() {
    const std::string dir = kStepMarkerDir;
    // Creates the parents in turn, "/usr", "/usr/velm" and "/usr/velm/etc"; their results are
    // ignored because a parent still missing makes the final mkdir fail.
    for (size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1)) {
        mkdir(dir.substr(0, slash).c_str(), 0755);
    }
    if (mkdir(kStepMarkerDir, 0755) != 0 && errno != EEXIST) {
        VELM_LOG(LOG_ERR, "Failed to mkdir %s [%m]", kStepMarkerDir);
        return -1;
    }
    return 0;
}

int mark_step_done(const char *step) {
    if (make_marker_dir() != 0) return -1;
    Rewrite::Options options;
    options.mode = 0644;
    options.source = kVelmSourceName;
    const std::string marker = std::string(kStepMarkerDir) + "/" + step;
    if (Rewrite::replace(marker.c_str(), "", Rewrite::Missing::DefaultOwner, options) != 0) {
        VELM_LOG(LOG_ERR, "Failed to mark %s done " VELM_ERR_FMT, step, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}

int clear_step_done(const char *step) {
    const std::string marker = std::string(kStepMarkerDir) + "/" + step;
    // A marker that is already absent counts as cleared.
    if (unlink(marker.c_str()) != 0 && errno != ENOENT) {
        VELM_LOG(LOG_ERR, "Failed to clear the marker of %s [%m]", step);
        return -1;
    }
    return 0;
}

}  // namespace velm::migration
