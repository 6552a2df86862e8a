#include <cstring>
#include <vector>

#include "common/diag.h"
#include "step_helpers.h"
#include "velm/core/base64.h"

VELM_SOURCE_NAME("updater_lib");

extern "C" int BufCryptLenCheck(const char *szText, char *szOut, int cbOut) {
    const int len = static_cast<int>(std::strlen(szText));
    if (len >= cbOut) {
        VELM_LOG(LOG_ERR, "iLen is not enough!!!");
        return -1;
    }
    int cb = cbOut;
    return VELMBufCrypt(szText, len, szOut, &cb);
}

namespace velm::migration {

int reencrypt_password(const char *stored, char *current, int cbBuf) {
    const int len = static_cast<int>(std::strlen(stored));
    // The decoded bytes are read as text below: zero-filled, one spare byte.
    std::vector<char> decoded(static_cast<size_t>(len) + 1, '\0');
    int cb = len;
    if (!VELMEncodingBase64Decode(stored, len, decoded.data(), &cb)) {
        VELM_LOG(LOG_ERR, "VELMEncodingBase64Decode failed");
        return -1;
    }
    // The scrambled bytes are taken up to their first NUL, as the older
    // form was written: a password whose scrambled form holds a 0 byte was
    // stored cut there, and reads back as that stored prefix.
    std::vector<char> plain(static_cast<size_t>(cbBuf), '\0');
    BufCryptLenCheck(decoded.data(), plain.data(), cbBuf);
    if (!VLIBCryptSzEncrypt(plain.data(), current, cbBuf)) {
        VELM_LOG(LOG_ERR, "VLIBCryptSzEncrypt failed");
        return -1;
    }
    return 0;
}

}  // namespace velm::migration
