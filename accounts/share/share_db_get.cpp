// Reading single records of the share database.
#include <cstring>

#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("share_db_get");

namespace {

// The stored value under the key; false with the record set (a missing
// record is VELMERR_SHARE_NOT_FOUND).
bool read_value(VELM_SHARE_DB *db, const std::string &key, void **data, size_t *size) {
    // The length counts the final NUL, as VELMShareDBSet stores it: a key of 4 characters is
    // looked up with 5 bytes, and 4 would not match.
    if (VLIBCBdbGet(db->pBdb, key.c_str(), static_cast<int>(key.size() + 1), data, size) == 0) return true;
    if (VLIBCErrGet() == VELMERR_NOT_FOUND) VLIBC_ERR_SET(VELMERR_SHARE_NOT_FOUND);
    return false;
}

}  // namespace

// The record is unpacked into *ppShare by realloc, so that must be null or an earlier heap record,
// and it may move. On failure it stays as it was.
extern "C" int VELMShareDBGet(VELM_SHARE_DB *pDb, const char *szName, VELM_SHARE **ppShare) {
    if (!pDb || !pDb->pBdb || !szName || !ppShare) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    const auto key = velm::share::db_key(szName);
    if (!key) return -1;
    void *data = nullptr;
    size_t size = 0;
    if (!read_value(pDb, *key, &data, &size)) return -1;
    const int ret = velm::share::unpack(static_cast<const char *>(data), size, ppShare);
    VLIBCBdbDataFree(data);
    return ret;
}

extern "C" int VELMShareDBDelete(VELM_SHARE_DB *pDb, const char *szName) {
    if (!pDb || !pDb->pBdb || !szName) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    const auto key = velm::share::db_key(szName);
    if (!key) return -1;
    if (VLIBCBdbDelete(pDb->pBdb, key->c_str(), static_cast<int>(key->size() + 1)) == 0) return 0;
    if (VLIBCErrGet() == VELMERR_NOT_FOUND) VLIBC_ERR_SET(VELMERR_SHARE_NOT_FOUND);
    return -1;
}

// Takes a finished key, not a share name, with its length less the NUL. The result is 1 or 0,
// never -1: a failed read also gives 0, and only the error code tells it from a missing record.
extern "C" int VELMShareDBCheckExists(VELM_SHARE_DB *pDb, const char *szKey, int cchKey, char *szName, int cbName) {
    if (!pDb || !pDb->pBdb || !szKey || cchKey <= 0 || (szName && cbName <= 0)) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    void *data = nullptr;
    size_t size = 0;
    if (!read_value(pDb, std::string(szKey, static_cast<size_t>(cchKey)), &data, &size)) return 0;
    int ret = 1;
    if (szName) {
        const auto *value = static_cast<const char *>(data);
        // The value's first text is the share's name as stored, which may differ from the key. If
        // it cannot be copied out, the result is 0 although the record exists.
        ret = velm::share::copy_out(std::string_view(value, strnlen(value, size)), szName, cbName) ? 1 : 0;
    }
    VLIBCBdbDataFree(data);
    return ret;
}
