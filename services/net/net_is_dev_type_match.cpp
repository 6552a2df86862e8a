/*
 * Checks whether an interface appears in a fresh listing of the given type. It matches only
 * interfaces that pass that listing's filters, so one that is down gives 0, as a failed listing
 * does.
 */
#include <cstring>

#include "common/diag.h"
#include "services/net/internal.h"

VELM_SOURCE_NAME("net_is_dev_type_match");

extern "C" int VELMNetIsDevTypeMatch(const char *szIfname, int type) {
    if (!szIfname) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    VELM_NET_IF_INFO list[VELM_NET_IF_MAX];
    const int count = VLIBNetGetInterfaceInfo(list, VELM_NET_IF_MAX, type);
    if (count <= 0) {
        VELM_LOG(LOG_ERR, "Failed to VLIBNetGetInterfaceInfo(0x%X)=[%d], velmerr=[0x%04X]", type, count,
                 VLIBCErrGet());
        return 0;
    }
    for (int i = 0; i < count; ++i)
        if (std::strcmp(list[i].szName, szIfname) == 0) return 1;
    VLIBC_ERR_SET(VELMERR_NET_IF_TYPE);
    return 0;
}
