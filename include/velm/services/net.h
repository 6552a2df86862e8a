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

int VLIBNetGetInterfaceInfo(VELM_NET_IF_INFO *pInfo, int maxCount, int type);
int VELMNetGetIfInfo(const char *szIfname, VELM_NET_IF_INFO *pIfInfo, VELM_NET_INFO *pNetInfo);
int VELMNetGetIfIPConfig(const char *szIfname, VELM_NET_INFO *pNetInfo);
int VELMNetGetCard1(int index, const char *szIP, VELM_NET_INFO *pNetInfo);
int VELMNetIsDevTypeMatch(const char *szIfname, int type);
int BlVELMLnxIsDHCP(const char *szIfname);
int VELMILnxGetIP(const char *szIfname, char *szBuf, int cbBuf);
int VELMLnxGetHostname(char *szBuf);

VELM_NET_STAT *VELMNetStatInit(int nItem);
int VELMNetStatGetAll(VELM_NET_STAT *pStat, int nItem);
void VELMNetStatFree(VELM_NET_STAT *pStat);

int VELMNetSepIP(const char *szIP, int part[4]);
int VELMNetIsIPAddr(const char *szIP);
int VELMNetIsIPMask(char *szMask);
int VELMNetCalMask(const int part[4]);
int VELMNetIPFamilyGet(const char *szIP);

int VELMNetSetBridgeConfig(const VELM_NET_INFO *pNetInfo, const VELM_NET_BRIDGE_REQ *pReq);
int VELMNetSetDhcpServerConfigFiles(const VELM_NET_DHCP_SERVER *pConf, int bEnable);

int VELMNetIsConnected(const char *szHost, int port, int timeout);
int VELMNetGetHostIP(const char *szHost, VELM_NET_HOST_ADDR *pAddr, int capacity, int bCountAll);

#ifdef __cplusplus
}
#endif

#endif
