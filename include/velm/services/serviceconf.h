/* The service port registry: one sectioned file per product or package in
 * "/usr/velm/etc/services.d" (system) and "/usr/local/etc/services.d"
 * (packages), one section per service with its title, description,
 * port-forwarding switch and port lists; the writer that adds or changes a
 * service; the backup of the registry around a change; the port-range set
 * and the port-conflict test that every new service must pass. */
#ifndef VELM_SERVICES_SERVICECONF_H
#define VELM_SERVICES_SERVICECONF_H

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_SERVICE_CONF_SYS_DIR "/usr/velm/etc/services.d"
#define VELM_SERVICE_CONF_PKG_DIR "/usr/local/etc/services.d"

/* Codes of this area besides the shared ones. */
#define VELMERR_SERVICE_SOURCE_PATH 0x0600 /* a backup source is no file or directory */
#define VELMERR_SERVICE_TEXT_LONG   0xBF00 /* a text longer than the caller's buffer */
#define VELMERR_SERVICE_FW_LIST     0x9900 /* the firewall's service list is unreadable */

/* Port record fields. */
#define VELM_SERVICE_PORT_SRC   0
#define VELM_SERVICE_PORT_DST   1
#define VELM_SERVICE_PORT_SINGLE 0
#define VELM_SERVICE_PORT_RANGE  1
#define VELM_SERVICE_PROTO_TCP  1
#define VELM_SERVICE_PROTO_UDP  2
#define VELM_SERVICE_PROTO_BOTH 3

/* One port or port range; also the node of a port-range set and of the
 * conflict list. */
typedef struct VELM_SERVICE_CONF_PORT_ {
    int direction; /* VELM_SERVICE_PORT_SRC or _DST */
    int kind;      /* VELM_SERVICE_PORT_SINGLE or _RANGE */
    int protocol;  /* VELM_SERVICE_PROTO_* bits */
    int from;      /* the port, or the first port of a range */
    int to;        /* the last port of a range */
    struct VELM_SERVICE_CONF_PORT_ *pNext;
} VELM_SERVICE_CONF_PORT;

/* One service of a registry file. */
typedef struct VELM_SERVICE_CONF_SECTION_ {
    char szName[256];
    char szTitleSection[64];
    char szTitleKey[128];
    char szTitle[128];
    char szDescSection[64];
    char szDescKey[128];
    char szDesc[128];
    int portForward;
    VELM_SERVICE_CONF_PORT *pSrcPorts; /* may be empty */
    VELM_SERVICE_CONF_PORT *pDstPorts;
    struct VELM_SERVICE_CONF_SECTION_ *pNext;
} VELM_SERVICE_CONF_SECTION;

/* One registry file. */
typedef struct VELM_SERVICE_CONF_ {
    int version; /* 1 when the file does not say */
    char szSupportKey[128];
    char szRunKey[128];
    VELM_SERVICE_CONF_SECTION *pSections;
    struct VELM_SERVICE_CONF_ *pNext;
} VELM_SERVICE_CONF;

/* Which directories a listing reads. */
#define VELM_SERVICE_CONF_WHERE_SYS  1
#define VELM_SERVICE_CONF_WHERE_PKG  2
#define VELM_SERVICE_CONF_WHERE_BOTH 3

/* Section-change request fields. */
#define VELM_SERVICE_CONF_ACTION_NONE    1 /* no restart after the change */
#define VELM_SERVICE_CONF_ACTION_RESTART 2
#define VELM_SERVICE_CONF_RESTART_FIREWALL 1
#define VELM_SERVICE_CONF_RESTART_ROUTER   2
#define VELM_SERVICE_CONF_OP_WRITE 1 /* only this operation writes the file */
#define VELM_SERVICE_CONF_TARGET_FIREWALL 1
#define VELM_SERVICE_CONF_TARGET_ROUTER   2
#define VELM_SERVICE_CONF_TARGET_FILE     4
#define VELM_SERVICE_CONF_KIND_SYS 1
#define VELM_SERVICE_CONF_KIND_PKG 2

typedef struct {
    int action;       /* VELM_SERVICE_CONF_ACTION_* */
    int restartFlags; /* VELM_SERVICE_CONF_RESTART_* bits, 1-31 */
    int operation;    /* 1-3; VELM_SERVICE_CONF_OP_WRITE writes the file */
    int targets;      /* VELM_SERVICE_CONF_TARGET_* bits, 1-31; also the conflict sources */
    char szFileName[256];    /* the registry file's name inside its directory */
    char szSectionName[256]; /* the service */
    int fileKind;     /* VELM_SERVICE_CONF_KIND_*, 1-3 */
} VELM_SERVICE_CONF_REQ;

/* Readers. Lists are built by putting each record at the head. */
int VELMServiceConfEnum(VELM_SERVICE_CONF **ppList, int where);
int VELMServiceConfEnumDir(VELM_SERVICE_CONF **ppList, const char *szDir);
int VELMServiceConfGet(const char *szPath, VELM_SERVICE_CONF **ppList);
int VELMServiceConfSectionGet(const char *szPath, const char *szSection, VELM_SERVICE_CONF_SECTION **ppList);
/* Parses "ports/protocols" into *ppList, which must be empty; the items end
 * up in reverse text order. 0 or -1. */
