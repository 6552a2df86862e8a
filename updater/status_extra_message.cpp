#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/diag.h"
#include "updater/internal.h"
#include "velm/core/file.h"
#include "velm/updater/status.h"

VELM_SOURCE_NAME("updater");

namespace velm::updater {

int set_extra_message(const char *text) {
    // Make sure a regular file stands at the path before the key setter
    // rewrites it: a planted symbolic link is refused here instead of being
    // followed when the file would be created.
    // A file made here gets the mode of the other status files whatever the
    // umask: everyone reads it, only root writes it.
    int fd = open(UPDT_MESSAGE_FILE, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = open(UPDT_MESSAGE_FILE, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 && fchmod(fd, 0644) != 0) {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        VELM_LOG(LOG_ERR, "cannot open %s [%m]", UPDT_MESSAGE_FILE);
        return -1;
    }
    close(fd);
    return VLIBCFileSetKeyValue(UPDT_MESSAGE_FILE, "extramsg", text, "%s=\"%s\"\n") == 1 ? 0 : -1;
}

}  // namespace velm::updater
