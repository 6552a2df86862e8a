#include "step_marker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/owners.h"

namespace velm::migration {

namespace {
std::string marker_path(const char *step) { return std::string(kStepDoneDir) + "/" + step; }
}  // namespace

bool step_done(const char *step) {
    struct stat st;
    return lstat(marker_path(step).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool mark_step_done(const char *step) {
    if (mkdir(kStepDoneDir, 0755) != 0 && errno != EEXIST) return false;
    UniqueFd fd(open(marker_path(step).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    return fd && fsync(fd.get()) == 0 && fd.close();
}

}  // namespace velm::migration
