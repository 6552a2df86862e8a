// One operator of the pool metadata store per call: open, run, close.
#include <fcntl.h>

#include "common/diag.h"
#include "storage/space/internal.h"

// Wraps single store operations so that callers need no handle. Each function checks its
// arguments, builds an OpenStore, runs one operator from its table and lets the destructor close
// the store. The header is thus read afresh on every call.
VELM_SOURCE_NAME("space_pool_meta");

namespace {

// Closes the store on every path.
struct OpenStore {
    POOL_META_HANDLE handle{};
    POOL_META_OPERATOR op{};
    bool ok = false;
    // The path must not be null, which the wrappers check first. When the open itself fails, the
    // handle holds -1 and the destructor has nothing to close.
    OpenStore(const char *vg, int flags) { ok = VELMSpacePoolMetaOpen(vg, flags, &handle, &op) == 0; }
    ~OpenStore() { VELMSpacePoolMetaClose(&handle); }
};

}  // namespace

extern "C" int VELMSpacePoolMetaEnum(const char *szVgPath, VLIBCSzHash **ppHash) {
    if (szVgPath == nullptr || ppHash == nullptr || *ppHash == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    OpenStore store(szVgPath, O_RDONLY);
    if (!store.ok) {
        VELM_LOG(LOG_ERR, "Failed to read meta operator: %s, errno=%m", szVgPath);
        return -1;
    }
    if (store.op.enumerate(&store.handle, ppHash) < 0) {
        VELM_LOG(LOG_ERR, "Failed to enum meta from %s", szVgPath);
        return -1;
    }
    return 0;
}

// Looks up a value by key or a key by value; when both are given, the key decides. Finding nothing
// also returns 0 and leaves szBuf untouched, so callers that need to tell the difference should
// empty the buffer first.
extern "C" int VELMSpacePoolMetaGet(const char *szVgPath, const POOL_META_QUERY *pQuery, char *szBuf, int cbBuf) {
    if (szVgPath == nullptr || pQuery == nullptr || szBuf == nullptr || cbBuf <= 0 ||
        (pQuery->szKey == nullptr && pQuery->szValue == nullptr)) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    OpenStore store(szVgPath, O_RDONLY);
    if (!store.ok) {
        VELM_LOG(LOG_ERR, "Failed to read meta operator: %s", szVgPath);
        return -1;
    }
    if (pQuery->szKey != nullptr) {
        if (store.op.get(&store.handle, pQuery->szKey, szBuf, cbBuf) < 0) {
            VELM_LOG(LOG_ERR, "Failed to get meta: %s (key: %s)", szVgPath, pQuery->szKey);
            return -1;
        }
    } else if (store.op.getKeyByValue(&store.handle, pQuery->szValue, szBuf, cbBuf) < 0) {
        VELM_LOG(LOG_ERR, "Failed to get meta: %s (value: %s)", szVgPath, pQuery->szValue);
        return -1;
    }
    return 0;
}

extern "C" int VELMSpacePoolMetaDelete(const char *szVgPath, const char *szKey) {
    if (szVgPath == nullptr || szKey == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    // Deleting writes the slot's marker and the header, so the store is opened for writing, unlike
    // for the two readers above.
    OpenStore store(szVgPath, O_RDWR);
    if (!store.ok) {
        VELM_LOG(LOG_ERR, "Failed to read meta operator: %s, errno=%m", szVgPath);
        return -1;
    }
    // An absent key gives 0 from the operator and so counts as success; deleting twice is no
    // error.
    if (store.op.del(&store.handle, szKey) < 0) {
        VELM_LOG(LOG_ERR, "Failed to get meta: %s (key: %s)", szVgPath, szKey);
        return -1;
    }
    return 0;
}
