/* Init jobs: upstart jobs driven through "/sbin/initctl" and rc.sysv
 * scripts "/usr/velm/etc/rc.sysv/<name>.sh", one at a time or all the jobs
 * of one service. Job names become tool arguments and paths: a name that is
 * empty, holds '/', CR or LF, or begins with '.' is refused
 * (VELMERR_BAD_PARAMETERS). */
#ifndef VELM_SERVICES_SERVICE_INITJOB_H
#define VELM_SERVICES_SERVICE_INITJOB_H

#include "velm/core/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Codes of this area. */
#define VELMERR_SERVICE_ENABLE 0x3900 /* an override file could not be removed */
#define VELMERR_SERVICE_RELOAD 0xD300 /* an upstart job to reload is not started */
#define VELMERR_SERVICE_SCRIPT 0xD400 /* the init tool or a script reported a failure */

/* Job kinds. */
#define VLIB_INITJOB_UPSTART 0
#define VLIB_INITJOB_SYSV    1

/* Goals and states of an upstart job, as "status" prints them. */
#define VLIB_INITJOB_GOAL_START 0
#define VLIB_INITJOB_GOAL_STOP  1
typedef enum {
    VLIB_INITJOB_WAITING = 0,
    VLIB_INITJOB_STARTING = 1,
    VLIB_INITJOB_PRE_START = 2,
    VLIB_INITJOB_SPAWNED = 3,
    VLIB_INITJOB_POST_START = 4,
    VLIB_INITJOB_RUNNING = 5,
    VLIB_INITJOB_PRE_STOP = 6,
    VLIB_INITJOB_STOPPING = 7,
    VLIB_INITJOB_KILLED = 8,
    VLIB_INITJOB_POST_STOP = 9
} VLIB_INITJOB_STATE;

/* Actions on all the jobs of a service. */
#define VLIB_SERVICE_ACTION_START   0
#define VLIB_SERVICE_ACTION_STOP    1
#define VLIB_SERVICE_ACTION_RESTART 2
#define VLIB_SERVICE_ACTION_RELOAD  3
#define VLIB_SERVICE_ACTION_PAUSE   4 /* stops, as VLIB_SERVICE_ACTION_STOP */

/* Goal and state of an upstart job from the first line of "status": 0, or
 * -1 (VELMERR_OPEN when the tool could not start, VELMERR_FORMAT when the
 * line names no known goal and state). */
int VLIBServicectlStatus(const char *szJob, int *pGoal, int *pState);
/* 1 when the job runs (upstart: goal start, state running; rc.sysv: its
 * "status" exits 0), else 0 (also for bad arguments). */
int VLIBServicectlIsJobRunning(const char *szJob, int kind);
/* One job of either kind. An upstart start also clears the job's override
 * file, a stop writes it; an upstart restart is stop, start and enable.
 * Reloading "httpd-user" or "php-fpm" signals the process of its pid file.
 * 0, or -1 (VELMERR_SERVICE_SCRIPT when the tool or script failed; an
 * unknown kind: VELMERR_BAD_PARAMETERS). */
int VLIBServicectlStart(const char *szJob, int kind);
int VLIBServicectlStop(const char *szJob, int kind);
int VLIBServicectlRestart(const char *szJob, int kind);
int VLIBServicectlReload(const char *szJob, int kind);
/* Upstart jobs. A start of a job whose goal is start already waits (one
 * status read a second, at most 600) until it runs; a stop likewise until
 * it waits. A wait that runs out gives -1 without a code of its own.
 * A reload needs goal start (else VELMERR_SERVICE_RELOAD); the tool's
 * answer "initctl: Not running" counts as done. 0 or -1. */
int VLIBServicectlJobStart(const char *szJob);
int VLIBServicectlJobStop(const char *szJob);
int VLIBServicectlJobReload(const char *szJob);
/* Keeps the job from starting at boot ("/etc/init/<job>.override" holding
 * "manual"; an existing file is left as it is), or removes that file
 * (VELMERR_SERVICE_ENABLE when it cannot be removed). 0 or -1. */
int VLIBServicectlJobDisable(const char *szJob);
int VLIBServicectlJobEnable(const char *szJob);

/* Carries out the action (VLIB_SERVICE_ACTION_*) on the service's jobs:
 * jobs that another enabled service also lists are not stopped, jobs of the
 * global "brand-new-start-stop-job" list are restarted where others would
 * be started, and only jobs of "hup-replace-by-restart-job" are restarted
 * where the others are reloaded. Start, restart and reload end with the
 * service's status check. 0 or -1. */
int VLIBServiceInitjobAction(const char *szService, int action);
/* Starts the jobs (brand-new ones restarted, after the others); restarts
 * them all (every job stopped first). 0 or -1 at the first failure. */
int InitJobStart(const VLIBCSzList *pslUpstart, const VLIBCSzList *pslSysv);
int InitJobRestart(const VLIBCSzList *pslUpstart, const VLIBCSzList *pslSysv);
/* Number of services with run key "yes" whose upstart (bit 4) or rc.sysv
 * (bit 8) list holds the job, or -1. */
int VLIBServiceInitjobReferenceCount(const char *szJob, int bit);
/* Appends to *ppslBrandNewJob the jobs of pslQueryJob that the global
 * "brand-new-start-stop-job" list names (in that list's order); returns how
 * many, 0 for bad arguments (VELMERR_BAD_PARAMETERS), -1 when the global
 * list cannot be read. */
int VLIBServiceIsBrandNewStartStopJob(const VLIBCSzList *pslQueryJob, VLIBCSzList **ppslBrandNewJob);

#ifdef __cplusplus
}
#endif

#endif
