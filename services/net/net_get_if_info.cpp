/*
 * Reports whether an interface is up, and optionally fills a kernel-level record, a summary with
 * address settings, or both. The kernel is queried first, and the summary is built from that
 * record. Returns 1 for up, 0 for down and -1 on failure.
 */
#include <net/if.h>
#include <sys/socket.h>

#include <cstring>

#include "common/diag.h"
#include "services/net/internal.h"

VELM_SOURCE_NAME("net_get_if_info");

using namespace velm::net;

extern "C" int VELMNetGetIfInfo(const char *szIfname, VELM_NET_IF_INFO *pIfInfo, VELM_NET_INFO *pNetInfo) {
    VLIBC_ARG_NONNULL(szIfname, -1);
    if (std::strlen(szIfname) >= IFNAMSIZ) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    int flags = 0;
    VELM_NET_IF_INFO record;
    {
        // The inner scope closes the socket before the address lookup, which may sleep for
        // seconds.
        velm::UniqueFd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (!sock) return VLIBC_FAIL(VELMERR_NET_SOCKET);
        if (!interface_flags(sock.get(), szIfname, &flags)) return VLIBC_FAIL(VELMERR_NET_IF_REQUEST);
        // The local record stands in when the caller wants only pNetInfo.
        if (pIfInfo || pNetInfo) fill_if_record(sock.get(), szIfname, flags, pIfInfo ? pIfInfo : &record);
    }
    int result = (flags & IFF_UP) ? 1 : 0;
    if (!pNetInfo) return result;

    const VELM_NET_IF_INFO &src = pIfInfo ? *pIfInfo : record;
    std::memset(pNetInfo, 0, sizeof *pNetInfo);
    std::memcpy(pNetInfo->szName, src.szName, sizeof pNetInfo->szName);
    std::memcpy(pNetInfo->mac, src.mac, sizeof pNetInfo->mac);
    pNetInfo->connected = (flags & IFF_RUNNING) ? 1 : 0;
    // A bond member skips the address lookup and keeps empty address fields.
    if (!(flags & IFF_SLAVE) && VELMNetGetIfIPConfig(szIfname, pNetInfo) != 0) result = -1;
    return result;
}
