#include <unistd.h>

#include "common/diag.h"
#include "common/root_files.h"
#include "storage/ha/internal.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("ha_is_running");

// Whether high availability runs: the markers decide; without them the
// settings do, and a "no" is remembered in the negative marker. Any user
// may name files in /tmp, so a marker counts only when root made it.
extern "C" int VELMHAIsRunning(void) {
    if (velm::root_file_exists(VELM_HA_RUNNING_FILE)) return 1;
    if (velm::root_file_exists(VELM_HA_NOT_RUNNING_FILE)) return 0;
    if (VLIBCFileCheckKeyValue("/etc.defaults/velminfo.conf", "support_ha", "yes", 0) == 1 &&
        VLIBCFileCheckKeyValue("/etc/velminfo.conf", "runha", "yes", 0) == 1) {
        return 1;
    }
    // Something else at the name (a link, another user's file) is left as
    // it is; the settings then decide again on the next call.
    int fd = velm::open_root_output(VELM_HA_NOT_RUNNING_FILE, false);
    if (fd >= 0) close(fd);
    return 0;
}
