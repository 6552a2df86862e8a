/* User databases: key/value caches of "/etc/passwd", "/etc/shadow" and the
 * appliance's user files under "/tmp", keyed by upper-cased user names and
 * rebuilt whenever a source file is newer or a database file is damaged. */
#ifndef VELM_ACCOUNTS_USER_H
#define VELM_ACCOUNTS_USER_H

#include <sys/types.h>

#include "velm/core/bdb.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_USER_DB_NAME         "/tmp/.db.user.name.4418"
#define VELM_USER_DB_UID          "/tmp/.db.user.uid.4418"
#define VELM_USER_DB_MISC         "/tmp/.db.user.misc.4418"
#define VELM_USER_DB_APPPRIVILEGE "/tmp/.db.user.appprivilege.4418"
#define VELM_USER_DB_SHADOW       "/tmp/.db.user.shadow.4418"
#define VELM_USER_DB_SMB          "/tmp/.db.user.smb.4418"

#define VELM_USER_CURRENT_UID_KEY "#CURRENT_UID" /* stored with its NUL */

/* Authentication kinds of a name (VELMGetAuthType). */
#define AUTH_LOCAL  1
#define AUTH_DOMAIN 2
#define AUTH_LDAP   8

/* Codes of the account databases. */
#define VELMERR_USER_UNPACK    0x1A00 /* a packed record does not unpack into its fields */
#define VELMERR_USER_NOT_FOUND 0x1D00
#define VELMERR_USER_DB_WALK   0x9900

/* The five user databases, in this order. */
typedef struct {
    VLIBC_BDB *pdbName;
    VLIBC_BDB *pdbUid;
    VLIBC_BDB *pdbMisc;
    VLIBC_BDB *pdbAppPrivilege;
    VLIBC_BDB *pdbShadow;
} VELM_USER_DB;

/* The database of the file-sharing password file; only root may read it. */
typedef struct {
    VLIBC_BDB *pdbSmb;
} VELM_USER_SECRET_DB;

/* Records of the unpack operations: one heap block each, freed with free(). */
typedef struct {
    char *szName;
    char *szPassword;
    uid_t uid; /* (uid_t)-1 for "-1" */
    gid_t gid;
    char *szComment;
    char *szHome;
    char *szShell;
} VELM_USER;

typedef struct {
    char *szName;
    char *szPassword;
    unsigned long ulLastChange;
    long lMin;
    long lMax;
    long lWarn;
    long lInactive;
    long lExpire;
    unsigned long ulReserved;
} VELM_USER_SHADOW;

typedef struct {
    char *szFirst;
    long lSecond;
    char *rgszField[4]; /* fields three to six */
} VELM_USER_SEVEN_FIELDS;

/* Stores one line of a source file under its upper-cased first field (key
 * with its NUL, line with its NUL). 1 stored, 0 line skipped, -1 fails the
 * build. */
typedef int (*VELM_DB_LINE_HANDLER)(VLIBC_BDB *pdb, const char *szKey, int cbKey, const char *szLine,
                                    int cbLine, void *pArg);

/* A handle on the user (secret) databases, rebuilt first when stale or
 * damaged; NULL on failure. */
VELM_USER_DB *VELMUserDbOpen(void);
VELM_USER_SECRET_DB *VELMUserSecretDbOpen(void);
/* Closes every database and frees the handle (NULL allowed); returns NULL. */
VELM_USER_DB *VELMUserDbClose(VELM_USER_DB *pdbUser);
VELM_USER_SECRET_DB *VELMUserSecretDbClose(VELM_USER_SECRET_DB *pdbSecret);
/* Opens the database files (with the suffix, when given) into a new handle
 * (one already there is closed first): 0 or -1. */
int VELMUserDbOpenFromFiles(VELM_USER_DB **ppdbUser, int flags, const char *szSuffix);
int VELMUserSecretDbOpenFromFiles(VELM_USER_SECRET_DB **ppdbSecret, int flags, const char *szSuffix);

/* 1 when the upper-cased name is a user; its stored spelling into szRealName. */
int VELMUserDbCheckExist(VELM_USER_DB *pdbUser, const char *szNameUpper, char *szRealName, int cbRealName);
/* Where the name's account lives: AUTH_LOCAL, AUTH_DOMAIN, AUTH_LDAP, or 0. */
int VELMGetAuthType(const char *szName);

/* Fills the open databases from the source files: 0 or -1 (partly filled). */
int VELMUserDbBuild(VELM_USER_DB *pdbUser);
int VELMUserSecretDbBuild(VELM_USER_SECRET_DB *pdbSecret);
/* Stores each line of the file with at least numFields fields through the
 * handler (as it is when NULL): 0 or -1. */
int VELMDbBuildFromConf(VLIBC_BDB *pdb, const char *szFilename, int numFields, VELM_DB_LINE_HANDLER pfnHandler,
                        void *pArg);
/* Stores the shadow line with its password field cleared: 1 stored, 0
 * skipped, -1. */
int VELMUserInsertShadow(VLIBC_BDB *pdbShadow, const char *szKey, int cbKey, const char *szLine, int cbLine);
/* Rewrites every shadow record through VELMUserInsertShadow: 0 or -1. */
int VELMUserDbClearPassword(VLIBC_BDB *pdbShadow);

/* Builds the databases into temporary files and renames them over the
 * live ones one by one: 0, or -1 (a live file is never half-written, but
 * the set may mix rebuilt and old files; the next open rebuilds again). */
int VELMUserDbRebuild(void);
int VELMUserSecretDbRebuild(void);
/* Rebuilds and reopens the handle when the databases are stale or damaged:
 * 0 (fresh, or rebuilt), or -1. */
int VELMUserDbCheckAndRebuild(VELM_USER_DB **ppdbUser);
int VELMUserSecretDbCheckAndRebuild(VELM_USER_SECRET_DB **ppdbSecret);
/* 1 when every file of the null-terminated list exists and is large enough. */
int VELMUserDbHealthCheck(const char *const *rgszDbFileName);
/* 1 when the source file changed since the database was built, 0, -1. */
int VELMUserDbSyncTimeCompare(VLIBC_BDB *pdb, const char *szFilename);
/* Records the source files' times in the databases: 0 or -1. */
int VELMUserDbSyncTimeSet(VELM_USER_DB *pdbUser);
int VELMUserSecretDbSyncTimeSet(VELM_USER_SECRET_DB *pdbSecret);
/* Sets the mode of szFilename and renames it over szTarget: 0, or -1 with
 * the target untouched (szFilename, once opened, is removed). */
int VELMFileReplace(const char *szTarget, const char *szFilename, mode_t mode);

/* A new record of the passwd, shadow or seven-field line (one block, free
 * with free()), or NULL (VELMERR_USER_UNPACK when the line does not unpack). */
VELM_USER *VELMUserUnpack(const char *szPacked);
VELM_USER_SHADOW *VELMUserUnpackShadow(const char *szPacked);
VELM_USER_SEVEN_FIELDS *VELMUserUnpackSevenFields(const char *szPacked);

/* 1 when LDAP is bound and its daemon's pid file names a pid (stored in
 * *pPid when given); else 0. */
int VELMLdapIsBound(int *pPid);

#ifdef __cplusplus
}
#endif

#endif
