/* String helpers: trim, split, printf into heap strings, append, replace,
 * lower-case, colon decoding, backslash escaping and buffer growth. */
#ifndef VELM_CORE_STR_H
#define VELM_CORE_STR_H

#include <stdarg.h>
#include <stddef.h>

#include "velm/core/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Trims tab, LF, CR and blank at both ends, then one pair of enclosing double
 * quotes. A null output (or szOut == szText) trims in place, and the text must
 * then be writable. Returns the new length, or -1. */
int VLIBCStrTrimSpace(const char *szText, char *szOut);

/* Pushes every token (empty ones included); the number pushed, or -1. */
int VLIBCStrSep(const char *szText, const char *szSep, VLIBCSzList **ppList);
/* Pushes the non-empty tokens; the number pushed, or -1. */
int VLIBCStrTok(const char *szText, const char *szSep, VLIBCSzList **ppList);
/* Cuts the next non-empty token out of *pszCursor in place; null at the end. */
char *VLIBCStrSepNonEmpty(char **pszCursor, const char *szSep);
/* Pushes the trimmed key and then the trimmed value of "key=value"; 0 or -1. */
int VLIBCStrSepPair(const char *szLine, VLIBCSzList **ppList);

/* A new heap string (free with VLIBCStrFree), or null. */
char *VLIBCStrGet(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* Formats into szBuf of *pcbAlloc bytes (a new buffer when szBuf is null),
 * growing it; returns the buffer (perhaps moved) and stores its size, or null
 * (after a formatting or growth failure the buffer has been freed). */
char *VLIBCStrSet(char *szBuf, size_t *pcbAlloc, size_t *pcchLen, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
/* 0 done, 1 buffer grown (format again with a fresh argument list), -1 (the
 * buffer is then freed and *pszNew null, unless an argument was bad). */
int VLIBCStrVPrintfGrow(char **pszNew, size_t *pcbAlloc, size_t *pcchLen, const char *format, va_list ap)
    __attribute__((format(printf, 4, 0)));
/* Frees a string of this library (NULL allowed). */
void VLIBCStrFree(char *sz);

/* Appends to a heap string *pszBuf of *pcbBuf bytes (both may start as
 * null / 0); 0 or -1 with the string unchanged. */
int VLIBCStrCat(char **pszBuf, int *pcbBuf, const char *szAdd);

/* Replaces the first occurrence of szFind: into szOut, or in place (szOut
 * null; szText writable, cbOut its buffer size). 1 replaced, 0 not found, -1. */
int VLIBCStrReplace(const char *szText, const char *szFind, const char *szReplace, char *szOut, int cbOut);
/* VLIBCStrReplace with an empty replacement. */
int VLIBCStrRemoveFirst(const char *szText, const char *szFind, char *szOut, int cbOut);

/* ASCII lower-casing into szOut, or in place when szOut is null; returns the
 * text written, or NULL. */
char *VLIBCStrCaseLower(const char *szText, int reserved, char *szOut, int cbOut);

/* ";," becomes ":" and ";;" becomes ";"; returns the decoded length, or -1. */
int VLIBCStrDecodeColon(const char *szText, char *szOut, int cbOut);
/* Every character preceded by a backslash; 0, or -1 (partial output). */
int VLIBCStrBackslashEscape(const char *szText, char *szOut, int cbOut);

/* Makes *ppData (null or a heap buffer of *pcbAlloc bytes) hold cbNeed bytes.
 * On a failed reallocation the old buffer is freed and *ppData is null. */
int VLIBCCheckAndRealloc(void **ppData, size_t *pcbAlloc, size_t cbNeed);
/* realloc that frees the old block when the size is 0 or the call fails. */
void *VLIBCReallocOrFree(void *pData, size_t cbSize);

#ifdef __cplusplus
}
#endif

#endif
