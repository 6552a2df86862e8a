/* File-index queue: changes of indexed shares queued for the file-indexing
 * daemon, the daemon's notify socket, and which shares and paths are never
 * indexed. */
#ifndef VELM_ACCOUNTS_INDEX_H
#define VELM_ACCOUNTS_INDEX_H

#include "velm/core/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_INDEX_SOCKET "/tmp/fileindexd.sck"
#define VELM_INDEX_REQUEST_SIZE 500
#define VELM_INDEX_NAME_MAX 492

/* Queue operations of VELMIndexFindexAdd. */
#define VELM_INDEX_OP_ADD        1 /* "a:" */
#define VELM_INDEX_OP_DELETE     2 /* "d:" */
#define VELM_INDEX_OP_ADD_BIN    3 /* "A:" also out of the recycle bin */
#define VELM_INDEX_OP_MOVE       4 /* "N:new:old" */
#define VELM_INDEX_OP_UPDATE     5 /* "U:" */
#define VELM_INDEX_OP_DELETE_BIN 6 /* "D:" also into the recycle bin */
#define VELM_INDEX_OP_REINDEX    8 /* "R:" the whole share */

/* Notify operations. */
#define VELM_INDEX_NOTIFY_ON  0
#define VELM_INDEX_NOTIFY_OFF 1

int VELMIndexFindexAdd(const char *szPath, const char *szOldPath, int op);
int VELMIndexFindexNotify(const char *szShare, int op);
int VELMIndexFindexIsSpaceEnough(const char *szSharePath);
int VELMShareIsExcludedShare(const char *szName);
int VELMShareExcludedListGet(VLIBCSzList **ppList);
int VELMIndexPathShareAllowed(const char *szPath);
int VELMIndexSyscallCheck(const char *szPath, int number, int mode);
int VELMFileIndexIsSupport(void);
int VELMMediaIndexIsSupport(void);

#ifdef __cplusplus
}
#endif

#endif
