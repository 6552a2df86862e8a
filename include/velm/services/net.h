/* Network interfaces: listing and link state, address configuration from the
 * interface files, address texts, host name, the bridge and DHCP-server
 * files, and reachability and name resolution of remote hosts. */
#ifndef VELM_SERVICES_NET_H
#define VELM_SERVICES_NET_H

#ifdef __cplusplus
extern "C" {
#endif

/* Codes of this area, besides the shared ones (a bad address or netmask
 * text is VELMERR_BAD_ADDRESS, an unreadable host name VELMERR_OPERATION). */
#define VELMERR_NET_SOCKET        0x3400 /* no socket was available */
#define VELMERR_NET_IF_REQUEST    0x3600 /* an interface request failed */
#define VELMERR_NET_IF_TYPE       0xBC00 /* the interface is not of the requested type */

#define VELM_NET_IF_MAX 32 /* interfaces a listing table holds */

/* Type selector of the listing. */
#define VELM_NET_IF_PHYSICAL  1   /* bond members in, bond masters and VLANs out */
#define VELM_NET_IF_LOGICAL   2   /* bond masters and VLANs in (a VLAN replaces its parent) */
#define VELM_NET_IF_ALL       3
#define VELM_NET_IF_HEARTBEAT 0x4 /* also list the high-availability heartbeat interface */

/* Link state of a listed interface. */
#define VELM_NET_LINK_RUNNING 2

/* Boot protocol of a card summary. */
#define VELM_NET_BOOTPROTO_DHCP   0
#define VELM_NET_BOOTPROTO_STATIC 1

/* Roles of a bridge request. */
#define VELM_NET_BRIDGE_NONE      1 /* plain interface */
#define VELM_NET_BRIDGE_BRIDGE    2
#define VELM_NET_BRIDGE_LOCAL_LAN 3 /* bridge of the local network */
#define VELM_NET_BRIDGE_PORT      4

typedef struct {
    char szName[16];
    unsigned char mac[6];
    char szIP[64];
    int linkState; /* VELM_NET_LINK_RUNNING or 0 */
    int flags;     /* the kernel's interface flags */
    char szMask[20];
} VELM_NET_IF_INFO;

typedef struct {
    int bootProto; /* VELM_NET_BOOTPROTO_* */
    int connected; /* 1 when the link runs */
    char szName[16];
    unsigned char mac[6];
    char szIP[20];
    char szMask[20];
} VELM_NET_INFO;

typedef struct {
    char szAddr[46];
    int family; /* AF_INET (2) or AF_INET6 (10) */
} VELM_NET_HOST_ADDR;

/* One row of the interface statistics table. */
typedef struct {
    int valid;
    char szName[16];
    long long rxBytes;
    long long txBytes;
    long long rxPackets;
    long long txPackets;
} VELM_NET_STAT;

typedef struct {
    int role; /* VELM_NET_BRIDGE_* */
    char szDev[16];
    char szPartner[16]; /* primary port of a bridge, or the bridge of a port */
} VELM_NET_BRIDGE_REQ;

typedef struct {
    int leaseTime; /* seconds */
    char szRangeStart[20];
    char szRangeEnd[20];
    char szIfname[16];
    char szDomainSearch[4096];
    char szDns1[20];
    char szDns2[20]; /* empty when there is none */
    char szMask[20];
    char szRouter[20];
    char szTag[20];
} VELM_NET_DHCP_SERVER;

/* Lists the interfaces of the type (into pInfo when given): their number, or -1. */
int VLIBNetGetInterfaceInfo(VELM_NET_IF_INFO *pInfo, int maxCount, int type);
/* 1 when the interface is up, 0 down (records filled when given), -1 failure. */
int VELMNetGetIfInfo(const char *szIfname, VELM_NET_IF_INFO *pIfInfo, VELM_NET_INFO *pNetInfo);
/* Boot protocol, address and netmask from the interface file: 0 or -1. */
int VELMNetGetIfIPConfig(const char *szIfname, VELM_NET_INFO *pNetInfo);
/* 1 and the summary of card `index` (or of the one with that address), 0
 * none, -1 failure. */
int VELMNetGetCard1(int index, const char *szIP, VELM_NET_INFO *pNetInfo);
/* 1 when the interface is listed for that type, else 0. */
int VELMNetIsDevTypeMatch(const char *szIfname, int type);
/* 1 when the interface uses DHCP, else 0. */
int BlVELMLnxIsDHCP(const char *szIfname);
/* 1 and the address, 0 for an interface that is not logical (buffer
 * cleared), -1 failure. */
int VELMILnxGetIP(const char *szIfname, char *szBuf, int cbBuf);
/* 1 and the host name (szBuf of 64 bytes or more), 0 when empty, -1. */
int VELMLnxGetHostname(char *szBuf);

/* A table of nItem zeroed records, or NULL; filled from "/proc/net/dev"
 * by GetAll (interfaces read, or -1); freed by Free. */
VELM_NET_STAT *VELMNetStatInit(int nItem);
int VELMNetStatGetAll(VELM_NET_STAT *pStat, int nItem);
void VELMNetStatFree(VELM_NET_STAT *pStat);

/* Splits a dotted quad: the number of parts read (4 for a good one). */
int VELMNetSepIP(const char *szIP, int part[4]);
/* 1 for a usable IPv4 host address, else 0. */
int VELMNetIsIPAddr(const char *szIP);
/* 1 for a netmask (rewritten in place as "%d.%d.%d.%d"), else 0. */
int VELMNetIsIPMask(char *szMask);
/* Prefix length 1-32 of a contiguous netmask, 0 when invalid. */
int VELMNetCalMask(const int part[4]);
/* AF_INET, AF_INET6, or 0 for neither. */
int VELMNetIPFamilyGet(const char *szIP);

/* Sets the device's bridge role (and address settings) in its ifcfg file,
 * keeping a ".saved" copy first: 0, or -1 with the file as it was. */
int VELMNetSetBridgeConfig(const VELM_NET_INFO *pNetInfo, const VELM_NET_BRIDGE_REQ *pReq);
/* Writes the DHCP server's .info file and, when enabled, its .conf file:
 * 1, or 0 on failure (the .info file may then be written without the .conf). */
int VELMNetSetDhcpServerConfigFiles(const VELM_NET_DHCP_SERVER *pConf, int bEnable);

/* 1 when a TCP connection to the port succeeds within timeout seconds, else 0. */
int VELMNetIsConnected(const char *szHost, int port, int timeout);
/* The host's addresses (up to capacity into pAddr; all counted with
 * bCountAll): their number. */
int VELMNetGetHostIP(const char *szHost, VELM_NET_HOST_ADDR *pAddr, int capacity, int bCountAll);

#ifdef __cplusplus
}
#endif

#endif
