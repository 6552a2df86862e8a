// The share that holds a path.
#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("share_get_by_attr_str");

// Walks the database from its first record and stops at the first share whose path holds
// szShareAttr. The path is the one attribute accepted; another kind is a bad parameter.
extern "C" int VELMShareDBGetByAttrStr(VELM_SHARE_DB *pShareDb, const char *szShareAttr, int kind,
                                       VELM_SHARE **ppShare) {
    if (!pShareDb || !pShareDb->pBdb || !szShareAttr || !ppShare || kind != VELM_SHARE_ATTR_PATH) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    // Paths are compared as given: callers pass normalised paths.
    VLIBCBdbCursorSetType(pShareDb->pBdb, VLIBC_BDB_CURSOR_FIRST);
    // One pointer goes into each cursor step and is freed once after the loop, not per record.
    VELM_SHARE *share = nullptr;
    while (VELMShareDBCursorGet(pShareDb, &share) == 0) {
        if (velm::share::path_in_share(share->szPath, szShareAttr)) {
            *ppShare = share;
            // The match is left unfreed because it now belongs to the caller.
            return 0;
        }
    }
    VELMShareFree(share);
    return VLIBC_FAIL(VELMERR_SHARE_NOT_FOUND);
}

extern "C" int VELMShareGetByAttrStr(const char *szShareAttr, int kind, VELM_SHARE **ppShare) {
    VLIBC_ARG_NONNULL(szShareAttr, -1);
    VLIBC_ARG_CHECK_TEXT(ppShare != nullptr, "NULL != ppShare", -1);
    velm::share::ReadSession session;
    if (!session.db()) return -1;
    const int ret = VELMShareDBGetByAttrStr(session.db(), szShareAttr, kind, ppShare);
    if (!session.end()) return -1;
    return ret;
}
