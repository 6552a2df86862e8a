/*
 * Encodes into one static buffer shared by all callers. The returned text must not be freed and is
 * overwritten by the next successful call, so it has to be copied if it is kept.
 */
#include "common/diag.h"
#include "velm/core/base64.h"

VELM_SOURCE_NAME("base64_encode_static");

char *VELMEncodingBase64EncodeStatic(const void *pIn, int cbIn, int bStopAtNul) {
    static char text[VELM_BASE64_STATIC_SIZE];
    if (pIn == nullptr) {
        return nullptr;
    }
    // A text cut short by the shared buffer would be stored as if whole.
    const auto *in = static_cast<const unsigned char *>(pIn);
    int groups = 0;
    // This loop must step and stop exactly as the encoder's does, or the size check below would
    // not match what is written.
    for (int i = 0; i < cbIn && !(bStopAtNul && in[i] == 0); i += 3) {
        ++groups;
    }
    if (groups * 4 + 1 > VELM_BASE64_STATIC_SIZE) {
        VLIBC_ERR_SET(VELMERR_BUFFER_SMALL);
        return nullptr;
    }
    VELMEncodingBase64Encode(pIn, cbIn, text, sizeof(text), bStopAtNul);
    return text;
}

char *VELMEncodingBase64EncodeStr(const char *sz, int len) {
    return VELMEncodingBase64EncodeStatic(sz, len, 1);
}

char *VELMEncodingBase64EncodeBuf(const void *pIn, int len) {
    return VELMEncodingBase64EncodeStatic(pIn, len, 0);
}
