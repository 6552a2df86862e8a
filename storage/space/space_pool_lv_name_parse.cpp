/*
 * Tells from a logical volume's name which type it has and what it serves, reversing
 * VELMSpacePoolLvNameGet. The answer comes from the name itself, from the block record or from the
 * pool's metadata store, depending on the prefix.
 */
#include <cstdio>

#include "common/diag.h"
#include "storage/space/internal.h"

VELM_SOURCE_NAME("space_pool_lv_name_parse");

// What a pool's logical volume serves, told by its name.
extern "C" int VELMSpacePoolLvNameParse(const POOL_LV_CONTEXT *pContext, char *szBuf, int cbBuf, int *pType) {
    if (pContext == nullptr || pContext->pLv == nullptr || szBuf == nullptr || cbBuf <= 0 || pType == nullptr) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    const char *name = pContext->pLv->szName;
    const size_t size = static_cast<size_t>(cbBuf);
    if (strcmp(name, "lv") == 0) {
        // The name lv says nothing about its use, so type and reference come from the block
        // record, which the other names do not need.
        if (pContext->pBlock == nullptr) {
            VELM_LOG(LOG_ERR, "bad parameters");
            return -1;
        }
        *pType = static_cast<int>(pContext->pBlock->type);
        snprintf(szBuf, size, "%s", pContext->pBlock->szReference);
        return 0;
    }
    if (strncmp(name, "volume_", 7) == 0) {
        *pType = SPACE_TYPE_VOLUME;
        // volume_3 gives /volume3.
        snprintf(szBuf, size, "/volume%s", name + 7);
        return 0;
    }
    if (strncmp(name, "iscsi_", 6) == 0) {
        *pType = SPACE_TYPE_ISCSI;
        POOL_META_QUERY query{name, nullptr};
        // The name is the key and the stored value is the answer. A key without a record is no
        // failure and leaves szBuf as it was, so the caller should set it beforehand.
        if (pContext->szVgPath == nullptr || VELMSpacePoolMetaGet(pContext->szVgPath, &query, szBuf, cbBuf) < 0) {
            VELM_LOG(LOG_ERR, "failed to get pool meta from '%s', key: '%s'",
                     pContext->szVgPath ? pContext->szVgPath : "", name);
            return -1;
        }
        return 0;
    }
    // The store's own volume serves nothing: the call succeeds without writing pType or szBuf.
    if (strcmp(name, POOL_META_AREA) == 0) return 0;
    VELM_LOG(LOG_ERR, "Unknown lv name '%s'", name);
    return -1;
}
