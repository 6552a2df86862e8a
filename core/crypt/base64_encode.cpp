/*
 * Encodes bytes as padded Base64 text. The output is zeroed first, so the text is terminated
 * wherever the loop stops.
 */
#include <cstring>

#include "velm/core/base64.h"

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

char VELMEncodingBase64Char(int value) {
    // The mask lets callers pass shifted values with extra high bits still set.
    return kAlphabet[value & 0x3f];
}

int VELMEncodingBase64Encode(const void *pIn, int cbIn, char *szOut, int cbOut, int bStopAtNul) {
    if (pIn == nullptr || szOut == nullptr) {
        return 0;
    }
    if (cbOut > 0) {
        memset(szOut, 0, static_cast<size_t>(cbOut));
    }
    const auto *in = static_cast<const unsigned char *>(pIn);
    int o = 0;
    // Each group of up to three bytes needs four characters and room for the NUL.
    for (int i = 0; i < cbIn && o + 5 <= cbOut && !(bStopAtNul && in[i] == 0); i += 3) {
        const int left = cbIn - i;
        const unsigned b0 = in[i];
        const unsigned b1 = left > 1 ? in[i + 1] : 0;
        const unsigned b2 = left > 2 ? in[i + 2] : 0;
        szOut[o++] = VELMEncodingBase64Char(static_cast<int>(b0 >> 2));
        szOut[o++] = VELMEncodingBase64Char(static_cast<int>((b0 << 4) | (b1 >> 4)));
        szOut[o++] = left > 1 ? VELMEncodingBase64Char(static_cast<int>((b1 << 2) | (b2 >> 6))) : '=';
        szOut[o++] = left > 2 ? VELMEncodingBase64Char(static_cast<int>(b2)) : '=';
    }
    return 1;
}
