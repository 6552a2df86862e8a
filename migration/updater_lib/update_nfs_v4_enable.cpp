#include "common/diag.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

// NFSv4 stays on for appliances that had it before the setting existed. A
// failed write fails the step: the key is still missing, and the next run
// adds it.
extern "C" int UpdateNfsV4Enable(void) {
    static constexpr char kFile[] = "/etc/nfs/velm_nfs_conf";
    char value[4];
    if (VLIBCFileIsRegular(kFile) != 1 || VLIBCFileGetKeyValue(kFile, "nfsv4_enable", value, sizeof value, 0) != 0) {
        VELM_LOG(LOG_INFO, "nfsv4_enable already set or no NFS settings");
        return 0;
    }
    if (VLIBCFileSetKeyValue(kFile, "nfsv4_enable", "yes", VLIBC_KEYVALUE_FORMAT) < 0) {
        VELM_LOG(LOG_ERR, "VLIBCFileSetKeyValue fail szFile=[%s], szKey=[%s], velmerr=[0x%04X]", kFile, "nfsv4_enable",
                 VLIBCErrGet());
        return -1;
    }
    return 0;
}
