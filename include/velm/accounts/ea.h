/* Extended-attribute folders: "@attrdir" and AppleDouble paths, creating the
 * folders, and setting extended attributes (a Mac resource fork goes to the
 * file's "rsrc" fork). */
#ifndef VELM_ACCOUNTS_EA_H
#define VELM_ACCOUNTS_EA_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef VELMERR_EA_PATH_TOO_LONG
#define VELMERR_EA_PATH_TOO_LONG 0xC300 /* an extended-attribute path too long */
#endif
#ifndef VELMERR_EA_MKDIR
#define VELMERR_EA_MKDIR 0x3C00 /* making an extended-attribute folder failed */
#endif

#define VELM_EA_DIR_NAME "@attrdir"
#define VELM_EA_ACL_TOOL "/usr/velm/bin/velmacltool"
/* Longest last component kept in the one-entry-per-stream form. */
#define VELM_EA_NAME_MAX 242

/* Path kinds: a null kind means dir/@attrdir/name/stream (a folder per file);
 * a kind pointing to VELM_EA_KIND_FLAT means dir/@attrdir/name@stream. */
#define VELM_EA_KIND_FLAT 1
/* Modes of VELMEAPath. */
#define VELM_EA_MODE_ATTRDIR 0
#define VELM_EA_MODE_APPLEDOUBLE 1

/* The entry of one stream of a file or folder (mode 0), or its AppleDouble
 * name (mode 1, the stream unused). 0, or -1 with the record set (0xC300 and
 * errno ENAMETOOLONG when it does not fit the buffer). */
int VELMEAPath(const int *pKind, const char *szPath, const char *szStream, char *szBuf, int cbBuf,
               int mode);
/* dir/@attrdir (flat kind) or dir/@attrdir/name (null kind). 0 or -1. */
int VELMEADirPath(const int *pKind, const char *szPath, char *szBuf, int cbBuf);
/* dir/._name. 0 or -1. */
int VELMEAAdPath(const char *szPath, char *szBuf, int cbBuf);
/* Creates an "@attrdir" folder (with bWithParent its parent "@attrdir"
 * first) as root, mode 0777 and the folder ACL; an existing folder is left
 * as it is. 0 or -1. */
int VELMEAMkdir(int bWithParent, const char *szEADirPath);
/* setxattr semantics (flags 1 create only, 2 replace only); the name
 * "com.apple.ResourceFork" is written to the file's "rsrc" fork. 0 or -1;
 * a fork whose write failed may be left truncated or partly written. */
int VELMEAXattrSet(const char *szPath, const char *szName, const void *szValue, long cbValue,
                   int flags);

#ifdef __cplusplus
}
#endif

#endif
