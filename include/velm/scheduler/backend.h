/* Scheduler backends: the registry, the ordinary task backend (tasks in the
 * task store, run from "/etc/crontab" through the task runner) and the power
 * schedule backend (the power-on and power-off entries shown as tasks). */
#ifndef VELM_SCHEDULER_BACKEND_H
#define VELM_SCHEDULER_BACKEND_H

#include <stddef.h>

#include "velm/scheduler/power.h"
#include "velm/scheduler/task.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The program crond starts for every enabled stored task. */
#define VELM_SCHED_TASK_RUNNER "/tmp/velmschedtask"
/* The tool crond runs at every enabled power-off time. */
#define VELM_POWEROFF_CHECK_PATH "/usr/velm/bin/velm_poweroff_feasible_check"

#define VELM_SCHED_BACKEND_MAX 16

/* Run status codes of a backend's run operation. */
#define VELM_SCHED_RUN_DONE 3        /* ended with exit status 0; comment empty */
#define VELM_SCHED_RUN_NOT_STARTED 4 /* the command interpreter did not start */
#define VELM_SCHED_RUN_SIGNALED 6    /* comment: the signal number */
#define VELM_SCHED_RUN_FAILED 7      /* comment: the exit status */

/* One backend; an absent operation is a null entry. */
typedef struct {
    long id;
    const char *szName;
    int (*sync_all)(void);
    int (*create)(VELM_SCHED_TASK *pTask);
    int (*edit)(VELM_SCHED_TASK *pTask);
    int (*delete_by_id)(long id);                          /* 1 removed, 0 not stored, -1 */
    int (*get_default)(VELM_SCHED_TASK *pTask);
    int (*owns_id)(long id);                               /* non-zero: the id is the backend's */
    int (*get_by_id)(long id, VELM_SCHED_TASK *pTask);     /* 1 found, 0 not found, -1 */
    int (*run)(VELM_SCHED_TASK *pTask, int *pStatusCode, char *szComment, int cbComment);
    int (*list)(VELM_SCHED_TASK **ppTaskList, VELM_SCHED_TASK_FILTER fnFilter); /* count or -1 */
} VELM_SCHED_BACKEND;

/* Fills the registry once per process: 0 or -1 (a failed fill is retried
 * by the next call). */
int VELMSchedBackendInit(void);

/* ---- the ordinary task backend, "velmschedule" (id -2) ---- */

/* Fills the backend record with this backend's operations (name checked): 0 or -1. */
int velmschedule_init(const char *szName, VELM_SCHED_BACKEND *pBackend);
/* The defaults of a new task under the next free id: 0 or -1. */
int velmschedule_get_default(VELM_SCHED_TASK *pTask);
/* Store the task (create: under the next free id) and rewrite the crontab:
 * 0 or -1; remove: 1 removed, 0 not stored, -1. After -1 the task may be
 * stored already (the store is copied in place, so a failed copy can leave
 * it partly written); a failed crontab sync is caught up by the next one. */
int velmschedule_create(VELM_SCHED_TASK *pTask);
int velmschedule_edit(VELM_SCHED_TASK *pTask);
int velmschedule_remove(long id);
/* Rewrites the crontab task lines from the stored tasks: 0, or -1 after any
 * failed step (the crontab may then be stale). */
int velmschedule_sync(void);
/* Runs the task's command: 0 with the VELM_SCHED_RUN_* status and its
 * comment, or -1 for bad arguments. */
int velmschedule_run(VELM_SCHED_TASK *pTask, int *pStatusCode, char *szComment, int cbComment);
/* Rewrites the task lines of "/etc/crontab" from the list: 0 or -1. */
int velmschedule_crontab_sync(const VELM_SCHED_TASK *pTaskList);

/* ---- the power schedule backend, "velmautopower" (id -3) ---- */

/* Fills the backend record with this backend's operations: 0 or -1. */
int velmautopower_init(const char *szName, VELM_SCHED_BACKEND *pBackend);
/* 1 for a power id (filling the entry and the section when given), else 0. */
int velmautopower_id_decode(long id, AUTO_POWER_ENTRY *pEntry, int *pSection);
/* The id of an entry in a section (VELM_POWER_ON or VELM_POWER_OFF). */
long velmautopower_id_encode(const AUTO_POWER_ENTRY *pEntry, int section);
/* 1 when the id is a power schedule id, else 0. */
int velmautopower_owns_id(long id);
/* Task to power entry and back (the section: VELM_POWER_ON / _OFF): 0 or -1. */
int velmautopower_task_to_psched(AUTO_POWER_ENTRY *pSched, const VELM_SCHED_TASK *pTask);
int velmautopower_get_from_psched(VELM_SCHED_TASK *pTask, const AUTO_POWER_ENTRY *psched, int section);
/* 1 written, 0 nothing to do, -1 error. */
int velmautopower_conf_set(long id, const VELM_SCHED_TASK *pTask);
/* The defaults of a new power task: 0 or -1. */
int velmautopower_get_default(VELM_SCHED_TASK *pTask);
/* Appends the power tasks that pass the filter: their number, or -1. */
int velmautopower_list(VELM_SCHED_TASK **ppTaskList, VELM_SCHED_TASK_FILTER fnFilter);
/* 1 and the task, 0 when no entry has the id, -1 error. */
int velmautopower_get_by_id(long id, VELM_SCHED_TASK *pTask);
/* Store the entry (same values replace, not duplicate) and program the
 * hardware and the power-off crontab lines: 0 or -1; remove: 1, 0 not
 * stored, -1. After -1 the entry may be stored already without the hardware
 * programmed (the file is copied in place: a failed copy can leave it
 * partly written). */
int velmautopower_create(VELM_SCHED_TASK *pTask);
int velmautopower_edit(VELM_SCHED_TASK *pTask);
int velmautopower_remove(long id);
/* Programs the power-on times into the hardware and rewrites the power-off
 * crontab lines: 0, or -1 after any failure (some lines may then be missing). */
int velmautopower_sync(void);
/* As velmschedule_run for a power task. */
int velmautopower_run(VELM_SCHED_TASK *pTask, int *pStatusCode, char *szComment, int cbComment);

#ifdef __cplusplus
}
#endif

#endif
