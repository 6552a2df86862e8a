// The EMID and Unique keys of a host.
#include "common/diag.h"
#include "velm/storage/ebox.h"

VELM_SOURCE_NAME("ebox_host_info_device_get");

int VELMEBoxHostInfoDeviceEmidGet(EBOX_HANDLE *pHandle, char *szBuf, int cbBuf) {
    // The buffer must hold at least 32 bytes, and a smaller one fails before the file is read.
    // Host 0 in the log may also stand for a null handle.
    if (!pHandle || !szBuf || cbBuf < 32 || !VELMEBoxPmInfoKeyGet("EMID", pHandle->szInfoPath, szBuf, cbBuf)) {
        VELM_LOG(LOG_ERR, "Failed to get EMID of host %u", pHandle ? pHandle->hostNum : 0u);
        return 0;
    }
    return 1;
}

int VELMEBoxHostInfoDeviceUniqueGet(EBOX_HANDLE *pHandle, char *szBuf, int cbBuf) {
    // Same contract as the EMID getter: 1 with the value in szBuf, else a log line and 0.
    if (!pHandle || !szBuf || cbBuf < 32 || !VELMEBoxPmInfoKeyGet("Unique", pHandle->szInfoPath, szBuf, cbBuf)) {
        VELM_LOG(LOG_ERR, "Failed to get Unique of host %u", pHandle ? pHandle->hostNum : 0u);
        return 0;
    }
    return 1;
}
