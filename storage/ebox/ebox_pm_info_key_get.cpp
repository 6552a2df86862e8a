/*
 * Looks up one key in an information file, leaving an empty string when the arguments are valid
 * but the lookup fails.
 */
#include "velm/core/file.h"
#include "velm/storage/ebox.h"

int VELMEBoxPmInfoKeyGet(const char *szKey, const char *szInfoPath, char *szBuf, int cbBuf) {
    if (!szKey || !szInfoPath || !szBuf || cbBuf <= 0) return 0;
    szBuf[0] = '\0';
    return VLIBCFileGetKeyValue(szInfoPath, szKey, szBuf, cbBuf, 0) > 0 ? 1 : 0;
}
