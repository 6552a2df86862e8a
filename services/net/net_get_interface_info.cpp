/*
 * Lists the active network interfaces of a requested type. Names come from the shared statistics
 * table, and each one passes through flag, VLAN, bridge and heartbeat filters before its record is
 * filled. In a logical listing, the parents of VLANs are collected on the way and removed at the
 * end. The parent table is static, but its count starts at zero in each call, so older entries are
 * ignored.
 */
#include <linux/if_vlan.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/diag.h"
#include "services/net/internal.h"
#include "velm/core/proc.h"
#include "velm/storage/ha.h"

VELM_SOURCE_NAME("net_get_interface_info");

using namespace velm::net;

namespace {

constexpr int kLoopback = IFF_LOOPBACK;
constexpr int kPointToPoint = IFF_POINTOPOINT;
constexpr int kBondMaster = IFF_MASTER;
constexpr int kBondMember = IFF_SLAVE;

// Parents of the VLANs seen by the last listing of logical interfaces.
char gVlanParents[VELM_NET_IF_MAX][16];

// Interface flags that keep an interface out of a listing of that type; -1
// for a type that is refused.
int excluding_flags(int type) {
    switch (type) {
        // The heartbeat bit is stripped before this call, so a type with only that bit is refused
        // too.
        case 0: return -1;
        // For bond0 over eth0 and eth1, the physical listing keeps eth0 and eth1, while the
        // logical one keeps bond0.
        case VELM_NET_IF_PHYSICAL: return kLoopback | kPointToPoint | kBondMaster;
        case VELM_NET_IF_LOGICAL: return kLoopback | kPointToPoint | kBondMember;
        default: return kLoopback | kPointToPoint;
    }
}

// The VLAN's parent device, when the interface is a VLAN.
bool vlan_parent(int sock, const char *szName, char *szParent, size_t cbParent) {
    vlan_ioctl_args args{};
    args.cmd = GET_VLAN_REALDEV_NAME_CMD;
    std::snprintf(args.device1, sizeof args.device1, "%s", szName);
    // The request fails for a device that is not a VLAN, which serves as the test.
    if (ioctl(sock, SIOCGIFVLAN, &args) != 0) return false;
    // Bounds the copy by both buffers and leaves one byte for the terminator.
    const size_t len = strnlen(args.u.device2, std::min(sizeof args.u.device2, cbParent - 1));
    std::memcpy(szParent, args.u.device2, len);
    szParent[len] = '\0';
    return true;
}

// The kernel provides a brport entry in sysfs only for a device attached to a bridge.
bool is_bridge_port(const char *szName) {
    const std::string path = std::string("/sys/class/net/") + szName + "/brport";
    FILE *fp = std::fopen(path.c_str(), "re");
    if (!fp) return false;
    std::fclose(fp);
    return true;
}

// A VLAN's parent leaves a listing of logical interfaces: the last record
// takes its place.
int drop_vlan_parents(VELM_NET_IF_INFO *pInfo, int count, int nParents) {
    if (nParents > count) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return count;
    }
    // With eth0, eth1, eth0.5 and parent eth0, the last record moves to the front: eth0.5, eth1.
    // Order is not kept. Two VLANs on eth0 record it twice; the second pass finds nothing and
    // changes nothing.
    for (int p = 0; p < nParents; ++p) {
        for (int i = 0; i < count; ++i) {
            if (std::strcmp(pInfo[i].szName, gVlanParents[p]) != 0) continue;
            pInfo[i] = pInfo[count - 1];
            --count;
            break;
        }
    }
    return count;
}

}  // namespace

extern "C" int VLIBNetGetInterfaceInfo(VELM_NET_IF_INFO *pInfo, int maxCount, int type) {
    if (maxCount < 0) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    const int vlan_loaded = VLIBCProcModuleIsLoad("8021q");
    if (vlan_loaded < 0) return -1;
    const bool with_heartbeat = (type & VELM_NET_IF_HEARTBEAT) != 0;
    const int excluded = excluding_flags(type & ~VELM_NET_IF_HEARTBEAT);
    if (excluded < 0) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    const int base_type = type & ~VELM_NET_IF_HEARTBEAT;

    const bool ha_running = VELMHAIsRunning() == 1;
    char heartbeat[16] = "";
    if (ha_running && VELMHADlGetHeartbeatIF(heartbeat, sizeof heartbeat) < 0) {
        VELM_LOG(LOG_ERR, "Failed to get heartbeat interface.");
        // An empty name switches the heartbeat filter off, so the listing goes on without it.
        heartbeat[0] = '\0';
    }
    heartbeat[sizeof heartbeat - 1] = '\0';

    VELM_NET_STAT *stats = stat_table();
    if (!stats) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    const int n_stats = VELMNetStatGetAll(stats, VELM_NET_IF_MAX);
    if (n_stats <= 0) return -1;

    velm::UniqueFd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock) return VLIBC_FAIL(VELMERR_NET_SOCKET);

    int count = 0;
    int n_parents = 0;
    for (int i = 0; i < n_stats && count < maxCount; ++i) {
        const char *name = stats[i].szName;
        if (std::strstr(name, "gbr") || std::strstr(name, "gwlan")) continue;
        int flags = 0;
        // An interface that vanished since the table was read is skipped rather than failing the
        // listing.
        if (!interface_flags(sock.get(), name, &flags)) continue;
        char parent[16];
        if (vlan_loaded == 1 && vlan_parent(sock.get(), name, parent, sizeof parent)) {
            if (base_type == VELM_NET_IF_PHYSICAL) continue;
            // Recorded before the IFF_UP check, so a VLAN that is down still removes its parent.
            if (base_type == VELM_NET_IF_LOGICAL && n_parents < VELM_NET_IF_MAX)
                std::memcpy(gVlanParents[n_parents++], parent, sizeof parent);
        }
        if (!(flags & IFF_UP) || (flags & excluded)) continue;
        if (is_bridge_port(name)) continue;
        if (ha_running && !with_heartbeat && heartbeat[0] && std::strcmp(name, heartbeat) == 0) continue;
        // Records are packed by count, not by table position. Without pInfo the matches are only
        // counted.
        if (pInfo) fill_if_record(sock.get(), name, flags, &pInfo[count]);
        ++count;
    }
    // Waits until the loop is over because a parent may be listed before its VLAN.
    if (pInfo && n_parents > 0) count = drop_vlan_parents(pInfo, count, n_parents);
    return count;
}
