/* High availability: run state, process priorities and the hooks into the
 * high-availability library, loaded by name while it is needed. */
#ifndef VELM_STORAGE_HA_H
#define VELM_STORAGE_HA_H

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_HA_LIBRARY "/usr/velm/velmha/lib/libvelmha.so"
#define VELM_HA_RUNNING_FILE "/tmp/.ha.running"
#define VELM_HA_NOT_RUNNING_FILE "/tmp/.ha.not.running"
#define VELM_HA_NICE (-15)
#define VELM_HA_IOPRIO 8192

/* Entry points of the library. Spaces are passed through as the caller's
 * record pointers. */
typedef int (*HA_ENV_PATH_INIT_FN)(void);
typedef int (*HA_GET_HEARTBEAT_IF_FN)(char *szBuf, int cbBuf);
typedef int (*HA_DRBD_NAME_GET_FN)(const void *pSpace, char *szBuf, int cbBuf);
typedef int (*HA_SPACE_CREATE_FN)(const void *pSpace, const char *szDevice);
typedef int (*HA_SPACE_DELETE_FN)(const void *pSpace);
typedef int (*HA_SPACE_EXPAND_RESIZE_FN)(const void *pSpace, const char *szDevice);
typedef int (*HA_DUMP_DISK_CONF_FN)(void *pArg);
typedef unsigned long long (*HA_GET_PARTITION_SIZE_FN)(const char *szDisk, int partNo);

/* Reference count of the loaded library; 0 when it is not loaded. */
extern int gHADLHandleRef;

/* 1 when high availability runs, else 0 (a no is remembered in
 * VELM_HA_NOT_RUNNING_FILE). */
int VELMHAIsRunning(void);
/* 1 when it runs and this process is a storage management handler, else 0. */
int VELMHAIsStorageCgiCaller(void);
/* This process's nice value and I/O priority: 1, or 0 for a null argument. */
int VELMHAGetPriority(int *pNice, int *pIoPrio);
/* Sets both for this process. */
void VELMHASetPriority(int nice, int ioPrio);
/* Loads the library (or takes another reference): 0, -2 when high
 * availability does not run, -1 when it cannot be loaded or initialised. */
int VELMHADlInit(void);
/* Drops one reference; the last unloads the library. */
void VELMHADlClose(void);
/* The entry point of that name (NULL when absent) with a reference taken:
 * 0, -2 not running, -1 failure. */
int VELMHADlGetFP(const char *szName, void **ppFunc);
/* The hooks: the entry point's result, or -1 (0 for the partition size)
 * when the library or entry point is unavailable; the library stays loaded
 * only while references are held, and storage handlers call with raised
 * priority. What a failing entry point leaves is the library's own. */
int VELMHADlGetHeartbeatIF(char *szBuf, int cbBuf);
int VELMHADlDrbdNameGet(const void *pSpace, char *szBuf, int cbBuf);
int VELMHADlSpaceCreate(const void *pSpace, const char *szDevice);
int VELMHADlSpaceDelete(const void *pSpace);
int VELMHADlSpaceExpandResize(const void *pSpace, const char *szDevice);
int VELMHADlDumpDiskConf(void *pArg);
unsigned long long VELMHADlGetPartitionSize(const char *szDisk, int partNo);

#ifdef __cplusplus
}
#endif

#endif
