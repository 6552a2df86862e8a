/*
 * Probes the kernel, the resolver and an external lookup program on behalf of the network
 * operations. Interface queries go through one ioctl wrapper: the caller opens the socket, reads
 * the flags first and passes them on when a listing record is filled. Reachability resolves a host
 * and tries its addresses one after another with non-blocking connects. The path builders only
 * join strings, so a name has to pass the name check before it reaches them.
 */
#include "services/net/internal.h"

#include "common/lines.h"
#include "common/name_check.h"
#include "common/run.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velm::net {
namespace {

// Cuts a name that is too long to size - 1 characters and still terminates it.
void copy_name(char *dst, size_t size, const char *src) {
    std::snprintf(dst, size, "%s", src);
}

// The request is zeroed each time because callers reuse one ifreq, whose result fields share a
// union; an earlier answer would otherwise linger.
bool request(int sock, unsigned long req, const char *szName, ifreq *pReq) {
    std::memset(pReq, 0, sizeof *pReq);
    copy_name(pReq->ifr_name, sizeof pReq->ifr_name, szName);
    return ioctl(sock, req, pReq) == 0;
}

// An address of another family leaves szBuf untouched, so the caller must have emptied it
// beforehand.
void ipv4_text(const sockaddr &addr, char *szBuf, size_t cbBuf) {
    if (addr.sa_family != AF_INET) return;
    sockaddr_in in;
    std::memcpy(&in, &addr, sizeof in);
    if (!inet_ntop(AF_INET, &in.sin_addr, szBuf, static_cast<socklen_t>(cbBuf))) szBuf[0] = '\0';
}

// One address of the host: connected within the timeout (a zero byte is sent
// to show the peer that the test is over).
bool connects(const addrinfo &ai, int timeout) {
    // Non-blocking, so that connect returns at once and the poll below bounds the wait.
    velm::UniqueFd sock(socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol));
    if (!sock) return false;
    if (connect(sock.get(), ai.ai_addr, ai.ai_addrlen) == 0) return true;
    if (errno != EINPROGRESS) return false;
    pollfd pfd{sock.get(), POLLIN | POLLOUT, 0};
    // Seconds become milliseconds, so 2 waits up to 2000; zero or a negative value polls once
    // without waiting.
    if (poll(&pfd, 1, (timeout > 0 ? timeout : 0) * 1000) <= 0) return false;
    int err = 0;
    socklen_t len = sizeof err;
    // A refused connection also wakes poll, so only SO_ERROR tells success from failure.
    if (getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return false;
    // A peer that has already closed must not end this process with SIGPIPE.
    const char zero = '\0';
    (void)send(sock.get(), &zero, 1, MSG_NOSIGNAL);
    return true;
}

}  // namespace

bool usable_if_name(const char *szName) {
    // Interface names become parts of file names: the shared name rule.
    return velm::safe_name(szName, IFNAMSIZ - 1);
}

std::string ifcfg_path(const char *szName) { return std::string(kIfcfgPrefix) + szName; }

std::string lease_path(const char *szName) { return std::string(kLeasePrefix) + szName + kLeaseSuffix; }

std::string address_file(const char *szName, bool dhcp) {
    return dhcp ? lease_path(szName) : ifcfg_path(szName);
}

// The cast to unsigned short stops a set top bit from sign-extending: 0x8000 stays 0x8000 instead
// of turning negative. *pFlags is written only on success.
bool interface_flags(int sock, const char *szName, int *pFlags) {
    ifreq req;
    if (!request(sock, SIOCGIFFLAGS, szName, &req)) return false;
    *pFlags = static_cast<unsigned short>(req.ifr_flags);
    return true;
}

void fill_if_record(int sock, const char *szName, int flags, VELM_NET_IF_INFO *pRec) {
    // Clearing first is what leaves the texts and the MAC empty when a request below fails.
    std::memset(pRec, 0, sizeof *pRec);
    copy_name(pRec->szName, sizeof pRec->szName, szName);
    pRec->flags = flags;
    pRec->linkState = (flags & IFF_RUNNING) ? VELM_NET_LINK_RUNNING : 0;
    ifreq req;
    if (request(sock, SIOCGIFHWADDR, szName, &req))
        std::memcpy(pRec->mac, req.ifr_hwaddr.sa_data, sizeof pRec->mac);
    if (request(sock, SIOCGIFADDR, szName, &req)) ipv4_text(req.ifr_addr, pRec->szIP, sizeof pRec->szIP);
    if (request(sock, SIOCGIFNETMASK, szName, &req))
        ipv4_text(req.ifr_netmask, pRec->szMask, sizeof pRec->szMask);
}

VELM_NET_STAT *stat_table() {
    static VELM_NET_STAT *table = nullptr;
    // A failed allocation leaves the pointer null, so the next call tries again. All callers share
    // this one table, and a new listing overwrites the previous one.
    if (!table) table = VELMNetStatInit(VELM_NET_IF_MAX);
    return table;
}

std::vector<std::string> netbios_addresses(const char *szHost) {
    std::vector<std::string> found;
    // Not a host name, and it would read as an option of the lookup program.
    if (szHost[0] == '-') return found;
    velm::RunResult run = velm::run_program(
        {"nmblookup", szHost}, velm::RunOptions().with_out(velm::Stream::capture()).with_program(kNmbLookup));
    const std::string wanted = std::string(szHost) + '<';
    for (std::string_view line : velm::split_lines(run.out)) {
        if (line.find(wanted) == std::string_view::npos) continue;
        const std::string word(line.substr(0, line.find_first_of(" \t\r")));
        in_addr addr;
        if (inet_pton(AF_INET, word.c_str(), &addr) == 1) found.push_back(word);
    }
    return found;
}

bool tcp_reachable(const char *szHost, const char *szPort, int timeout) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (getaddrinfo(szHost, szPort, &hints, &list) != 0) return false;
    bool ok = false;
    // Stops at the first address that answers. The timeout applies to each address, so three
    // silent ones with a timeout of 5 can take 15 seconds.
    for (const addrinfo *ai = list; ai && !ok; ai = ai->ai_next) ok = connects(*ai, timeout);
    freeaddrinfo(list);
    return ok;
}

}  // namespace velm::net
