/* Network-change service restarts: the service classes told by the flags of
 * the services' JSON files, the restart of a class, and the fixed groups of
 * network-facing daemons driven when the IP address, host name or MTU
 * changes (with the "service" event plug-ins run before and after). */
#ifndef VELM_SERVICES_NETSERVICE_H
#define VELM_SERVICES_NETSERVICE_H

#include "velm/core/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Service classes (type mask bits). */
#define VLIB_SERVICE_TYPE_IP_SENSITIVE       0x1  /* ip_sensitive "yes" */
#define VLIB_SERVICE_TYPE_MTU_SENSITIVE      0x2  /* mtu_sensitive "yes" */
#define VLIB_SERVICE_TYPE_HOSTNAME_SENSITIVE 0x4  /* hostname_sensitive "yes" */
#define VLIB_SERVICE_TYPE_FILE_PROTOCOL      0x8  /* is_file_protocol "yes" */
#define VLIB_SERVICE_TYPE_APPLICATION        0x10 /* is_application not "no" */

/* Daemon actions. */
#define VLIB_NET_SERVICE_STOP    1
#define VLIB_NET_SERVICE_START   2
#define VLIB_NET_SERVICE_RESTART 3 /* ACTION_RESTART */
#define VLIB_NET_SERVICE_RELOAD  4

/* Change flags of the change record. */
#define VLIB_NET_CHANGE_IP       0x1
#define VLIB_NET_CHANGE_HOSTNAME 0x2
#define VLIB_NET_CHANGE_MTU      0x4

/* Daemon groups (mask bits) and the result bits of their steps. */
#define VLIB_NET_DAEMON_INDEX       0x20
#define VLIB_NET_DAEMON_PRINT       0x400
#define VLIB_NET_DAEMON_RECOVER     0x10000
#define VLIB_NET_DAEMON_RELAY       0x40000
#define VLIB_NET_DAEMON_LOG         0x80000
#define VLIB_NET_DAEMON_ISCSI       0x100000
#define VLIB_NET_DAEMON_PPPOE_RELAY 0x200000
#define VLIB_NET_DAEMON_NSLCD       0x800000
#define VLIB_NET_DAEMON_WEB_SYS     0x80000000u

/* The change record; only the change flags are read. */
typedef struct {
    int changeFlags; /* VLIB_NET_CHANGE_* */
} VLIB_NET_CHANGE;

/* 1 or 0; a missing name sets bad parameters and gives 0. */
int VLIBServiceIsIPSensitive(const char *szService);
int VLIBServiceIsMtuSensitive(const char *szService);
int VLIBServiceIsHostnameSensitive(const char *szService);
int VLIBServiceIsFileProtocol(const char *szService);
int VLIBServiceIsApp(const char *szService);

/* Appends each service of the selected classes once; the list's count, -1. */
int VLIBServiceListByType(int typeMask, VLIBCSzList **ppslOutService);
/* Restarts every service of the classes; 0, or -1 when any failed. */
int VLIBServiceRestartByType(int typeMask);

/* Drives the daemon groups of the mask with the action (and, with a change
 * record, the classes and groups that the changes add); the result mask of
 * the steps that succeeded, or -1 for bad arguments, the lock or the
 * plug-in handle. The caller's error code is left as it was. */
int VLIBNetService(unsigned daemonMask, int action, const VLIB_NET_CHANGE *pChange);

#ifdef __cplusplus
}
#endif

#endif
