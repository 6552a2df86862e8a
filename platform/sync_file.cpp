#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace velm::platform {

int sync_file(int fd, std::string_view path) {
    if (int err = injected_fault("fsync", path); err > 0) {
        errno = err;
        return -1;
    }
    return fsync(fd);
}

}  // namespace velm::platform
