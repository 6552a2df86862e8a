/* Shared folders: the share record, the share database
 * "/usr/velm/etc/velmshare.db", the file-sharing configuration regenerated
 * from it, single attributes and paths of a share, and the replication hooks
 * that follow share changes. */
#ifndef VELM_ACCOUNTS_SHARE_H
#define VELM_ACCOUNTS_SHARE_H

#include <stdint.h>

#include "velm/core/bdb.h"
#include "velm/core/strhash.h"
#include "velm/core/strlist.h"
#include "velm/services/plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_SHARE_DB_PATH      "/usr/velm/etc/velmshare.db"
#define VELM_SHARE_SMB_CONF     "/usr/velm/etc/smb.conf"
#define VELM_SHARE_RIGHT_MAP    "/usr/velm/etc/share_right.map"
#define VELM_SHARE_FINDEX_SQL   "/usr/velm/etc.defaults/fileindex.sql"
#define VELM_SHARE_FINDEX_DB    "VELM@.fileindexdb"
#define VELM_SHARE_FINDEX_QUEUE "VELM@file_index_queue"

/* Longest database key, its NUL included. */
#define VELM_SHARE_KEY_MAX 492
/* Longest share name in characters (UTF-8 code points). */
#define VELM_SHARE_NAME_MAX 32

/* Codes of shared folders. */
#define VELMERR_SHARE_INVALID      0x1200 /* a shared folder fails validation */
#define VELMERR_SHARE_EXISTS       0x1300 /* the name is already taken in the share database */
#define VELMERR_SHARE_NOT_FOUND    0x1400 /* no such record in the share database */
#define VELMERR_VOLUME_UNUSABLE    0x8300 /* the volume is not mounted or not usable */
#define VELMERR_PATH_NOT_ABSOLUTE  0x9A00 /* a share path that does not begin with "/" */
#define VELMERR_VOLUME_PATH        0xBE00 /* a path that does not parse as a volume path */
#define VELMERR_SHARE_VALUE        0xBF00 /* a stored value without its texts */
#define VELMERR_FINDEX_UNSUPPORTED 0xD100 /* file indexing not available */
#define VELMERR_FINDEX_OFF         0xD200 /* the share's file index is off */
#define VELMERR_SHARE_ACL_STATE    0xD700 /* the share cannot use access-control-list mode */
#define VELMERR_SHARE_ENC_STATE    0xE800 /* the share's encryption is not allowed there */
#define VELMERR_SHARE_CONF_CLEANUP 0x3900 /* a failed regeneration left its temporary behind */

/* Status bits. */
#define VELM_SHARE_STATUS_ENC_SHOW       0x1   /* with 0x2: the "show"/"no" pair */
#define VELM_SHARE_STATUS_ENCRYPTED      0x2
#define VELM_SHARE_STATUS_AUTODECRYPT    0x4
#define VELM_SHARE_STATUS_FORBIDDEN      0x8   /* members of "users" denied */
#define VELM_SHARE_STATUS_MEDIAINDEX     0x20
#define VELM_SHARE_STATUS_FILEINDEX      0x40
#define VELM_SHARE_STATUS_ACL            0x80
#define VELM_SHARE_STATUS_RECYCLE        0x100
#define VELM_SHARE_STATUS_RECYCLE_ADMIN  0x200
#define VELM_SHARE_STATUS_HIDE_UNREADABLE 0x400
#define VELM_SHARE_STATUS_WIN_SHARE      0x800
#define VELM_SHARE_STATUS_SKIP_SMB_PERM  0x1000

/* FTP restriction bits. */
#define VELM_SHARE_FTP_NO_LIST     0x1
#define VELM_SHARE_FTP_NO_MODIFY   0x2
#define VELM_SHARE_FTP_NO_DOWNLOAD 0x4

