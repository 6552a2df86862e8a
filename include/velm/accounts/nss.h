/* Directory-service sources ("winbind", "ldap") on the lines of the
 * name-service switch. */
#ifndef VELM_ACCOUNTS_NSS_H
#define VELM_ACCOUNTS_NSS_H

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_NSSWITCH_CONF "/etc/nsswitch.conf"
#define VELM_NSSWITCH_CONF_DEFAULT "/etc.defaults/nsswitch.conf"

/* Adds (flag 1) or removes (flag 0) one source on the line of one database
 * ("passwd:", "shadow:", "group:"); any other flag changes nothing. The file is
 * first copied from the factory one when it is missing. 0 or -1. */
int VELMLdapNssSet(const char *szDatabase, const char *szService, int flag);

/* Switch LDAP or winbind on (1) or off (0) on the passwd, shadow and group
 * lines. The other source is removed first and, when switching on, added back
 * after the one switched on. 0 or -1 (lines already edited stay edited). */
int VELMLdapNssSwitchSet(int flag);
/* The same for the Windows domain source ("winbind"). */
int VELMWinNssSwitchSet(int flag);

#ifdef __cplusplus
}
#endif

#endif
