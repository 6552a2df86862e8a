/*
 * Copies a DBT's bytes into a buffer the caller owns, grown to fit, and unscrambles them on
 * request. The caller's size is the buffer's capacity going in and the record's length coming out.
 */
#include <cstring>

#include "common/diag.h"
#include "velm/core/bdb.h"
#include "velm/core/str.h"

VELM_SOURCE_NAME("bdb_dbt_copyout");

int VLIBCBdbDbtCopyout(const DBT *pDbt, void **ppData, size_t *pcbData, int bUnscramble) {
    VLIBC_ARG_NONNULL(pDbt, -1);
    VLIBC_ARG_NONNULL(ppData, -1);
    VLIBC_ARG_NONNULL(pcbData, -1);
    if (pDbt->size == 0) {  // nothing to copy; growth refuses a need of 0
        *pcbData = 0;
        return 0;
    }
    // Without a buffer, a leftover size must not pass for capacity.
    if (*ppData == nullptr) {
        *pcbData = 0;
    }
    if (VLIBCCheckAndRealloc(ppData, pcbData, pDbt->size) != 0) {
        VELM_LOG(LOG_ERR, "VLIBCCheckAndRealloc failed. velmerr=0x%04X", VLIBCErrGet());
        return -1;
    }
    if (bUnscramble) {
        size_t size = *pcbData;
        VLIBCBdbDbtEncode(pDbt, *ppData, &size);
    } else {
        memcpy(*ppData, pDbt->data, pDbt->size);
    }
    *pcbData = pDbt->size;
    return 0;
}
