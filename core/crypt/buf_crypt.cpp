#include <cstring>

#include "common/diag.h"
#include "core/internal_proc.h"
#include "velm/core/base64.h"

VELM_SOURCE_NAME("buf_crypt");

int VELMBufCrypt(const void *pIn, int cbIn, void *pOut, int *pcbOut) {
    if (pIn == nullptr || pOut == nullptr || pcbOut == nullptr || cbIn < 0) {
        syslog(LOG_ERR, "%s %s(%d): wrong parameters", kVelmSourceName, "VELMBufCrypt", __LINE__);
        return -1;
    }
    if (*pcbOut < cbIn) {
        syslog(LOG_ERR, "%s %s(%d): iLen is not enough!!", kVelmSourceName, "VELMBufCrypt", __LINE__);
        return -1;
    }
    // The tables are rebuilt at every call; an input that shares the output
    // buffer is scrambled in place before the rest is zeroed.
    VELMCryptTableInit();
    auto *out = static_cast<uint8_t *>(pOut);
    velm::scramble::transform(velm::scramble::password_tables(), static_cast<const uint8_t *>(pIn),
                              static_cast<size_t>(cbIn), out);
    memset(out + cbIn, 0, static_cast<size_t>(*pcbOut - cbIn));
    *pcbOut = cbIn;
    return 0;
}

int VELMBufEncrypt(const void *pIn, int cbIn, void *pOut, int *pcbOut) {
    return VELMBufCrypt(pIn, cbIn, pOut, pcbOut);
}

int VELMBufDecrypt(const void *pIn, int cbIn, void *pOut, int *pcbOut) {
    return VELMBufCrypt(pIn, cbIn, pOut, pcbOut);
}
