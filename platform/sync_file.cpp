#include <unistd.h>

#include "platform/platform.h"

namespace velm::platform {

int sync_file(int fd, std::string_view path) {
    if (const StandIns *lent = stand_ins(); lent && lent->sync_file) return lent->sync_file(fd, path);
    return fsync(fd);
}

}  // namespace velm::platform
