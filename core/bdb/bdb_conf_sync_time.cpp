// The configuration sync-time record: the stamp of the sources a database
// was last built from.
#include <cstring>

#include "common/diag.h"
#include "velm/core/bdb.h"

VELM_SOURCE_NAME("bdb_conf_sync_time");

namespace {
constexpr int kKeyLength = sizeof(VLIBC_BDB_SYNC_TIME_KEY) - 1;  // stored without its NUL
}

int VLIBCBdbConfSyncTimeSet(VLIBC_BDB *pBdb, int32_t stamp) {
    return VLIBCBdbSet(pBdb, VLIBC_BDB_SYNC_TIME_KEY, kKeyLength, &stamp, sizeof(stamp));
}

int VLIBCBdbConfSyncTimeGet(VLIBC_BDB *pBdb, void **ppData) {
    VLIBC_ARG_NONNULL(ppData, -1);
    // A buffer the caller passes in is taken to hold at least four bytes; with a null one the
    // capacity starts at 0.
    size_t size = *ppData != nullptr ? sizeof(int32_t) : 0;
    return VLIBCBdbGet(pBdb, VLIBC_BDB_SYNC_TIME_KEY, kKeyLength, ppData, &size);
}

int VLIBCBdbIsNeedToRebuild(VLIBC_BDB *pBdb, int32_t stamp) {
    void *stored = nullptr;
    size_t size = 0;
    // A missing record ends here too, as VLIBCBdbGet fails with VELMERR_NOT_FOUND, so the answer
    // is then -1 and not 1.
    if (VLIBCBdbGet(pBdb, VLIBC_BDB_SYNC_TIME_KEY, kKeyLength, &stored, &size) != 0) {
        return -1;
    }
    // The size is compared first, so an empty record, which leaves `stored` null, never reaches
    // memcmp.
    const bool same = size == sizeof(stamp) && memcmp(stored, &stamp, sizeof(stamp)) == 0;
    VLIBCBdbDataFree(stored);
    return same ? 0 : 1;
}
