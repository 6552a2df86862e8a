/*
 * Tests whether a host accepts TCP connections on a port, first through the resolver and then
 * through its NetBIOS addresses. The timeout applies anew to each address tried.
 */
#include <string>

#include "common/diag.h"
#include "services/net/internal.h"

VELM_SOURCE_NAME("net_is_connected");

using namespace velm::net;

extern "C" int VELMNetIsConnected(const char *szHost, int port, int timeout) {
    if (!szHost) {
        VELM_LOG(LOG_ERR, "bad parameter, szHost is NULL");
        return 0;
    }
    const std::string service = std::to_string(port);
    if (tcp_reachable(szHost, service.c_str(), timeout)) return 1;
    for (const std::string &addr : netbios_addresses(szHost))
        if (tcp_reachable(addr.c_str(), service.c_str(), timeout)) return 1;
    return 0;
}
