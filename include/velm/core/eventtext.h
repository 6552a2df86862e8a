/* Localized event texts and event time stamps. */
#ifndef VELM_CORE_EVENTTEXT_H
#define VELM_CORE_EVENTTEXT_H

#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The message of an event code in a language ("enu", ...) with the
 * placeholders @1..@4 replaced by the non-empty arguments; a heap string the
 * caller frees with free(), or NULL. */
char *VELMEventTextGet(uint32_t code, const char *szLang, const char *szArg1, const char *szArg2,
                       const char *szArg3, const char *szArg4);
/* Local time as "%Y/%m/%d %H:%M:%S" in a process-wide buffer that each call
 * overwrites. */
char *VELMEventTimeStrGet(time_t t);

#ifdef __cplusplus
}
#endif

#endif
