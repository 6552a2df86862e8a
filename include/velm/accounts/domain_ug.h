/* Domain users, groups and trusted domains: the list of domains to query,
 * the per-domain name lists fetched in a background refresh, and the
 * look-up databases built from them. */
#ifndef VELM_ACCOUNTS_DOMAIN_UG_H
#define VELM_ACCOUNTS_DOMAIN_UG_H

#include "velm/core/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of list. */
#define VELM_WIN_UG_USER  0
#define VELM_WIN_UG_GROUP 1

#define VELM_WIN_USER_PID      "/tmp/domain_user.pid"
#define VELM_WIN_GROUP_PID     "/tmp/domain_group.pid"
#define VELM_WIN_DOMAIN_LIST   "/usr/velm/etc/private/domain_list"
#define VELM_WIN_TRUST_INFO    "/usr/velm/etc/private/trust_domain_info"
#define VELM_WIN_USER_LIST     "/usr/velm/etc/private/domain_user"
#define VELM_WIN_GROUP_LIST    "/usr/velm/etc/private/domain_group"
#define VELM_WIN_USER_DB       "/usr/velm/etc/private/.db.domain_user"
#define VELM_WIN_GROUP_DB      "/usr/velm/etc/private/.db.domain_group"

/* At most this many domains are queried in one refresh. */
#define VELM_WIN_MAX_DOMAINS 2048

int VLIBWinsRefreshUser(const char *szDomain);
int VLIBWinsRefreshGroup(const char *szDomain);
/* Starts a background refresh of one kind for the domain, or for every
 * domain to query when NULL; 0 (also when one is already running) or -1. */
int VELMWinGetDomainUG(int kind, const char *szDomain);
/* The refresh itself; 0 or -1. */
int VELMWinGetDomainUGList(int kind, VLIBCSzList **ppListDomain);
/* Builds the kind's look-up database from the lists; 0 or -1. */
int VELMWinBuildDomainDb(int kind);
/* Appends the domains to query; 0 or -1. */
int VELMWinGetAllTrustDomain(VLIBCSzList **ppListTrust);
/* Rebuilds the domain list and the trusted domains' facts; 0 or -1. */
int VELMWinTrustDomainListUpdate(void);
/* A trusted domain's FQDN, or the domain of an FQDN: the length or -1. */
int VELMWinTrustDomainFQDNGet(const char *szDomain, char *szFQDN, int cbFQDN);
int VELMWinTrustDomainByFQDN(const char *szFQDN, char *szDomain, int cbDomain);
/* 1 when the domain is the joined one, else 0. */
int VELMWinIsMainDomain(const char *szDomain);
int VELMWinIsTrustDomainEnabled(void);
int VELMWinTrustDomainEnableSet(int flag);
/* The stored join account; 0 or -1. */
int VELMWinGetWbinfoAuthUser(char *szDomain, int cbDomain, char *szAccount, int cbAccount, char *szPassword,
                             int cbPassword);

#ifdef __cplusplus
}
#endif

#endif
