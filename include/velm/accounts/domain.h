/* Windows domain membership of the file service. */
#ifndef VELM_ACCOUNTS_DOMAIN_H
#define VELM_ACCOUNTS_DOMAIN_H

#ifdef __cplusplus
extern "C" {
#endif

/* The workgroup (or, when joined to an ADS domain, the realm) into the
 * buffer; *pJoined 1 when joined to a domain; *pSambaEnabled (when given)
 * whether the file service is enabled. 0 or -1. */
int WINIQuery1(char *szWorkgroup, int cbWorkgroup, int *pJoined, int *pSambaEnabled);

#ifdef __cplusplus
}
#endif

#endif
