#include <cstdlib>
#include <string>

#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("share_db_set");

extern "C" int VELMShareDBSet(VELM_SHARE_DB *pDb, const char *szOldName, const VELM_SHARE *pShare) {
    if (!pDb || !pDb->pBdb || !pShare) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    const auto key = velm::share::db_key(pShare->szName);
    if (!key) return -1;
    std::optional<std::string> old_key;
    if (szOldName) {
        old_key = velm::share::db_key(szOldName);
        if (!old_key) return -1;
    }
    // A new name must be free; a rename must not land on another share.
    if ((!old_key || *old_key != *key) &&
        VELMShareDBCheckExists(pDb, key->c_str(), static_cast<int>(key->size()), nullptr, 0) == 1) {
        return VLIBC_FAIL(VELMERR_SHARE_EXISTS);
    }
    // Validated and packed before anything in the database changes.
    velm::ShareOwner fresh(VELMShareAlloc(pShare));
    if (!fresh) return -1;
    char *packed = VELMShareDBPack(fresh.get());
    if (!packed) return -1;
    // The new record is stored first, so that a failed write never loses the
    // share; the old key goes only after a rename has been stored.
    const int stored = VLIBCBdbSet(pDb->pBdb, key->c_str(), static_cast<int>(key->size() + 1), packed,
                                   static_cast<int>(fresh->cbPacked));
    std::free(packed);
    if (stored != 0) return -1;
    if (old_key && *old_key != *key) {
        VLIBCBdbDelete(pDb->pBdb, old_key->c_str(), static_cast<int>(old_key->size() + 1));
    }
    return 0;
}
