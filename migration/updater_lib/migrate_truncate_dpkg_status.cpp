#include <fcntl.h>
#include <unistd.h>

#include "common/diag.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

// The package manager's status file of the old system describes packages
// that are gone: it starts empty.
extern "C" int MigrateTruncateDpkgStatus(void) {
    constexpr char kStatus[] = "/var/lib/dpkg/status";
    const int fd = open(kStatus, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        VELM_LOG(LOG_ERR, "Failed to truncate the file [%s] [%m]", kStatus);
        return -1;
    }
    close(fd);
    return 0;
}
