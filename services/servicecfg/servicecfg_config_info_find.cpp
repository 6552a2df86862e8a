#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("servicecfg_config_info_find");

extern "C" int VLIBServicecfgConfigInfoFind(const char *szService, int bit, const char *szName) {
    if (!szName) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return -1;
    }
    velm::SzListOwner list(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    if (!list) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        return -1;
    }
    VLIBCSzList *items = list.release();
    int result = VLIBServicecfgConfigInfoGet(szService, bit, &items);
    list.reset(items);
    if (result < 0) return -1;
    return velm::servicecfg::list_holds(list.get(), szName) ? 1 : 0;
}
