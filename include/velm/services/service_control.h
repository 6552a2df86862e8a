/* Service control: services as units run by their init jobs (upstart jobs
 * and rc.sysv scripts), with run keys and pause reasons kept in their JSON
 * files. A service may require services (started before it, stopped after
 * it), conflict with services (stopped when it starts) and need volumes,
 * shared folders and custom resources. The name "system" is reserved: every
 * control operation refuses it. */
#ifndef VELM_SERVICES_SERVICE_CONTROL_H
#define VELM_SERVICES_SERVICE_CONTROL_H

#include "velm/core/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Codes of this area. */
#define VELMERR_SERVICE_VOLUME     0x8300 /* a required volume is not mounted */
#define VELMERR_SERVICE_CYCLE      0xE900 /* the dependency walk met a cycle */
#define VELMERR_SERVICE_DEPENDENCY 0xEA00 /* a required service is disabled, or dependents are enabled */
#define VELMERR_SERVICE_RESOURCE   0xEB00 /* required resources are missing */
#define VELMERR_SERVICE_CONFLICT   0xEC00 /* a conflicting service is enabled */
#define VELMERR_SERVICE_CLASH      0xED00 /* a service conflicts with one it requires */

/* Service status, also used as bit masks. */
typedef enum {
    VELM_SERVICE_RUNNING = 1,  /* run key "yes", status check passed */
    VELM_SERVICE_DISABLED = 2, /* run key "no" */
    VELM_SERVICE_STOPPED = 4,  /* run key "yes", status check failed */
    VELM_SERVICE_PAUSED = 8    /* run key "pause" */
} VELM_SERVICE_STATUS;

/* Resource kinds (the servicecfg bits of their lists). */
#define VELM_SERVICE_RESOURCE_VOLUME 1
#define VELM_SERVICE_RESOURCE_SHARE  2
#define VELM_SERVICE_RESOURCE_CUSTOM 128

/* Appends the names of all valid services; 0 or -1. */
int VLIBServiceEnum(VLIBCSzList **ppList);
/* The service's status (VELM_SERVICE_STATUS); 0 or -1. */
int VLIBServiceStatusGet(const char *szService, int *pStatus);
/* With pOut: appends the services of pList whose status is in the mask;
 * without: removes from *ppList those whose status is not. 0 or -1. */
int VLIBServiceStatusSelect(VLIBCSzList **ppList, int mask, VLIBCSzList **ppOut);
/* 1 when the run key is "yes" or "pause", else 0. */
int VLIBServiceIsEnabled(const char *szService);
/* 1 when every upstart job runs, every rc.sysv script's status passes and
 * every volume and shared folder of the service is present; 0 when not
 * (also when an item cannot be read, which is logged); -1 without a name. */
int VLIBServiceCheckStatus(const char *szService);
/* 1 when the resource is present, else 0. Custom resources never are. */
int VLIBServiceResourceCheck(int kind, const char *szName);
/* 1 when every resource of the asked kinds of the listed services is
 * present, 0 when not (the missing ones are added to *ppMissing when
 * given), -1 on failure. */
int VLIBServiceResourceTraversal(const VLIBCSzList *pslService, int kinds, VLIBCSzList **ppMissing);
/* As above for the service and everything it requires. */
int VLIBServiceResourceCheckAll(const char *szService, int kinds, VLIBCSzList **ppMissing);
/* Appends the services the service requires, transitively, each before
 * those that require it (not the service itself). On a cycle
 * (VELMERR_SERVICE_CYCLE) the list is replaced by the path of the cycle,
 * outermost first. 0 or -1. */
int VLIBServiceTraversal(const char *szService, VLIBCSzList **ppList);
/* Appends the services that require it, transitively, the farthest first;
 * cycles as above. 0 or -1. */
int VLIBServiceReverseTraversal(const char *szService, VLIBCSzList **ppList);
/* Gathers the conflicting services of the listed ones; when one of them is
 * itself listed (VELMERR_SERVICE_CLASH) the conflict list is replaced by
 * the clashing services. 0 or -1. */
int VLIBServiceConflictServGet(const VLIBCSzList *pslService, VLIBCSzList **ppConflict);
/* -1 when the service or one it requires conflicts with one of them; the
 * list is not changed. 0 or -1. */
int VLIBServiceConflictCheck(const char *szService, VLIBCSzList **ppList);
/* The services to start before the service (dependency order) and the
 * services to stop; -1 on a cycle, a clash or missing resources
 * (VELMERR_SERVICE_RESOURCE). */
int VLIBServiceStartListGet(const char *szService, VLIBCSzList **ppStart, VLIBCSzList **ppConflict);
/* Starts the service with what it requires (stopping what conflicts);
 * without force a disabled required service or an enabled conflicting one
 * refuses. A failure midway leaves the services handled so far started.
 * 0 or -1. */
int VLIBServiceStart(const char *szService, int blForce);
/* Stops the service after its enabled dependents (without force those
 * refuse); 0 or -1. */
int VLIBServiceStop(const char *szService, int blForce);
/* Pauses the service and its dependents; resumes them; 0 or -1. */
int VLIBServicePause(const char *szService);
int VLIBServiceResume(const char *szService);
/* Adds the reason to the service's pause reasons and pauses it; 0 or -1. */
int VLIBServicePauseByReason(const char *szServ, const char *szReason);
/* Removes the reason; the service runs again when no reason is left; 0 or -1. */
int VLIBServiceResumeByReason(const char *szServ, const char *szReason);
/* Restarts the service's init jobs unless it is disabled or paused; 0 or -1. */
int VLIBServiceRestart(const char *szService);

#ifdef __cplusplus
}
#endif

#endif
