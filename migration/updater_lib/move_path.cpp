#include <cerrno>
#include <cstdio>

#include "step_helpers.h"
#include "velm/core/proc.h"

namespace velm::migration {

int move_path(const char *from, const char *to) {
    if (std::rename(from, to) == 0) return 0;
    if (errno != EXDEV) return -1;
    // Another file system: mv copies and removes, the target taken as a name.
    const int saved = errno;
    if (VLIBCExecWait("/bin/mv", "-f", "-T", from, to, nullptr) == 0) return 0;
    errno = saved;
    return -1;
}

}  // namespace velm::migration
