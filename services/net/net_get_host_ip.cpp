/*
 * Turns a host name into a list of address texts, asking the system resolver first and NetBIOS
 * second. Both sources feed the same helper, which decides whether an address is stored, merely
 * counted, or ends the walk. The result can therefore exceed the capacity when counting all is
 * requested.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "services/net/internal.h"

namespace {

// Stores the address while there is room; counts it while there is room or
// everything is counted. False when the walk should stop.
bool take(VELM_NET_HOST_ADDR *pAddr, int capacity, bool count_all, int *pCount, int family, const char *text) {
    // With room for two and three addresses found, count_all gives 3 with two stored; without it
    // the walk stops at 2.
    if (*pCount < capacity) {
        pAddr[*pCount].family = family;
        std::snprintf(pAddr[*pCount].szAddr, sizeof pAddr[*pCount].szAddr, "%s", text);
        ++*pCount;
        return true;
    }
    if (!count_all) return false;
    ++*pCount;
    return true;
}

int resolved_addresses(const char *szHost, VELM_NET_HOST_ADDR *pAddr, int capacity, bool count_all) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One socket type keeps the resolver from repeating an address for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (getaddrinfo(szHost, nullptr, &hints, &list) != 0) return 0;
    int count = 0;
    for (const addrinfo *ai = list; ai; ai = ai->ai_next) {
        char text[INET6_ADDRSTRLEN] = "";
        const void *raw = nullptr;
        if (ai->ai_family == AF_INET) raw = &reinterpret_cast<const sockaddr_in *>(ai->ai_addr)->sin_addr;
        else if (ai->ai_family == AF_INET6) raw = &reinterpret_cast<const sockaddr_in6 *>(ai->ai_addr)->sin6_addr;
        // Entries of other families, or ones that cannot be printed, are skipped without being
        // counted.
        if (!raw || !inet_ntop(ai->ai_family, raw, text, sizeof text)) continue;
        if (!take(pAddr, capacity, count_all, &count, ai->ai_family, text)) break;
    }
    freeaddrinfo(list);
    return count;
}

}  // namespace

extern "C" int VELMNetGetHostIP(const char *szHost, VELM_NET_HOST_ADDR *pAddr, int capacity, int bCountAll) {
    if (!szHost) return 0;
    if (pAddr && capacity > 0) std::memset(pAddr, 0, sizeof *pAddr * static_cast<size_t>(capacity));
    // Zero capacity keeps take from ever writing through a null pointer.
    if (!pAddr || capacity < 0) capacity = 0;
    const bool count_all = bCountAll != 0;
    int count = resolved_addresses(szHost, pAddr, capacity, count_all);
    if (count > 0) return count;
    // A dot or colon marks a domain name or a literal address, for which NetBIOS is not asked.
    if (std::strchr(szHost, '.') || std::strchr(szHost, ':')) return count;
    count = 0;
    for (const std::string &addr : velm::net::netbios_addresses(szHost))
        if (!take(pAddr, capacity, count_all, &count, AF_INET, addr.c_str())) break;
    return count;
}
