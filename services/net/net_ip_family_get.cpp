/*
 * Tells the family of a literal address, AF_INET or AF_INET6, and gives 0 for null or other text.
 */
#include <arpa/inet.h>
#include <sys/socket.h>

#include "velm/services/net.h"

extern "C" int VELMNetIPFamilyGet(const char *szIP) {
    if (!szIP) return 0;
    unsigned char addr[sizeof(in6_addr)];
    if (inet_pton(AF_INET, szIP, addr) == 1) return AF_INET;
    if (inet_pton(AF_INET6, szIP, addr) == 1) return AF_INET6;
    return 0;
}
