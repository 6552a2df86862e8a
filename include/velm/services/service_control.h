/* Service control: services as units run by their init jobs (upstart jobs
 * and rc.sysv scripts), with run keys and pause reasons kept in their JSON
 * files. */
#ifndef VELM_SERVICES_SERVICE_CONTROL_H
#define VELM_SERVICES_SERVICE_CONTROL_H

#include "velm/core/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Appends the names of all valid services; 0 or -1. */
int VLIBServiceEnum(VLIBCSzList **ppList);
/* Restarts the service's init jobs unless it is disabled or paused; 0 or -1. */
int VLIBServiceRestart(const char *szService);
/* Adds the reason to the service's pause reasons and pauses it; 0 or -1. */
int VLIBServicePauseByReason(const char *szServ, const char *szReason);
/* Removes the reason; the service runs again when no reason is left; 0 or -1. */
int VLIBServiceResumeByReason(const char *szServ, const char *szReason);

#ifdef __cplusplus
}
#endif

#endif
