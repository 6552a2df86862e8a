/*
 * Describes one logical interface, picked by its configured address when szIP is given and
 * otherwise by its position in the listing. It lists the interfaces, chooses a record, copies the
 * name, MAC and link state, and lets VELMNetGetIfIPConfig add the address settings. Returns 1 when
 * filled, 0 when nothing matches and -1 on failure.
 */
#include <cstdlib>
#include <cstring>

#include "common/diag.h"
#include "common/owners.h"
#include "services/net/internal.h"

VELM_SOURCE_NAME("net_get_card1");

using namespace velm::net;

namespace {

// The first listed interface whose configured address is the text; -1 when none.
int find_by_address(const VELM_NET_IF_INFO *list, int count, const char *szIP) {
    for (int i = 0; i < count; ++i) {
        char ip[64];
        // VELMILnxGetIP runs a listing of its own for each candidate; this loop is unaffected
        // because it walks the caller's separate array.
        if (VELMILnxGetIP(list[i].szName, ip, sizeof ip) == 1 && std::strcmp(ip, szIP) == 0) return i;
    }
    return -1;
}

}  // namespace

extern "C" int VELMNetGetCard1(int index, const char *szIP, VELM_NET_INFO *pNetInfo) {
    if (!pNetInfo || (!szIP && (index < 0 || index >= VELM_NET_IF_MAX))) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    HostLock lock;
    if (!lock.held()) return VLIBC_FAIL(VELMERR_LOCK);
    velm::MallocOwner<VELM_NET_IF_INFO> list(
        static_cast<VELM_NET_IF_INFO *>(std::calloc(VELM_NET_IF_MAX, sizeof(VELM_NET_IF_INFO))));
    if (!list) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    const int count = VLIBNetGetInterfaceInfo(list.get(), VELM_NET_IF_MAX, VELM_NET_IF_LOGICAL);
    if (count < 0) {
        syslog(LOG_ERR, "%s(%d): %s", "VELMNetGetCard1", __LINE__, "Get interface info fail.");
        return -1;
    }
    if (count == 0) {
        syslog(LOG_ERR, "%s(%d): %s", "VELMNetGetCard1", __LINE__, "No interface.");
        return 0;
    }
    if (index >= count) return 0;
    const int chosen = szIP ? find_by_address(list.get(), count, szIP) : index;
    if (chosen < 0) return 0;

    const VELM_NET_IF_INFO &rec = list.get()[chosen];
    // Must come before VELMNetGetIfIPConfig, which fills its fields in the same structure.
    std::memset(pNetInfo, 0, sizeof *pNetInfo);
    std::memcpy(pNetInfo->szName, rec.szName, sizeof pNetInfo->szName);
    std::memcpy(pNetInfo->mac, rec.mac, sizeof pNetInfo->mac);
    pNetInfo->connected = rec.linkState == VELM_NET_LINK_RUNNING ? 1 : 0;
    // Translates that function's 0 for success into this one's 1.
    return VELMNetGetIfIPConfig(rec.szName, pNetInfo) == 0 ? 1 : -1;
}
