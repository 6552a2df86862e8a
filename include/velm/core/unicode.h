/* Unicode helpers on ICU: case-insensitive UTF-8 comparison by the root
 * collator, upper-casing, code-point counting. */
#ifndef VELM_CORE_UNICODE_H
#define VELM_CORE_UNICODE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct UCollator;

/* -1, 0 or 1 comparing the upper-cased texts by the collator; -2 on failure. */
int VLIBCUnicodeUTF8StrCaseCmp(const char *sz1, const char *sz2);
/* Byte length of the upper-cased text (whether or not it fitted cbOut; it is
 * copied only when shorter than cbOut, else szOut is emptied); -1. */
int VLIBCUnicodeUTF8StrUpper(const char *szText, char *szOut, int cbOut);
/* Number of code points; -1. */
int VLIBCUnicodeUTF8StrCountChar(const char *szText);
/* Upper-cases a NUL-terminated UTF-16 text into the heap buffer *ppBuf of
 * cchBuf code units, reallocating it when too small; length or -1. */
int VLIBCUnicodeUTF16StrUpper(const uint16_t *wszText, uint16_t **ppBuf, int cchBuf);
/* The process-wide collator, opened at first use; null on failure. */
struct UCollator *VLIBCUnicodeOpenCollator(void);
/* 1 and the process-wide locale name (empty: the root locale) through
 * *pszName; -1 when szLocale is given and not an accepted name. */
int VLIBCUnicodeGetLocale(const char *szLocale, const char **pszName);

#ifdef __cplusplus
}
#endif

#endif
