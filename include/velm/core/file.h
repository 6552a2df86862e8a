/* Key/value files, sectioned files, line operations and file utilities. */
#ifndef VELM_CORE_FILE_H
#define VELM_CORE_FILE_H

#include <stdio.h>

#include "velm/core/strhash.h"
#include "velm/core/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Default line format of the key/value writers, and the appliance-settings one. */
#define VLIBC_KEYVALUE_FORMAT "%s=%s\n"
#define VLIBC_KEYVALUE_QUOTED_FORMAT "%s=\"%s\"\n"

/* Flag of VLIBCFileGetKeyValue: the last occurrence of the key counts. */
#define VLIBC_KEYVALUE_LAST 0x1

/* Line-match flags (VLIBCFileLineMatch and the line finders and editors). */
#define VLIBC_LINE_LAST        0x1   /* the last matching line counts */
#define VLIBC_LINE_PREFIX      0x2   /* pattern at the start of the line */
#define VLIBC_LINE_SUFFIX      0x4   /* pattern at the end of the line */
#define VLIBC_LINE_ENUM_DIR    0x40  /* VLIBCFileEnumDir: directories */
#define VLIBC_LINE_ENUM_FILE   0x80  /* VLIBCFileEnumDir: regular files */
#define VLIBC_LINE_AFTER       0x200 /* VLIBCFileAddLine: insert after the match */
#define VLIBC_LINE_CASELESS    0x400 /* compare upper-cased UTF-8 */

/* ---- key=value files ---- */

/* Copies the value of the first (flags 0x1: last) line of the key.
 * Value length + 1 when found (also for the size query buf NULL, cbBuf 0);
 * 0 when absent; -1 on error (buffer too small, bad argument, open). */
int VLIBCFileGetKeyValue(const char *szFile, const char *szKey, char *szBuf, int cbBuf, int flags);
/* 1 when the key's value equals szExpected ignoring ASCII case, 0 when it
 * differs or cannot be read, iDefault when the key is absent. */
int VLIBCFileCheckKeyValue(const char *szFile, const char *szKey, const char *szExpected, int iDefault);
/* Reads the pairs (all, or only the listed keys) into the caller's hash;
 * returns the hash's item count or -1. */
int VLIBCFileGetKeys(const char *szFile, const VLIBCSzList *pKeyList, VLIBCSzHash **ppHash,
                     const char *szSep);
/* Sets one key (format NULL: "%s=%s\n"); 1 or -1. */
int VLIBCFileSetKeyValue(const char *szFile, const char *szKey, const char *szValue,
                         const char *szFormat);
/* Sets and removes many keys in one rewrite; the used keys leave the hashes.
 * Returns lines written plus lines removed, or -1. */
int VLIBCFileSetKeys(const char *szFile, VLIBCSzHash *pSetHash, VLIBCSzHash *pDelHash,
                     const char *szFormat);
/* Removes every line of the key; the number removed, 0 when none, -1. */
int VLIBCFileRemoveKey(const char *szFile, const char *szKey);
/* mkstemp on the template (rewritten in place) and a write stream on it. */
FILE *VLIBCFileTempfileOpen(char *szTemplate);
/* 1 when the format is a line format "%s", '=', "%s", newline (NULL too); else 0. */
int VLIBCFileCheckFormat(const char *szFormat);

/* ---- sectioned files ---- */

int VLIBCFileLineIsSection(const char *szLine, int cbLine);
int VLIBCFileMatchSection(const char *szLine, int cbLine, const char *szSection);
/* Adds the pairs of the first section of that name to the caller's hash;
 * returns the hash's item count (unchanged when the section is missing), -1. */
int VLIBCFileGetSection(const char *szFile, const char *szSection, VLIBCSzHash **ppHash);
/* Copies one value of a section, cut to cbValue - 1 characters; 0 or -1. */
int VLIBCFileGetSectionValue(const char *szFile, const char *szSection, const char *szKey,
                             char *szValue, int cbValue);
/* Sets one value of an existing, non-empty section; 0 or -1. */
int VLIBCFileSetSectionValue(const char *szFile, const char *szSection, const char *szKey,
                             const char *szValue, const char *szFormat);
/* Pushes every section name in file order; the list's item count or -1. */
int VLIBCFileEnumSection(const char *szFile, VLIBCSzList **ppList);
/* Appends the section unless it exists: 1 added, 0 exists, -1. */
int VLIBCFileAddSection(const char *szFile, const char *szSection, VLIBCSzHash *pHash,
                        const char *szFormat);
/* Rewrites (mode bit 0 set) or removes (clear) a section: 1, 0 not found, -1. */
int VLIBCFileModifySection(const char *szFile, const char *szSection, const char *szNewName,
                           VLIBCSzHash *pHash, int mode, const char *szFormat);
int VLIBCFileSetSection(const char *szFile, const char *szSection, const char *szNewName,
                        VLIBCSzHash *pHash, const char *szFormat);
int VLIBCFileRemoveSection(const char *szFile, const char *szSection);

/* ---- line operations ---- */

int VLIBCFileLineMatch(const char *szLine, const char *szPattern, int flags);
int VLIBCFileLineKeyMatch(const char *szLine, const char *szKey);
/* Copies the first (0x1: last) matching line without its newline; length + 1,
 * 0 when none matches, -1. */
int VLIBCFileGetLine(const char *szFile, const char *szMatch, char *szBuf, int cbBuf, int flags);
/* Pushes every line (newline kept, pieces of at most 1023 characters); 0 or -1. */
int VLIBCFileReadLines(const char *szFile, VLIBCSzList **ppList);
/* Editors: 1 done, 0 nothing matched (file untouched), -1 failure. */
int VLIBCFileAddLine(const char *szFile, const char *szMatch, const char *szLine, int flags);
int VLIBCFileSetLine(const char *szFile, const char *szMatch, const char *szLine, int flags);
/* Replaces (or removes, szNew NULL) up to nMax (< 0: all) whole lines equal to
 * szOld; the number replaced. nMax 0 only counts. */
int VLIBCFileReplaceLine(const char *szFile, const char *szOld, const char *szNew, int nMax);
int VLIBCFileLineComment(const char *szFile, const char *szMatch, int bUncomment);

/* ---- file utilities ---- */

int VLIBCFileCheckDir(const char *szPath);
int VLIBCFileIsRegular(const char *szPath);
int VLIBCFileEnumDir(const char *szDir, const char *szMatch, VLIBCSzList **ppList, int flags);
int VLIBCFileTouch(const char *szPath);
int VLIBCFileRemove(const char *szPath);
int VLIBCFileRename(const char *szOld, const char *szNew);
void VLIBCFileUnlink(const char *szPath);

#ifdef __cplusplus
}
#endif

#endif