int VELMServiceConfPortsGet(const char *szText, int direction, VELM_SERVICE_CONF_PORT **ppList);
/* Protocol bits of "tcp", "udp" or both; 3 for a missing or empty text, -1
 * for a bad word. */
int VELMServiceConfProtocolParse(const char *szText);
/* 1 when the text is all digits and below 65536, else 0. */
int VELMServiceConfIsPortValid(const char *szText);
int VELMServiceConfPortsToStr(const VELM_SERVICE_CONF_PORT *pList, char *szPorts, int cbPorts,
                              char *szProtocols, int cbProtocols);
int VELMServiceConfProtocolTableCount(void);
int VELMServiceConfProtocolBitGet(int row, int *pBit);
int VELMServiceConfProtocolNameGet(int row, char *szBuf, int cbBuf);

int VELMServiceComposePortInfo(const VELM_SERVICE_CONF_PORT *pPort, VELM_SERVICE_CONF_PORT **ppList);
int VELMServiceComposeSectionInfo(const VELM_SERVICE_CONF_SECTION *pSection,
                                  VELM_SERVICE_CONF_SECTION **ppList);
void VELMServiceConfPortFree(VELM_SERVICE_CONF_PORT *pList);
void VELMServiceConfSectionFree(VELM_SERVICE_CONF_SECTION *pList);
void VELMServiceConfFree(VELM_SERVICE_CONF *pList);

/* Writer and its companions; 0 or -1. */
int VELMServiceConfSectionSet(const VELM_SERVICE_CONF_REQ *pReq, const VELM_SERVICE_CONF_SECTION *pSection);
int VELMServiceConfServRestart(int restartFlags);
int VELMServiceConfBackup(const VELM_SERVICE_CONF_REQ *pReq);
int VELMServiceConfRestore(const VELM_SERVICE_CONF_REQ *pReq);
int VELMServiceConfBackupRemove(const VELM_SERVICE_CONF_REQ *pReq);

/* ---- port ranges and conflicts ---- */

/* Sorted ranges that neither overlap nor touch; only kind, from and to of
 * the nodes are used. */
typedef struct {
    int count;
    VELM_SERVICE_CONF_PORT *pList;
} VLIB_PORT_RANGE;

/* One user virtual host of the web server. */
#define VELM_VHOST_HTTP  0
#define VELM_VHOST_HTTPS 1
typedef struct VELM_VHOST_INFO_ {
    int kind; /* VELM_VHOST_HTTP or VELM_VHOST_HTTPS */
    int port;
    char szServerName[256];
    char szDocumentRoot[1024]; /* the configured root after its first '/' */
    struct VELM_VHOST_INFO_ *pNext;
} VELM_VHOST_INFO;

#define VELM_VHOST_CONF_FILE     "/etc/httpd/sites-enabled-user/httpd-vhost.conf-user"
#define VELM_VHOST_SSL_CONF_FILE "/etc/httpd/sites-enabled-user/httpd-ssl-vhost.conf-user"

/* Check sources of the conflict test. */
#define VELM_PORT_CHECK_ROUTER   0x2
#define VELM_PORT_CHECK_FIREWALL 0x4
#define VELM_PORT_CHECK_BUILTIN  0x8
#define VELM_PORT_CHECK_SOCKET   0x10

VLIB_PORT_RANGE *VLIBPortRangeCreate(void);
void VLIBPortRangeFree(VLIB_PORT_RANGE *pSet);
int VLIBPortRangeAdd(VLIB_PORT_RANGE *pSet, const VELM_SERVICE_CONF_PORT *pPort);
int VLIBPortRangeImport(VLIB_PORT_RANGE *pSet, const char *szText);
int VLIBPortRangeJoin(VLIB_PORT_RANGE *pSet, const VLIB_PORT_RANGE *pOther);
int VLIBPortRangeOverlap(const VLIB_PORT_RANGE *pA, const VLIB_PORT_RANGE *pB, VLIB_PORT_RANGE *pOut);

const char *VELMPortForwardRuleConfPathGet(void);
/* protocol: 1 TCP, anything else UDP. *pCount: capacity in, ports found out. */
int VELMNetGetPortUsedInRange(int *pPorts, int *pCount, int first, int last, int protocol);
int VELMVHostPortGet(const char *szFile, int *pPorts, int capacity);
int VELMVHostInfoFileGet(const char *szFile, int kind, VELM_VHOST_INFO **ppList);
int VELMVHostInfoGet(VELM_VHOST_INFO **ppList);
void VELMVHostInfoFree(VELM_VHOST_INFO *pList);
int GetServicePort(const char *szSetting, VLIB_PORT_RANGE *pSet);
/* 1 conflict, 0 none, -1 failure; conflicting ports are added to *ppConflicts. */
int VELMServiceIsPortConflict(const char *szSkip, const char *szPorts, const char *szProtocols, int sources,
                              VELM_SERVICE_CONF_PORT **ppConflicts);

#ifdef __cplusplus
}
#endif

#endif
