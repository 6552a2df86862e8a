/* Per-service JSON configuration: the service files of
 * "/usr/velm/etc/velmservice.d", their validation, their configuration
 * items and string members, and the global service setting file. */
#ifndef VELM_SERVICES_SERVICECFG_H
#define VELM_SERVICES_SERVICECFG_H

#include "velm/core/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* json-c's own types; callers that use them include <json-c/json.h>. */
struct json_object;
struct printbuf;

/* Configuration items, each a list of strings. */
#define VLIB_SERVICECFG_VOLUME      1   /* required_resource.volume */
#define VLIB_SERVICECFG_SHARE       2   /* required_resource.share */
#define VLIB_SERVICECFG_UPSTART     4   /* init_job_map.upstart */
#define VLIB_SERVICECFG_SYSV        8   /* init_job_map.sysv */
#define VLIB_SERVICECFG_REQUIRED    16  /* required_velmservice */
#define VLIB_SERVICECFG_CONFLICT    32  /* conflict_velmservice */
#define VLIB_SERVICECFG_FIREWALL    64  /* firewall_section_map */
#define VLIB_SERVICECFG_CUSTOM      128 /* required_resource.custom */

/* Run keys (member auto_start: "yes", "no", "pause"). */
#define VLIB_SERVICECFG_RUNKEY_YES   1
#define VLIB_SERVICECFG_RUNKEY_NO    2
#define VLIB_SERVICECFG_RUNKEY_PAUSE 3

/* One row of the config-info table; the table ends with a row of bit 0. */
typedef struct {
    int bit;
    const char *szName;   /* member name */
    const char *szParent; /* parent member, or NULL for the top object */
} VELM_SERVICECFG_INFO;

/* The config-info table (static). */
const VELM_SERVICECFG_INFO *VLIBServicecfgConfigInfoTableGet(void);

/* 0 when the file is a valid service file, else -1; the reason goes to pMsg
 * (emptied first) when one is given. */
int VLIBServicecfgValidate(const char *szPath, struct printbuf *pMsg);

/* The service's validated file as a new object (release with
 * json_object_put), or NULL. */
struct json_object *VLIBServicecfgRootObjectGet(const char *szService);
/* Writes the object as the service's file (replaced by a rename); 0, or -1
 * with the file as it was. A caller that changes an object it read holds
 * VLIBC_LOCK_SRVMGR (exclusive) around both calls, as the setters below do,
 * so that no other process's change falls in between. */
int VLIBServicecfgRootObjectSet(const char *szService, struct json_object *pObj);

/* Appends the item's strings that the list does not hold yet; 0 or -1. */
int VLIBServicecfgConfigInfoGet(const char *szService, int bit, VLIBCSzList **ppList);
/* Replaces the item with the list's strings; an empty or NULL list removes
 * it. 0, or -1 with the file as it was. */
int VLIBServicecfgConfigInfoSet(const char *szService, int bit, const VLIBCSzList *pList);
/* 1 when the item holds the name, 0 when not, -1 on failure. */
int VLIBServicecfgConfigInfoFind(const char *szService, int bit, const char *szName);

/* Appends the string elements of the object's array member that the list
 * does not hold yet; the list's count, 0 when the member is missing or no
 * array, -1 for bad arguments. */
int VLIBServicecfgStrArrayGet(struct json_object *pObj, const char *szMember, VLIBCSzList **ppList);

/* 1 copied (cut to the buffer), 0 absent, -1 failure. */
int VLIBServicecfgStringValueGet(const char *szService, const char *szMember, char *szBuf, int cbBuf);
/* Sets the member, or removes it when szValue is NULL; 0, or -1 with the
 * file as it was. */
int VLIBServicecfgStringValueSet(const char *szService, const char *szMember, const char *szValue);

/* The service's run key (VLIB_SERVICECFG_RUNKEY_*), read or written in its
 * file: 0 or -1; a failed write leaves the file as it was. */
int VLIBServicecfgServiceRunkeyGet(const char *szService, int *pRunkey);
int VLIBServicecfgServiceRunkeySet(const char *szService, int runkey);

/* Appends the strings of one list of the global setting file; 0 or -1. */
int VLIBServicecfgGlobalConfGet(const char *szKey, VLIBCSzList **ppslValue);

/* Appends the full paths of the valid service files; invalid ones are moved
 * to the error folder. 0 or -1. */
int VLIBServicecfgEnum(VLIBCSzList **ppList);

#ifdef __cplusplus
}
#endif

#endif