/* Share kinds of VELMShareEnum (combinable; valid flags 1 to 0x30F). */
#define VELM_SHARE_ENUM_LOCAL     0x1
#define VELM_SHARE_ENUM_USB       0x2
#define VELM_SHARE_ENUM_SATA      0x4
#define VELM_SHARE_ENUM_GLUSTER   0x8
#define VELM_SHARE_ENUM_ENC_SHOW  0x100 /* status bits 0x3 */
#define VELM_SHARE_ENUM_ENC_HIDE  0x200 /* status bit 0x2 only */
#define VELM_SHARE_ENUM_ALL       0x30F

/* Location kinds of a share path (VELMShareLocTypeGet). */
#define VELM_SHARE_LOC_NONE      0
#define VELM_SHARE_LOC_INTERNAL  1
#define VELM_SHARE_LOC_EXTERNAL  2 /* the root of a USB or eSATA share */
#define VELM_SHARE_LOC_SHARESTORE 3 /* under a removable volume's "@sharestore" */
#define VELM_SHARE_LOC_GLUSTER   4

/* One shared folder: a single heap block holding these fields and the texts
 * they point to (an empty text points at a NUL inside the block). Free with
 * VELMShareFree. */
typedef struct {
    char *szName;
    char *szComment;
    char *szPath;
    char *szInvalidUsers; /* comma-separated users and "@"-groups denied */
    char *szWriteList;
    char *szReadList;
    int32_t version;      /* always 2 */
    int32_t browseable;
    int32_t ftpRestrict;  /* VELM_SHARE_FTP_* bits */
    int32_t status;       /* VELM_SHARE_STATUS_* bits */
    uint32_t cbPacked;    /* exact length of the record's database value */
    int32_t keyLength;    /* encryption key length, 32 or 16 */
} VELM_SHARE;

/* An open share database. */
typedef struct {
    VLIBC_BDB *pBdb;
} VELM_SHARE_DB;

/* ---- records, names and the database ---- */

VELM_SHARE *VELMShareAlloc(const VELM_SHARE *pTemplate);
VELM_SHARE *VELMShareFree(VELM_SHARE *pShare);
VELM_SHARE *VLIBShareAllocFromConf(const char *szName, const VLIBCSzHash *pConf, int bNormalize);
char *VLIBShareGetValidUGList(const char *szList);
VLIBCSzList *ShareGetValidUGSzList(const VLIBCSzList *pslNames);

int VELMShareNameIsLegal(const char *szName);
int VELMShareNameIsValid(const char *szName);
int VELMShareIsSpecialName(const char *szName);
int VELMShareDefaultStatusGet(const char *szName);
int VELMShareSectionTypeGet(const char *szName);
int VELMShareParseSectionName(const char *szSection, char *szBuf, int cbBuf);

VELM_SHARE_DB *VELMShareDBOpen(void);
void VELMShareDBClose(VELM_SHARE_DB *pDb);
int VELMShareDBSet(VELM_SHARE_DB *pDb, const char *szOldName, const VELM_SHARE *pShare);
int VELMShareDBGet(VELM_SHARE_DB *pDb, const char *szName, VELM_SHARE **ppShare);
int VELMShareDBDelete(VELM_SHARE_DB *pDb, const char *szName);
int VELMShareDBCheckExists(VELM_SHARE_DB *pDb, const char *szKey, int cchKey, char *szName, int cbName);
int VELMShareDBCursorGet(VELM_SHARE_DB *pDb, VELM_SHARE **ppShare);
char *VELMShareDBPack(const VELM_SHARE *pShare);
int VELMShareDBUnPack(const char *szValue, VELM_SHARE **ppShare);
int VELMShareDBEnumTypeMatched(const VELM_SHARE *pShare, int flags);

int VELMShareGet(const char *szName, VELM_SHARE **ppShare);
int VELMShareEnum(VLIBCSzList **ppList, int flags);
const char *VELMSharePathGet(const VELM_SHARE *pShare);
int VELMSharePathGetByName(const char *szName, char *szBuf, int cbBuf);
int VELMShareVolPathGet(const char *szSharePath, char *szVolPath, int sizeVolPath);
int VELMShareLocTypeGet(const char *szPath);
int VELMShareIsUsb(const char *szName);
int VELMShareIsSata(const char *szName);
int VELMShareIsGluster(const VELM_SHARE *pShare);

