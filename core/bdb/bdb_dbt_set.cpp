/*
 * Points a DBT at the caller's bytes without copying, so they must outlive its use.
 */
#include "common/diag.h"
#include "velm/core/bdb.h"

VELM_SOURCE_NAME("bdb_dbt_set");

int VLIBCBdbDbtSet(DBT *pDbt, const void *pData, size_t cbData) {
    VLIBC_ARG_NONNULL(pDbt, -1);
    VLIBC_ARG_NONNULL(pData, -1);
    pDbt->data = const_cast<void *>(pData);
    pDbt->size = cbData;
    return 0;
}
