#include <fcntl.h>
#include <unistd.h>

#include "common/diag.h"
#include "storage/ha/internal.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("ha_is_running");

// Whether high availability runs: the markers decide; without them the
// settings do, and a "no" is remembered in the negative marker.
extern "C" int VELMHAIsRunning(void) {
    if (VLIBCFileIsRegular(VELM_HA_RUNNING_FILE) == 1) return 1;
    if (VLIBCFileIsRegular(VELM_HA_NOT_RUNNING_FILE) == 1) return 0;
    if (VLIBCFileCheckKeyValue("/etc.defaults/velminfo.conf", "support_ha", "yes", 0) == 1 &&
        VLIBCFileCheckKeyValue("/etc/velminfo.conf", "runha", "yes", 0) == 1) {
        return 1;
    }
    // Another user can name files in /tmp: never follow a link planted here.
    int fd = open(VELM_HA_NOT_RUNNING_FILE, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    return 0;
}
