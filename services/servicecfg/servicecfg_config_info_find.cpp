/*
 * Tells whether a name stands in one configuration item of a service, by reading the whole item
 * into a temporary list and searching it.
 */
#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("servicecfg_config_info_find");

extern "C" int VLIBServicecfgConfigInfoFind(const char *szService, int bit, const char *szName) {
    if (!szName) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    velm::SzListOwner list(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    if (!list) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    // The service name and the bit are checked in this call, so a null service or an unknown bit
    // ends as -1, not as "not found".
    int result = VLIBServicecfgConfigInfoGet(szService, bit, list.addr());
    if (result < 0) return -1;
    return velm::servicecfg::list_holds(list.get(), szName) ? 1 : 0;
}
