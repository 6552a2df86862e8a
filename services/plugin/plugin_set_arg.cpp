/*
 * Stores arguments in the handle's hash, which VLIBPluginAction turns into the scripts'
 * environment; integers are stored as decimal text.
 */
#include <cstdio>

#include "common/diag.h"
#include "internal.h"
#include "velm/services/plugin.h"

VELM_SOURCE_NAME("plugin_set_arg");

extern "C" int VLIBPluginSetArg(VLIB_PLUGIN *pPlugin, const char *szName, const char *szValue) {
    VELM_PLUGIN_KEEP_ERR_CODE();
    if (!szName || !*szName || !szValue || !pPlugin || !pPlugin->pArgHash) return -1;
    return VLIBCSzHashSetValue(&pPlugin->pArgHash, szName, szValue) < 0 ? -1 : 0;
}

extern "C" int VLIBPluginSetArgInt(VLIB_PLUGIN *pPlugin, const char *szName, int value) {
    // The longest int text, -2147483648, takes 12 bytes with its terminator.
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    return VLIBPluginSetArg(pPlugin, szName, text);
}
