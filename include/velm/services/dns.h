/* Name servers, dynamic DNS and PPPoE: the static or obtained name-server
 * list installed as "/etc/resolv.conf", the DDNS daemon and the sections of
 * "/etc/ddns.conf", and the PPPoE (ADSL) link with its credentials. */
#ifndef VELM_SERVICES_DNS_H
#define VELM_SERVICES_DNS_H

#include "velm/core/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_RESOLV_CONF        "/etc/resolv.conf"
#define VELM_RESOLV_CONF_STATIC "/etc/resolv.conf.static"
#define VELM_RESOLV_CONF_DHCP   "/etc/dhcpc/resolv.conf"
#define VELM_RESOLV_CONF_PPPOE  "/etc/ppp/resolv.conf.pppoe"
#define VELM_DDNS_CONF          "/etc/ddns.conf"
#define VELM_PPPOE_CONF_FILE    "/etc/ppp/pppoe.conf"
#define VELM_PAP_SECRETS        "/etc/ppp/pap-secrets"

/* Code of this area: copying the name-server file failed. */
#define VELMERR_DNS_COPY 0x3B00

/* DDNS daemon actions. */
#define VELM_DDNS_STOP    1
#define VELM_DDNS_START   2
#define VELM_DDNS_RESTART 3
#define VELM_DDNS_REREAD  4

/* Result of a PPPoE connect whose script reported exit status 19. */
#define VELM_PPPOE_CONNECT_REFUSED 19

typedef struct VELM_DDNS_SECTION_ {
    char szName[16];
    struct VELM_DDNS_SECTION_ *pNext;
} VELM_DDNS_SECTION;

typedef struct {
    char szDevice[16];
    char szUser[256];
    char szPassword[32];
} VELM_PPPOE_CONF;

int VELMNetDnsSet(const char *szAddr);
int VELMNetDnsListSet(const VLIBCSzList *pList);
int VELMNetDnsModeSet(const char *szMode);
int VELMNetDnsUpdate(void);

/* 1 done, 0 the daemon is not running, -1 failure. */
int VELMServiceDDNSDaemonAction(int action);
/* The number of sections, listed last first; -1 on failure. */
int VELMDDNSEnumSection(const char *szFile, VELM_DDNS_SECTION **ppList);
void VELMDDNSSectionListFree(VELM_DDNS_SECTION *pList);

/* op 1 connect, 0 disconnect: 0, VELM_PPPOE_CONNECT_REFUSED or -1. */
int VELMServicePPPoEConnect(int op);
int VELMServicePPPoEConfSet(const VELM_PPPOE_CONF *pPPPoEConf);
int VELMServicePPPoEConfGet(VELM_PPPOE_CONF *pPPPoEConf);
/* 1 connected, 0 not, -1 failure; bFix turns a stale "yes" into "no". */
int VELMServicePPPoEStatusGet(int bFix);

#ifdef __cplusplus
}
#endif

#endif
