/*
 * Passes a DBT's bytes through the record scramble tables into the caller's buffer.
 */
#include <cstring>

#include "common/diag.h"
#include "core/internal_proc.h"
#include "velm/core/bdb.h"

VELM_SOURCE_NAME("bdb_dbt_encode");

int VLIBCBdbDbtEncode(const DBT *pDbt, void *pOut, size_t *pcbData) {
    VLIBC_ARG_NONNULL(pDbt, -1);
    VLIBC_ARG_CHECK_TEXT(pOut != nullptr, "((void *)0) != ppData", -1);
    VLIBC_ARG_CHECK_TEXT(pcbData != nullptr, "NULL != pcbData", -1);
    if (*pcbData < pDbt->size) {
        VELM_LOG(LOG_ERR, "iLen is not enough!!");
        return -1;
    }
    // Clears the whole capacity: a 10-byte record in 16 bytes leaves 6 zeros. The output must not
    // overlap the DBT's data, which this would wipe before it is read.
    memset(pOut, 0, *pcbData);
    velm::scramble::transform(velm::scramble::record_tables(), static_cast<const uint8_t *>(pDbt->data),
                              pDbt->size, static_cast<uint8_t *>(pOut));
    *pcbData = pDbt->size;
    return 0;
}
