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

bool may_be_older_form(const unsigned char *bytes, size_t cb) {
    const void *zero = std::memchr(bytes, 0, cb);
    if (zero == nullptr) return cb % 3 == 0;
    return zero == bytes + cb - 1 && cb % 3 != 1;
}

int convert_stored_password(const char *step, const char *stored, char *current, int cbBuf) {
    if (step_done(step)) {
        VELM_LOG(LOG_INFO, "%s done before, the password is in the current form", step);
        return 0;
    }
    if (!marker_usable(step)) return -1;
    const int len = static_cast<int>(std::strlen(stored));
    std::vector<unsigned char> decoded(static_cast<size_t>(len) + 1, 0);
    int cb = len;
    if (!VELMEncodingBase64Decode(stored, len, decoded.data(), &cb)) {
        VELM_LOG(LOG_ERR, "VELMEncodingBase64Decode failed");
        return -1;
    }
    if (!may_be_older_form(decoded.data(), static_cast<size_t>(cb))) {
        VELM_LOG(LOG_INFO, "%s: the password is in the current form already", step);
        return 0;
    }
    // The older form's password is the unscrambled bytes up to the 0 byte:
    // a password whose scrambled form held a 0 byte was stored cut there,
    // and reads back as that stored prefix.
    const size_t scrambled_size = std::strlen(reinterpret_cast<const char *>(decoded.data()));
    std::vector<char> plain(static_cast<size_t>(cbBuf), '\0');
    int plain_size = cbBuf - 1;
    if (scrambled_size >= static_cast<size_t>(cbBuf) ||
        VELMBufCrypt(decoded.data(), static_cast<int>(scrambled_size), plain.data(), &plain_size) != 0) {
        VELM_LOG(LOG_ERR, "iLen is not enough!!!");
        return -1;
    }
    if (!VLIBCryptSzEncrypt(plain.data(), current, cbBuf)) {
        VELM_LOG(LOG_ERR, "VLIBCryptSzEncrypt failed");
        return -1;
    }
    // Without a 0 byte and in whole groups, both forms are the same text.
    if (std::strcmp(current, stored) == 0) {
        VELM_LOG(LOG_INFO, "%s: the password is in the current form already", step);
        return 0;
    }
    return 1;
}

}  // namespace velm::migration
