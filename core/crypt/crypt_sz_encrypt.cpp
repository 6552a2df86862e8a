/*
 * Scrambles a text and encodes the result as Base64, the reverse of VLIBCryptSzDecrypt.
 */
#include <cstdlib>
#include <cstring>

#include "common/diag.h"
#include "common/owners.h"
#include "velm/core/base64.h"

VELM_SOURCE_NAME("crypt_sz_encrypt");

char *VLIBCryptSzEncrypt(const char *szPlain, char *szEncrypted, int cbEncrypted) {
    VLIBC_ARG_NONNULL(szPlain, nullptr);
    VLIBC_ARG_CHECK_TEXT(szEncrypted != nullptr, "NULL != szEncrypted", nullptr);
    const size_t n = strlen(szPlain);
    // Four characters per started group of three, plus the NUL: 4 bytes need 4 * 2 + 1 = 9.
    if (cbEncrypted < 0 || static_cast<size_t>(cbEncrypted) < 4 * ((n + 2) / 3) + 1) {
        VLIBC_ERR_SET(VELMERR_BUFFER_SMALL);
        return nullptr;
    }
    velm::MallocOwner<char> work(static_cast<char *>(calloc(n + 1, 1)));
    if (!work) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        return nullptr;
    }
    int cb_work = static_cast<int>(n + 1);
    VELMBufCrypt(szPlain, static_cast<int>(n), work.get(), &cb_work);
    // Scrambled bytes may contain zeros, so the length is passed and stopping at a NUL is turned
    // off.
    VELMEncodingBase64Encode(work.get(), static_cast<int>(n), szEncrypted, cbEncrypted, 0);
    return szEncrypted;
}
