/*
 * Frees a plug-in handle, its list and hash first because they are reached through it.
 */
#include <cstdlib>

#include "common/diag.h"
#include "internal.h"
#include "velm/services/plugin.h"

VELM_SOURCE_NAME("plugin_exit");

extern "C" void VLIBPluginExit(VLIB_PLUGIN *pPlugin) {
    VELM_PLUGIN_KEEP_ERR_CODE();
    if (!pPlugin) return;
    VLIBCSzListFree(pPlugin->pScriptList);
    VLIBCSzHashFree(pPlugin->pArgHash);
    free(pPlugin);
}
