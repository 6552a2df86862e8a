/* Time zone and NTP configuration. */
#ifndef VELM_SERVICES_TIME_H
#define VELM_SERVICES_TIME_H

#ifdef __cplusplus
extern "C" {
#endif

/* Selects the zone: "/etc/localtime", `timezone` in "/etc/velminfo.conf",
 * "/etc/TZ", "/etc/sysconfig/clock" and the kernel's time zone. The clock
 * file's UTC line follows the zone's own daylight-saving rules; the caller's
 * flag (what VELMZoneIsDayLightSaving last read) is not needed for that and
 * is accepted for the callers that pass it. 1 done, -1 failure (the files
 * written before the failing one keep the new zone). */
int VELMZoneSet(const char *szZone, int blDayLightSaving);
/* The configured zone name. Stores length + 1 in *pcbNeeded; with szBuf NULL
 * and cbBuf 0 only that size is asked for. 0 or -1 (VELMERR_BUFFER_SMALL
 * when the buffer is too small). */
int VELMZoneGet(char *szBuf, int cbBuf, int *pcbNeeded);
/* *pblDayLightSaving = 1 when the clock file's UTC is "true" (any case),
 * else 0; 0 or -1. */
int VELMZoneIsDayLightSaving(int *pblDayLightSaving);
/* Replaces the first line of "/etc/ntp.conf" containing szMatch by szLine,
 * appends szLine when none does, or removes that line when szLine is NULL
 * (no such line is success). Comment lines never match. 0, or -1 with the
 * file as it was. */
int VELMTimeUpdateConf(const char *szMatch, const char *szLine);

#ifdef __cplusplus
}
#endif

#endif
