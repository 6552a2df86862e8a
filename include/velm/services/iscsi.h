/* Read helpers for the iSCSI target's configuration: the section names of
 * an iSCSI configuration file and one task of the LUN-backup task file. */
#ifndef VELM_SERVICES_ISCSI_H
#define VELM_SERVICES_ISCSI_H

#include <stdint.h>

#include "velm/core/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_LUNBKP_TASK_CONF "/usr/velm/etc/lunbkp/lunbkptask.conf"

/* Destination types of a LUN-backup task (`dest_type`). */
#define VELM_LUNBKP_DEST_UNKNOWN  0
#define VELM_LUNBKP_DEST_NETWORK  1 /* "network" */
#define VELM_LUNBKP_DEST_INTERNAL 2 /* "internal" */
#define VELM_LUNBKP_DEST_EXTERNAL 3 /* "external" */

/* One LUN-backup task; each text holds at most the size minus one. */
typedef struct {
    char szLunName[257];       /* lunname */
    char szFullPath[4096];     /* full_path */
    char szBackupUser[1025];   /* backup_user */
    char szLastBkpTime[25];    /* last_bkp_time */
    char szBkpServer[257];     /* bkp_server */
    char szBkpIp[21];          /* bkp_ip */
    char szServerPasswd[1025]; /* server_passwd */
    int lastBkpResult;         /* last_bkp_result */
    int stage;                 /* stage */
    int destType;              /* dest_type, VELM_LUNBKP_DEST_* */
    int64_t lunSize;           /* lunsize */
    long scheduleId;           /* schedule_id */
} VELM_LUNBKP_TASK;

/* Lists the section names of the file, in file order, into a new list stored
 * in *ppList (the caller frees it; a previous list there is not freed).
 * Returns the number of sections; 0 with *ppList untouched when the path is
 * not a regular file; -1 on failure. */
int VELMIscsiConfSectionEnum(const char *szFile, VLIBCSzList **ppList);
/* Fills the task's fields from its section of VELM_LUNBKP_TASK_CONF, under
 * the LUN-backup lock. Keys that are absent leave their fields alone, except
 * the destination type, which becomes 0. Returns the number of keys in the
 * section (0 when the file or section is missing; the record is then left
 * alone), or -1. */
int VELMIscsiLunbkpTaskconfigGet(const char *szTask, VELM_LUNBKP_TASK *pTask);

#ifdef __cplusplus
}
#endif

#endif
