// Private helpers of the network-interface operations.
#pragma once

#include <string>
#include <vector>

#include "common/named_lock.h"
#include "common/owners.h"
#include "velm/core/lock.h"
#include "velm/services/net.h"

namespace velm::net {

inline constexpr char kIfcfgPrefix[] = "/etc/sysconfig/network-scripts/ifcfg-";
inline constexpr char kLeasePrefix[] = "/etc/dhcpc/dhcpcd-";
inline constexpr char kLeaseSuffix[] = ".info";
inline constexpr char kProcNetDev[] = "/proc/net/dev";
inline constexpr char kNmbLookup[] = "/usr/velm/bin/nmblookup";
inline constexpr int kHostLockTimeout = 5;

// An interface name that may become part of a file name: not empty, shorter
// than the kernel's 16 bytes and without a '/'.
bool usable_if_name(const char *szName);
std::string ifcfg_path(const char *szName);
std::string lease_path(const char *szName);

// The key/value file holding the interface's address: the DHCP lease file
// or the ifcfg file.
std::string address_file(const char *szName, bool dhcp);

// The host lock taken shared for at most five seconds, released on scope exit.
class HostLock : public velm::NamedLock {
public:
    HostLock() : NamedLock(VLIBC_LOCK_HOST | VLIBC_LOCK_MODE_SHARED, kHostLockTimeout) {}
};

// The kernel's flags of an interface through the socket; false when unreadable.
bool interface_flags(int sock, const char *szName, int *pFlags);
// Fills a listing record: name, flags, link state, MAC address, IPv4 address
// and netmask (the last three left empty when unreadable).
void fill_if_record(int sock, const char *szName, int flags, VELM_NET_IF_INFO *pRec);

// The process-wide statistics table behind the listing (VELM_NET_IF_MAX
// records), allocated on first use; null when out of memory.
VELM_NET_STAT *stat_table();

// The IPv4 addresses the NetBIOS lookup reports for the host, in output order.
std::vector<std::string> netbios_addresses(const char *szHost);

// Whether a TCP connection to host:port (numeric or a name) can be made
// within the timeout on one of its addresses.
bool tcp_reachable(const char *szHost, const char *szPort, int timeout);

}  // namespace velm::net
