/*
 * Chooses the logical-volume name for a path, going from the most fixed answer to the freest. A
 * /volume path or the word lv decides the name alone; after that come a record in the pool's
 * metadata store, the caller's preferred name, and last the lowest unused iscsi_ number. Nothing
 * is created or recorded here. VELMSpacePoolLvNameParse turns such names back into what they
 * serve.
 */
#include <cstdio>
#include <string>

#include "common/diag.h"
#include "storage/space/internal.h"

VELM_SOURCE_NAME("space_pool_lv_name_get");

using namespace velm::storage::space;

namespace {

// Reads pool->pVg without a test, so the caller must have ruled out a null group first.
bool pool_has_lv(const SPACE_INFO *pool, const char *name) {
    for (const LVM_LV_INFO *lv = pool->pVg->pLvList; lv; lv = lv->pNext)
        if (strcmp(lv->szName, name) == 0) return true;
    return false;
}

}  // namespace

// The logical-volume name for what a pool's volume will serve.
extern "C" int VELMSpacePoolLvNameGet(const POOL_LV_NAME_REQUEST *pRequest, char *szBuf, int cbBuf) {
    if (pRequest == nullptr || pRequest->szPath == nullptr || szBuf == nullptr || cbBuf <= 0) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    const size_t size = static_cast<size_t>(cbBuf);
    if (strncmp(pRequest->szPath, "/volume", 7) == 0) {
        // /volume3 becomes volume_3. The buffer has to hold the whole name, because snprintf cuts
        // a longer one and the call still returns 0.
        snprintf(szBuf, size, "volume_%s", pRequest->szPath + 7);
        return 0;
    }
    if (strcmp(pRequest->szPath, "lv") == 0) {
        snprintf(szBuf, size, "lv");
        return 0;
    }
    // The pool is needed from here on only, so requests answered above may leave szPoolPath null.
    if (pRequest->szPoolPath == nullptr) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    char key[POOL_META_FIELD_SIZE] = {};
    POOL_META_QUERY query{nullptr, pRequest->szPath};
    // The lookup also returns 0 when no record has this value, and then leaves key untouched. The
    // zeroed buffer makes the empty-string test tell a missing record from a found one.
    if (VELMSpacePoolMetaGet(pRequest->szPoolPath, &query, key, sizeof key) == 0 && key[0] != '\0') {
        snprintf(szBuf, size, "%s", key);
        return 0;
    }
    if (pRequest->szPreferred != nullptr && pRequest->szPreferred[0] != '\0') {
        snprintf(szBuf, size, "%s", pRequest->szPreferred);
        return 0;
    }
    SPACE_INFO *raw = nullptr;
    if (VELMSpaceInfoGet(pRequest->szPoolPath, &raw) < 0) {
        VELM_LOG(LOG_ERR, "Failed to get space info: space path='%s'", pRequest->szPoolPath);
    }
    SpaceInfoOwner list(raw);
    const SPACE_INFO *pool = nullptr;
    for (const SPACE_INFO *s = raw; s && !pool; s = s->pNext)
        if (s->type == SPACE_TYPE_POOL) pool = s;
    if (pool != nullptr && pool->pVg == nullptr) VELM_LOG(LOG_ERR, "No vg info: is it VG? '%s'", pRequest->szPoolPath);
    if (pool != nullptr && pool->pVg != nullptr) {
        // Takes the lowest free number from 0 to 999: with iscsi_0 and iscsi_2 present the result
        // is iscsi_1. When all are taken, the call ends in the failure below.
        for (int i = 0; i < 1000; ++i) {
            char name[32];
            snprintf(name, sizeof name, "iscsi_%d", i);
            if (pool_has_lv(pool, name)) continue;
            snprintf(szBuf, size, "%s", name);
            return 0;
        }
    }
    VELM_LOG(LOG_ERR, "failed to get new lv name for %s", pRequest->szPath);
    return -1;
}
