// A once-only step's rename and its marker. The converted text is kept
// beside the marker before the rename, then becomes the marker by a rename
// of its own: a run cut between the two (or a marker that could not be
// written) leaves that text, and the next run tells from it whether its
// file was converted, instead of converting it a second time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "common/diag.h"
#include "common/rewrite.h"
#include "step_helpers.h"

VELM_SOURCE_NAME("updater_lib");

namespace velm::migration {

namespace {

std::string marker_of(const char *step) { return std::string(kStepMarkerDir) + "/" + step; }
std::string pending_of(const char *step) { return marker_of(step) + ".pending"; }

// The whole content of a regular file, root's own link followed; nullopt
// when it cannot be read.
std::optional<std::string> content_of(const char *path) {
    const std::optional<std::string> file = root_link_target(path);
    if (!file) return std::nullopt;
    const int fd = open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buf[4096];
    ssize_t got;
    while ((got = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(got));
    close(fd);
    if (got < 0) return std::nullopt;
    return text;
}

}  // namespace

bool step_done(const char *step, const char *file) {
    if (step_done(step)) return true;
    const std::string pending = pending_of(step);
    struct stat st;
    if (lstat(pending.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const std::optional<std::string> kept = content_of(pending.c_str());
    const std::optional<std::string> now = content_of(file);
    if (kept && now && *kept == *now && rename(pending.c_str(), marker_of(step).c_str()) == 0) {
        VELM_LOG(LOG_INFO, "%s converted %s before its marker was written: marked done now", step, file);
        return true;
    }
    // The rename never happened (or cannot be told): the file is converted
    // again from what it holds.
    if (unlink(pending.c_str()) != 0) VELM_LOG(LOG_ERR, "Failed to remove %s [%m]", pending.c_str());
    return false;
}

int commit_once(EditCopy &copy, const char *step, const char *file) {
    const std::optional<std::string> converted = content_of(copy.path());
    if (!converted) {
        VELM_LOG(LOG_ERR, "Failed to read the converted copy of %s [%m], left as it is", file);
        return -1;
    }
    Rewrite::Options options;
    options.mode = 0600;
    options.source = kVelmSourceName;
    const std::string pending = pending_of(step);
    if (make_marker_dir() != 0 ||
        Rewrite::replace(pending.c_str(), *converted, Rewrite::Missing::DefaultOwner, options) != 0) {
        VELM_LOG(LOG_ERR, "Failed to keep the converted %s beside the marker of %s, left as it is" VELM_ERR_FMT,
                 file, step, VELM_ERR_ARGS);
        return -1;
    }
    if (!copy.commit()) {
        VELM_LOG(LOG_ERR, "Failed to write %s" VELM_ERR_FMT, file, VELM_ERR_ARGS);
        if (unlink(pending.c_str()) != 0) VELM_LOG(LOG_ERR, "Failed to remove %s [%m]", pending.c_str());
        return -1;
    }
    if (rename(pending.c_str(), marker_of(step).c_str()) != 0) {
        VELM_LOG(LOG_ERR, "Failed to mark %s done [%m]; the next run finds %s converted", step, file);
        return -1;
    }
    return 0;
}

}  // namespace velm::migration
