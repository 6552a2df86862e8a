/*
 * Makes sure that a file exists, creating an empty one if needed.
 */
#include <fcntl.h>
#include <unistd.h>

#include "common/diag.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("file_touch");

extern "C" int VLIBCFileTouch(const char *szPath) {
    if (!szPath) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    if (VLIBCFileIsRegular(szPath)) return 0;
    // Never create a file through a dangling symbolic link.
    int fd = open(szPath, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    // O_NONBLOCK makes the open of a FIFO without a reader fail instead of waiting for one.
    if (fd < 0) {
        VELM_LOG(LOG_ERR, "file exist: %s, errno=%m", szPath);
        return -1;
    }
    // Nothing is written, and without O_TRUNC existing content stays.
    close(fd);
    return 0;
}
