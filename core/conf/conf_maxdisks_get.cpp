/*
 * Reads the factory "maxdisks" setting as a decimal number.
 */
#include <cstdlib>

#include "common/diag.h"
#include "velm/core/conf.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("conf_maxdisks_get");

extern "C" int VLIBCConfMaxdisksGet(void) {
    static constexpr char kFile[] = "/etc.defaults/velminfo.conf";
    static constexpr char kKey[] = "maxdisks";
    char value[64];
    if (VLIBCFileGetKeyValue(kFile, kKey, value, sizeof value, 0) <= 0) {
        VELM_LOG(LOG_ERR, "Failed to VLIBCFileGetKeyValue(%s,%s)", kFile, kKey);
        return 0;
    }
    // Text that does not start with a number gives 0, the same result as a missing or empty
    // setting.
    return static_cast<int>(std::strtol(value, nullptr, 10));
}
