/*
 * Reads one key's value from the file and compares it with the expected text without regard to
 * case.
 */
#include <strings.h>

#include "common/diag.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("file_check_key_value");

extern "C" int VLIBCFileCheckKeyValue(const char *szFile, const char *szKey, const char *szExpected,
                                      int iDefault) {
    if (!szFile || !szKey || !szExpected) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    char value[512];
    int ret = VLIBCFileGetKeyValue(szFile, szKey, value, sizeof value, 0);
    // The default answers only for a key without a value; a read failure or a value over 511
    // characters gives 0.
    if (ret == 0) return iDefault;
    if (ret < 0) {
        VELM_LOG(LOG_DEBUG, "VLIBCFileGetKeyValue(%s) failed " VELM_ERR_FMT, szFile, VELM_ERR_ARGS);
        return 0;
    }
    return strcasecmp(value, szExpected) == 0 ? 1 : 0;
}
