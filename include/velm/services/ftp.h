/* FTP chroot users: the users confined to their home folders, one per line
 * of "/usr/velm/etc/ftpchroot.conf" ("DOMAIN\user" for domain users,
 * "user@base" for directory users, a plain name for local users), and the
 * default passive-mode port range that the firewall opens for FTP. */
#ifndef VELM_SERVICES_FTP_H
#define VELM_SERVICES_FTP_H

#include "velm/core/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_FTP_CHROOT_CONF "/usr/velm/etc/ftpchroot.conf"

/* User kinds of the type mask. */
#define VELM_FTP_CHROOT_LOCAL  0x1
#define VELM_FTP_CHROOT_DOMAIN 0x2
#define VELM_FTP_CHROOT_LDAP   0x8

/* First port of the default passive range. */
#define VELM_FTP_PASV_PORT_FIRST 55536

/* Adds the listed users of the asked kinds to *ppList (a union: lines
 * already there are not added twice). Domain users come only when the
 * appliance is joined with user homes on; otherwise directory users only
 * when bound with user homes on. szName keeps users whose name contains it
 * (case ignored), szDomain domain users of exactly that domain; NULL: no
 * filter. Returns the number of entries in *ppList, 0 on failure. */
int VELMFTPChrootUserEnum(VLIBCSzList **ppList, int type, const char *szName,
                          const char *szDomain);
/* Rewrites the file without the listed users (whole lines, case ignored)
 * and without its comment and empty lines (one atomic replace); 0 (also
 * for a missing file) or -1 with the file as it was. */
int VELMFTPDeleteChrootUser(const VLIBCSzList *pList);
/* Removes the domain (or directory) users that the listing shows. 0 or -1. */
int VELMFTPDeleteAllChrootDomainUser(void);
/* The default passive range for `maxservices` of the factory settings:
 * VELM_FTP_PASV_PORT_FIRST to 55535 + 2 * (maxservices / 32). 0 or -1. */
int VELMFTPDefaultPasvPortGet(int *pFirstPort, int *pLastPort);

#ifdef __cplusplus
}
#endif

#endif
