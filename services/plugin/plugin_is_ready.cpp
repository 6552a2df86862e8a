/*
 * Reports the handle's ready flag; a null handle counts as not ready.
 */
#include "velm/services/plugin.h"

extern "C" int VLIBPluginIsReady(const VLIB_PLUGIN *pPlugin) { return pPlugin ? pPlugin->bReady : 0; }
