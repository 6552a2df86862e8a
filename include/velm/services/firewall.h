/* Firewall services and rules: the system's own services (fixed ports, or
 * ports read from the appliance settings) joined with every service of the
 * port registry; the per-adapter rule files "/etc/firewall/<adapter>.conf",
 * whose port lists may name services ("SYS:a,b" or "RESERVED:a,b"); and the
 * reload of the rules through the firewall start script. */
#ifndef VELM_SERVICES_FIREWALL_H
#define VELM_SERVICES_FIREWALL_H

#include "velm/core/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_FW_RULES_DIR    "/etc/firewall"
#define VELM_FW_START_SCRIPT "/usr/velm/etc/rc.d/S01iptables.sh"

typedef struct VELM_FW_SERVICE_ {
    char szName[64];
    int supported;   /* 1 when the service may be offered on this model */
    int portForward; /* 1 when the router may forward the service */
    char szTitleSection[64];
    char szTitleKey[128];
    char szTitle[128]; /* registry services only */
    char szDescSection[64];
    char szDescKey[128];
    char szDesc[128];  /* registry services only */
    int dstProtocol;   /* 1 TCP, 2 UDP, 3 both */
    VLIBCSzList *pDstPorts; /* "%d" or "%d-%d" */
    int srcProtocol;
    VLIBCSzList *pSrcPorts; /* may be empty */
    struct VELM_FW_SERVICE_ *pNext;
} VELM_FW_SERVICE;

typedef struct VELM_FW_RULES_ {
    int id;         /* the number of its "RULE_%d" section */
    int enabled;
    char szSource[128];
    char *szPorts;  /* any length; "SYS:" or "RESERVED:" lists name services */
    int protocol;   /* at least 1 */
    int allow;
    struct VELM_FW_RULES_ *pNext;
} VELM_FW_RULES;

typedef struct {
    char szName[128];
    int policy;
    VELM_FW_RULES *pRules;
} VELM_FW_ADAPTER;

/* The number of services listed into *ppList (replacing it), -1 for a
 * missing argument. */
int VELMFirewallServiceEnum(VELM_FW_SERVICE **ppList);
VELM_FW_SERVICE *VELMFirewallServiceFind(VELM_FW_SERVICE *pList, const char *szName);
void VELMFirewallServiceFree(VELM_FW_SERVICE *pList);
int VELMFirewallProtocolCheck(int protocol);
int VELMFirewallIsRangeSupported(void);

/* The number of rules read, -1 on failure; a missing file is an empty
 * adapter (0). Free the result's rules with VELMFirewallAdapterFree. */
int VELMFirewallRuleGetByAdapter(const char *szDir, const char *szAdapter, VELM_FW_ADAPTER *pAdapter);
int VELMFirewallBufRuleInit(VELM_FW_RULES **ppRule);
void VELMFirewallRuleFree(VELM_FW_RULES *pList);
void VELMFirewallAdapterFree(VELM_FW_ADAPTER *pAdapter);

/* 1 when a rule of some adapter file names the service, 0 when none does
 * (also when there are no adapter files), -1 on failure. */
int VELMFirewallServCheckExist(const char *szService);

int VELMFirewallRulesReload(const char *szDir, const int *pFlag);
int VELMFirewallReload(void);

#ifdef __cplusplus
}
#endif

#endif
