/* Windows domain membership of the file service: joining and leaving a
 * domain, the [global] section of the file-sharing configuration, the join
 * state for the user interface, the private domain facts and the advanced
 * file-sharing options. */
#ifndef VELM_ACCOUNTS_DOMAIN_H
#define VELM_ACCOUNTS_DOMAIN_H

#include "velm/core/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Codes of this area. */
#define VELMERR_DOMAIN_NOT_TRUSTED 0x0F00 /* not among the trusted domains */
#define VELMERR_DOMAIN_DC_ADDRESS  0x1100 /* a domain controller address longer than 15 characters */
#define VELMERR_DOMAIN_SID         0xDB00 /* the domain SID cannot be had */

#define VELM_WIN_PRIVATE_DIR       "/usr/velm/etc/private"
#define VELM_WIN_SMBINFO_CONF      "/usr/velm/etc/smbinfo.conf"
#define VELM_WIN_SMB_ADS           "/usr/velm/etc/smb.ads"
#define VELM_WIN_KRB5_CONF         "/etc/krb5.conf"
#define VELM_WIN_STATE_FILE        "/var/log/winlock.state"
#define VELM_WIN_WORKGROUP_FILE    VELM_WIN_PRIVATE_DIR "/workgroup"
#define VELM_WIN_ADSINFO_FILE      VELM_WIN_PRIVATE_DIR "/adsinfo"
#define VELM_WIN_KDC_IP_FILE       VELM_WIN_PRIVATE_DIR "/kdc_ip"
#define VELM_WIN_PDC_IP_FILE       VELM_WIN_PRIVATE_DIR "/pdc_ip"
#define VELM_WIN_LAST_JOIN_FILE    VELM_WIN_PRIVATE_DIR "/last_join_info"
#define VELM_WIN_DOMAIN_INFO_FILE  VELM_WIN_PRIVATE_DIR "/domain_info"
#define VELM_WIN_NO_DC_MARKER      VELM_WIN_PRIVATE_DIR "/.cannot_connect_to_dc"

/* The tools the membership runs (outside the system). */
#define VELM_WIN_NET        "/usr/velm/bin/net"
#define VELM_WIN_WBINFO     "/usr/velm/bin/wbinfo"
#define VELM_WIN_NMBLOOKUP  "/usr/velm/bin/nmblookup"
#define VELM_WIN_KINIT      "/usr/velm/sbin/kinit"
#define VELM_WIN_SYNCDCTIME "/usr/velm/bin/velmsyncdctime"
#define VELM_WIN_DCTEST     "/usr/velm/bin/velmdctest"

/* The environment variable through which the tools get a password. */
#define VELM_WIN_PASSWORD_ENV "PASSWD"

/* The request to join (join flag 1) or leave (0, then szName is the
 * workgroup to belong to). Zero-filled by the caller. */
typedef struct {
    int blJoin;
    int blNoServiceControl; /* 1: the file services are not paused around the change */
    char *szName;
    char *szAccount;  /* a leading "DOMAIN\" is dropped, the text is cut at '@' */
    char *szPassword;
    char szDCs[128];  /* comma-separated addresses, each optionally ":port"; items with '*' ignored */
    char szKDCs[8196];
    char szFQDN[256];
    char szNetBIOS[128];
} WIN_JOIN_INFO;

/* Advanced file-sharing options of "/usr/velm/etc/smbinfo.conf". */
typedef struct {
    int blFollowSymlinks;
    int blWideLinks;
    int blMsdfsRoot;
    int logLevel;
    int blEnableVetoFiles;
    char szVetoFiles[1024];
    int blServerSigning;
    int blDirsort;
    int blEnableNt4Enum;
    int blResetOnZeroVc;
    int blAdvancedDomainOption;
    int winbindExpandGroups; /* 1-99 */
    char szRegisterNic[1024]; /* comma-separated interface names */
    int blDefaultMasks;       /* 1: directory mask 0755 and create mask 0744 */
} VELM_WIN_ADVCONF;

/* Which keys VELMWinSetAdvConf writes. */
#define VELM_WIN_ADVCONF_BASIC  1
#define VELM_WIN_ADVCONF_DOMAIN 2
#define VELM_WIN_ADVCONF_ALL    3

/* Joins or leaves; 0 or -1 (the files saved before are then restored and
 * the paused services resumed). */
int VELMWinJoin1(const WIN_JOIN_INFO *pInfo);

/* The workgroup (or, when joined to an ADS domain, the realm) into the
 * buffer; *pJoined 1 when joined to a domain; *pSambaEnabled (when given)
 * whether the file service is enabled. 0 or -1. */
int WINIQuery1(char *szWorkgroup, int cbWorkgroup, int *pJoined, int *pSambaEnabled);
/* 1 when the membership is ADS, else 0. */
int VELMWinIsADS(void);
/* `workgroup` of the file-sharing configuration; 0 or -1. */
int VELMWinWorkgroupGet(char *szBuf, int cbBuf);
/* The NetBIOS name kept in the private workgroup file; 0 or -1. */
int WINIReadADSWorkgroup(char *szBuf, int cbBuf);
/* Records the membership in the settings and starts (or stops) winbindd. */
int VELMWinDomainJoinedSet(int flag);
/* Records one step's outcome in the state file; the first error stays. */
int VELMWinState1Set(const char *szStep, const char *szValue);

int VELMWinGetAdvConf(VELM_WIN_ADVCONF *pConf);
int VELMWinSetAdvConf(const VELM_WIN_ADVCONF *pConf, int which);
/* Keeps only names of existing logical network interfaces; the number left,
 * or -1. */
int VELMWinCheckNic(VLIBCSzList *pList);

/* Looks up the domain's LDAP servers into the private kdc_ip file; 0 or -1. */
int VELMWinISearchLDAP(const char *szDomain);
/* The lines of kdc_ip joined with ','; 1 or -1. */
int VELMWinIGetKDCIP(char *szBuf, int cbBuf);
/* The first address of pdc_ip (at least 16 bytes); 1 or -1. */
int VELMWinPdcIpGet(char *szBuf);

/* Domain facts: a key of the domain_info file (its length, 0 when absent,
 * -1 on failure); set one key (0 or -1); whether the server key is known and
 * its time key is less than 31 seconds old (1, 0, -1). */
int VELMWinDomainInfoGet(const char *szKey, char *szBuf, int cbBuf);
int VELMWinDomainInfoSet(const char *szKey, const char *szFormat, ...) __attribute__((format(printf, 2, 3)));
int VELMWinDomainInfoIsFresh(const char *szServerKey, const char *szTimeKey, char *szDC, int cbDC);

/* The SID of the joined domain: 1, 0 when not joined or samba is disabled,
 * -1 on failure. */
int VELMWinDomSidGet(char *szSid, int cbSid);
/* Stores the join account for the listing tools; the tool's result. */
int VELMWinSetWbinfoAuthUser(const char *szDomain, const char *szAccount, const char *szPassword);

#ifdef __cplusplus
}
#endif

#endif
