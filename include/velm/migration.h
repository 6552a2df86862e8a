/* Configuration migration: the version-file reader, the two step tables and
 * the runner that selects and runs their steps. */
#ifndef VELM_MIGRATION_H
#define VELM_MIGRATION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Boot events at which steps run. */
typedef enum {
    CONFIG_UPDATE_EVENT_BEFORE_NETWORK_START = 1, /* "before_network_start" */
    CONFIG_UPDATE_EVENT_BEFORE_SPACE_ASSEMBLE = 2, /* "before_space_assemble" */
    CONFIG_UPDATE_EVENT_BEFORE_VORQD_START = 3,    /* "before_vorqd_start" */
    CONFIG_UPDATE_EVENT_BEFORE_SERVICE_START = 4,  /* "before_service_start" */
    CONFIG_UPDATE_EVENT_ALL = 5                    /* "all": matches every step */
} CONFIG_UPDATE_EVENT;

/* Where the upgrade came from. */
typedef struct {
    uint32_t build;         /* `buildnumber` of the version file, never 0 once filled */
    int32_t smallfixnumber; /* `smallfixnumber`, or -1 when absent */
    int32_t event;          /* CONFIG_UPDATE_EVENT code of the event name */
} CONFIG_UPDATE_ORG_INFO;

/* One table row. build 0: an unversioned step; otherwise the last build that
 * still needs it. A table ends with the row {0, NULL, CONFIG_UPDATE_EVENT_ALL}
 * (step and name both NULL). A row of the built-in tables whose step is not
 * built yet has its name but a NULL step: when it is selected the runner logs
 * it and counts the run as failed. */
typedef struct {
    uint32_t build;
    int (*step)(void); /* 0 on success, -1 on failure */
    int32_t event;
    const char *name;  /* the step's name, for logs; NULL only in the end row */
} CONFIG_UPDATE_STEP;

/* The versioned table (57 rows) and the boot-event table (8 rows), each
 * followed by the end row. */
extern const CONFIG_UPDATE_STEP gConfigUpdateSteps[];
extern const CONFIG_UPDATE_STEP gConfigMigrateSteps[];

/* Reads `buildnumber` and `smallfixnumber` of the version file and the event
 * code of szEvent into *pInfo. 0 or -1. */
int VELMConfigUpdateInfoGet(const char *szVersionFile, const char *szEvent, CONFIG_UPDATE_ORG_INFO *pInfo);

/* Runs the table's steps that apply to the pre-upgrade build and the event,
 * in table order. 0 when every step that ran succeeded, else -1. */
int VELMConfigUpdateStepsRun(uint32_t build, int event, const CONFIG_UPDATE_STEP *pSteps);

/* The steps. Each returns 0 when its conversion is done, also when there was
 * nothing to convert (it then logs so), and -1 on failure. A failed step
 * may have converted part of its files; running it again (the next boot's
 * run does) finishes the work, and a step that already ran changes nothing. */

/* Account steps. */
int UpdateSmbPasswdSysUsers(void);
int UpdateRenameReservedAccount(void);
int UpdatePostgresUser(void);
int UpdateMysqlUser(void);
int UpdateHttpNobodyUser(void);
int UpdateLockRootPassword(void);
/* Web-server and PHP steps. */
int UpdateUnlinkManUtil(void);
int UpdateUnlinkOldPHPConf(void);
int UpdateServerCaCert(void);
int UpdateApacheAltPortConf(void);
int UpdateUserVhostConf(void);
int UpdatePhpConf(void);
int UpdateUserVhostPhpFlags(void);
int UpdateProfileLocale(void);
/* Wireless and guest-network steps. */
int MigrateCheckPciWifi(void);
int UpdateGuestNetConf(void);
int UpdateWifiConf(void);
/* Log conversion steps. */
int UpdateEventLogToText(void);
int UpdateSmartLog(void);

/* File-sharing and directory-service steps. */
int MigrateCheckWinsNicList(void);
int MigrateRemoveSmbMaxProtocol(void);
int UpdateRemoveSmbMaxProtocol(void);
int MigrateCheckDomainConf(void);
int UpdateNfsV4Enable(void);
int UpdateIndexFolderConf(void);
int UpdateShareDB(void);
int UpdateNsswitchConf(void);
int UpdateRecycleBinConf(void);
int UpdateFolderBaseMetadata(void);

/* Network, VPN, DDNS and firewall steps. */
int UpdateIptablesDos(void);
int UpdateHostnameFile(void);
int UpdateIpsecPath(void);
int UpdateDDNSHeartbeat(void);
int UpdateDDNSPassword(void);
int UpdateDDNSConfDNSPod(void);
int UpdateOpenVPNClientConf(void);
int UpdateDomainDns(void);
int UpdateTftpFirewall(void);

/* Scheduler and crontab steps. */
int UpdateCrondConf(void);
int UpdateAutoUpdateSched(void);
int UpdatePoweroffSched(void);
int UpdateSmartTaskToSched(void);
int UpdateBackupSchedToTask(void);
int UpdateBackupSchedCmd(void);
int UpdateNtpConf(void);
/* Legacy backup configuration steps. */
int UpdateBkpFoldersConf(void);
int UpdateLegacyBackupConf(void);
int UpdateLunBkpDestType(void);

/* Appliance-setting steps. */
int MigrateCheckSataDeepSleep(void);
int MigrateCheckInfoMaxLanPort(void);
int MigrateSetConfigureToNo(void);
int UpdateWarningPercent(void);
int UpdatePort412Conflict(void);
int UpdateTimeZone(void);
int UpdateEventPassToCrypted(void);
int UpdateEventPassCrypt(void);

/* Package and service steps. */
int MigrateTruncateDpkgStatus(void);
int UpdatePgsqlDump(void);
int UpdateMailConfBackup(void);
int UpdateSyslogConf(void);
int UpdateRemovePkgRcScripts(void);
int UpdateSnmpdConf(void);
int UpdateSmsOrange(void);
int UpdateSmsPasswdCrypt(void);
int UpdateIscsiChapPassword(void);

#ifdef __cplusplus
}
#endif

#endif
