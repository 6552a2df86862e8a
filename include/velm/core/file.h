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
/* The writers rewrite the file through a temporary beside it and a rename,
 * keeping its owner and mode: a failure (-1) leaves the file as it was.
 * Keys, values and lines with CR or LF are refused (VELMERR_BAD_PARAMETERS). */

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
/* mkstemp on the template (rewritten in place) and a write stream on it;
 * NULL on failure (no file left). */
FILE *VLIBCFileTempfileOpen(char *szTemplate);
/* 1 when the format is a line format "%s", '=', "%s", newline (NULL too); else 0. */
int VLIBCFileCheckFormat(const char *szFormat);

/* ---- sectioned files ---- */

/* 1 when the line is a section header ("[name]"), else 0. */
int VLIBCFileLineIsSection(const char *szLine, int cbLine);
/* 1 when the line is the header of that section, else 0. */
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
/* Replaces a section's pairs (and name, when szNewName is given): 1, 0 when
 * there is no such section (nothing added, VELMERR_NOT_FOUND), -1. */
int VLIBCFileSetSection(const char *szFile, const char *szSection, const char *szNewName,
                        VLIBCSzHash *pHash, const char *szFormat);
/* Removes a section: 1, 0 not found (VELMERR_NOT_FOUND), -1. */
int VLIBCFileRemoveSection(const char *szFile, const char *szSection);

/* ---- line operations ---- */
/* Editors rewrite the file as the key/value writers do: -1 leaves it as it
 * was. (VLIBCFileAddLine appending at the end writes in place instead.) */

/* 1 when the line (not a '#' or ';' comment) matches under the flags, else 0. */
int VLIBCFileLineMatch(const char *szLine, const char *szPattern, int flags);
/* 1 when the line is a "key=value" line of that key, else 0. */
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
/* Comments out (or uncomments) the lines containing szMatch: 1 when a line
 * changed, 0 when none did (file untouched, VELMERR_NOT_FOUND), -1. */
int VLIBCFileLineComment(const char *szFile, const char *szMatch, int bUncomment);

/* ---- file utilities ---- */

/* 1 when the absolute path (not "/") is an existing directory, else 0. */
int VLIBCFileCheckDir(const char *szPath);
/* 1 when the path is a regular file (links followed), else 0. */
int VLIBCFileIsRegular(const char *szPath);
/* Pushes the names of the directory's entries (flags: directories and/or
 * files, optional match); the list's item count, or -1. */
int VLIBCFileEnumDir(const char *szDir, const char *szMatch, VLIBCSzList **ppList, int flags);
/* 0 when the path is a regular file or was created empty, else -1. */
int VLIBCFileTouch(const char *szPath);
/* remove(3), rename(2) and unlink(2) with their results (unlink: none). */
int VLIBCFileRemove(const char *szPath);
int VLIBCFileRename(const char *szOld, const char *szNew);
void VLIBCFileUnlink(const char *szPath);

#ifdef __cplusplus
}
#endif

#endif