/* ---- update and the file-sharing configuration ---- */

int VELMShareUpdate(const VELM_SHARE *pShare);
int VELMShareValidate(const VELM_SHARE *pShare);
void UpdateServiceConf(const VELM_SHARE *pOld, const VELM_SHARE *pNew);
int VELMShareDBDump(VELM_SHARE_DB *pDb);
int RemoveSameUsers(char *szUserList);
int VELMShareMapSet(const char *szOldName, const VELM_SHARE *pNew, const char *szGuid);
#define VELM_SHARE_FINDEX_ON  1
#define VELM_SHARE_FINDEX_OFF 2
int VELMShareFindexSet(int op, const char *szName);
int ShareSetPluginInit(VLIB_PLUGIN **ppPlugin);
int ShareSetPluginAction(VLIB_PLUGIN *pPlugin, int action, const VELM_SHARE *pOld, const VELM_SHARE *pNew,
                         int result);
void ShareSetPluginExit(VLIB_PLUGIN *pPlugin);
int VELMShareIsAclShare(const VELM_SHARE *pShare);

/* ---- attributes, paths and look-ups ---- */

int VELMShareACLStatusGet(const VELM_SHARE *pShare, int *pOn);
int VELMShareFileIndexStatusGet(const VELM_SHARE *pShare, int *pOn);
int VELMShareIsAutodecryptGet(const VELM_SHARE *pShare, int *pOn);
int VELMShareIsEncryptionGet(const VELM_SHARE *pShare, int *pOn);
int VELMShareIsEncryptedGet(const VELM_SHARE *pShare, int *pOn);
int VELMShareIsWinShareGet(const VELM_SHARE *pShare, int *pOn);
int VELMShareIsSkipSmbPermGet(const VELM_SHARE *pShare, int *pOn);
int VELMShareRecycleStatusGet(const VELM_SHARE *pShare, int *pOn);
int VELMShareRecycleAdminOnlyStatusGet(const VELM_SHARE *pShare, int *pOn);
int VELMShareRecycleStatusSet(VELM_SHARE *pShare, int on);
int VELMShareRecycleAdminOnlyStatusSet(VELM_SHARE *pShare, int on);
int VELMRecycleStatusSet(const char *szShare, int on);
int VELMRecycleAdminOnlyStatusSet(const char *szShare, int on);
const char *VELMShareNameGet(const VELM_SHARE *pShare);
int VELMShareIsEqual(const VELM_SHARE *pA, const VELM_SHARE *pB);
int VELMShareCheckFolderState(const char *szPath);
int VELMShareBinPathGet(const char *szSharePath, char *szBuf, int cbBuf);
int VELMShareEncryptionPathGet(const char *szSharePath, char *szBuf, int cbBuf);
int VELMShareFindexDbPathGet(const char *szName, char *szOutDBPath, int cbOutLen);
int VELMShareFindexQueuePathGet(const char *szName, char *szOutQuenePath, int cbOutLen);
#define VELM_SHARE_ATTR_PATH 1
int VELMShareGetByAttrStr(const char *szShareAttr, int kind, VELM_SHARE **ppShare);
int VELMShareDBGetByAttrStr(VELM_SHARE_DB *pShareDb, const char *szShareAttr, int kind, VELM_SHARE **ppShare);
/* Name kinds (VELMShareNameKindGet). */
#define VELM_SHARE_NAME_ORDINARY 0
#define VELM_SHARE_NAME_SPECIAL  1
#define VELM_SHARE_NAME_RESERVED 2
#define VELM_SHARE_NAME_NO_DISKS 8
#define VELM_SHARE_NAME_USB      10
#define VELM_SHARE_NAME_SATA     18
int VELMShareNameKindGet(const char *szName);
int VELMShareNameIsExternal(const char *szName, int *pKind);

/* ---- replication hooks ---- */

int VELMShareT7kWatchedShareUpdate(const VELM_SHARE *pOld, const VELM_SHARE *pNew);
int VELMShareIsFileIndexEnabled(const char *szPath);

#ifdef __cplusplus
}
#endif

#endif
