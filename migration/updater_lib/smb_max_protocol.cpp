/*
 * Deletes the `max protocol` key from the [global] section of two file-sharing configurations, the
 * default and the live one. RemoveSmbMaxProtocol loads the section into a hash, drops the key
 * there and writes the whole section back; both entry points run it on the same two paths. A file
 * without the key is not written, so a repeated run changes nothing.
 */
#include "common/diag.h"
#include "common/owners.h"
#include "sharing_steps.h"
#include "velm/core/file.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

// Newer file services negotiate their protocol themselves: a fixed
// `max protocol` left from an old configuration only holds clients back.
extern "C" int RemoveSmbMaxProtocol(const char *szPath) {
    velm::SzHashOwner hash(VLIBCSzHashAlloc(1024));
    if (!hash) {
        VELM_LOG(LOG_ERR, "Failed to alloc hash, (%m)" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    if (VLIBCFileGetSection(szPath, "global", hash.addr()) <= 0) {
        VELM_LOG(LOG_ERR, "VLIBCFileGetSection(%s, %s) fail (%m)" VELM_ERR_FMT, szPath, "global", VELM_ERR_ARGS);
        return -1;
    }
    if (!VLIBCSzHashGetValue(hash.get(), "max protocol")) return 0;
    if (!VLIBCSzHashRemoveKey(hash.get(), "max protocol")) {
        VELM_LOG(LOG_ERR, "Fail to VLIBCSzHashRemoveKey(%s) for [%s = %s]" VELM_ERR_FMT, "max protocol", "smb2", szPath,
                 VELM_ERR_ARGS);
        return -1;
    }
    if (VLIBCFileSetSection(szPath, "global", "global", hash.get(), "\t%s=%s\n") != 1) {
        VELM_LOG(LOG_ERR, "Fail to write [%s] section [%s]" VELM_ERR_FMT, szPath, "global", VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}

extern "C" int MigrateRemoveSmbMaxProtocol(void) {
    // Both files are edited before the results are joined, so a failure on the defaults does not
    // keep the live file from being converted.
    const int defaults = RemoveSmbMaxProtocol("/usr/velm/etc.defaults/smb.conf");
    const int live = RemoveSmbMaxProtocol("/usr/velm/etc/smb.conf");
    return defaults == 0 && live == 0 ? 0 : -1;
}

extern "C" int UpdateRemoveSmbMaxProtocol(void) { return MigrateRemoveSmbMaxProtocol(); }
