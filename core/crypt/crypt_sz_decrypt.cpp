/*
 * Turns Base64 text back into plain text: it is decoded into a work buffer and then passed through
 * the scrambler, which undoes itself.
 */
#include <cstdlib>
#include <cstring>

#include "common/diag.h"
#include "common/owners.h"
#include "velm/core/base64.h"

VELM_SOURCE_NAME("crypt_sz_decrypt");

char *VLIBCryptSzDecrypt(const char *szEncrypted, char *szPlain, int cbPlain) {
    VLIBC_ARG_NONNULL(szPlain, nullptr);
    VLIBC_ARG_CHECK_TEXT(szEncrypted != nullptr, "NULL != szEncrypted", nullptr);
    const size_t m = strlen(szEncrypted);
    // Room for three bytes per started group of four, plus the NUL: 8 characters need 3 * 2 + 1 =
    // 7 bytes.
    if (cbPlain < 0 || static_cast<size_t>(cbPlain) < 3 * ((m + 3) / 4) + 1) {
        VLIBC_ERR_SET(VELMERR_BUFFER_SMALL);
        return nullptr;
    }
    velm::MallocOwner<char> work(static_cast<char *>(calloc(m + 1, 1)));
    if (!work) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        return nullptr;
    }
    int cb_decoded = static_cast<int>(m + 1);
    // Decoding goes to the work buffer, so malformed text leaves szPlain untouched.
    if (!VELMEncodingBase64Decode(szEncrypted, static_cast<int>(m), work.get(), &cb_decoded)) {
        VLIBC_ERR_SET(VELMERR_FORMAT);
        return nullptr;
    }
    int cb_out = cbPlain;
    VELMBufCrypt(work.get(), cb_decoded, szPlain, &cb_out);  // zeroes the rest of the output
    return szPlain;
}
