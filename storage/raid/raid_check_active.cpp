/*
 * Reads an array's array_state from sysfs and returns 1 when it starts with "clean", 0 for other
 * text and a negative value on failure.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_check_active");

extern "C" int VELMRaidCheckActive(const char *szPath) {
    if (szPath == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    int md = velm::storage::md_number_of(szPath);
    if (md < 0) return VLIBC_FAIL(0xBE00);
    std::string path = "/sys/block/md" + std::to_string(md) + "/md/array_state";
    std::string line;
    if (velm::storage::read_attribute_line(path, 64, line) < 0) {
        // A failed open is returned without a log entry; other read failures are logged.
        if (VLIBCErrGet() != VELMERR_OPEN) VELM_LOG(LOG_ERR, "Fail to get result from [%s]", path.c_str());
        return -1;
    }
    return strncmp(line.c_str(), "clean", 5) == 0 ? 1 : 0;
}
