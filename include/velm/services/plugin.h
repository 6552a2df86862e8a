/* Event plug-ins: scripts hooked onto the events the library raises, run
 * once before ("--pre") and once after ("--post") the event's own work, with
 * the event's details as environment variables. */
#ifndef VELM_SERVICES_PLUGIN_H
#define VELM_SERVICES_PLUGIN_H

#include "velm/core/strhash.h"
#include "velm/core/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Script directories, searched in this order; an event's scripts lie in the
 * folder named after the event inside each. */
#define VLIB_PLUGIN_SYSTEM_DIR  "/usr/libexec"
#define VLIB_PLUGIN_PACKAGE_DIR "/usr/local/libexec"

/* The only environment variable the scripts get besides the arguments. */
#define VLIB_PLUGIN_PATH_ENV \
    "/sbin:/bin:/usr/sbin:/usr/bin:/usr/velm/sbin:/usr/velm/bin:/usr/local/sbin:/usr/local/bin"

typedef enum {
    VLIB_PLUGIN_ACTION_PRE = 4,  /* scripts run with "--pre" */
    VLIB_PLUGIN_ACTION_POST = 5  /* scripts run with "--post" */
} VLIB_PLUGIN_ACTION;

/* Allocated by VLIBPluginInit, freed by VLIBPluginExit. */
typedef struct {
    int bReady;               /* 1 once the event's scripts are loaded */
    VLIBCSzList *pScriptList; /* full paths of the scripts, in run order */
    VLIBCSzHash *pArgHash;    /* argument name -> value; one variable each */
} VLIB_PLUGIN;

/* Every operation leaves the caller's error code as it found it; failures
 * show in the result and the log. */

/* Loads the event's scripts of the category; 0 and a ready handle, or -1
 * and no handle. */
int VLIBPluginInit(const char *szCategory, const char *szEvent, VLIB_PLUGIN **ppPlugin);
/* Adds or replaces one argument; 0 or -1. */
int VLIBPluginSetArg(VLIB_PLUGIN *pPlugin, const char *szName, const char *szValue);
/* The value as "%d" through VLIBPluginSetArg. */
int VLIBPluginSetArgInt(VLIB_PLUGIN *pPlugin, const char *szName, int value);
/* The ready flag; 0 for a null handle. */
int VLIBPluginIsReady(const VLIB_PLUGIN *pPlugin);
/* Runs every script with the action's argument in a child and waits for all
 * of them; 0 (also for a null or unready handle), or -1. */
int VLIBPluginAction(int action, VLIB_PLUGIN *pPlugin);
/* Frees the handle; null is accepted. */
void VLIBPluginExit(VLIB_PLUGIN *pPlugin);

#ifdef __cplusplus
}
#endif

#endif
