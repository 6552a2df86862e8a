/*
 * Points the three standard streams at "/dev/null", or leaves them alone when it cannot be opened.
 */
#include <fcntl.h>
#include <unistd.h>

#include "core/internal_proc.h"

namespace velm::proc {

void null_stdio() {
    const int fd = open("/dev/null", O_RDWR);
    if (fd < 0) {
        return;
    }
    dup2(fd, STDIN_FILENO);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    // If a standard stream was closed, open may have returned 0 to 2, which must stay open.
    if (fd > STDERR_FILENO) {
        close(fd);
    }
}

}  // namespace velm::proc
