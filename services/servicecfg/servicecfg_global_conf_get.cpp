/*
 * Adds the strings of one array member of the global setting file to a list the caller has already
 * created; a missing or non-array member still gives 0.
 */
#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("servicecfg_global_conf_get");

extern "C" int VLIBServicecfgGlobalConfGet(const char *szKey, VLIBCSzList **ppslValue) {
    VLIBC_ARG_NONNULL(szKey, -1);
    VLIBC_ARG_NONNULL(ppslValue, -1);
    VLIBC_ARG_CHECK_TEXT(*ppslValue != nullptr, "NULL != *ppslValue", -1);
    velm::JsonOwner root(json_object_from_file(velm::servicecfg::kGlobalSetting));
    if (!root || !json_object_is_type(root.get(), json_type_object)) return VLIBC_FAIL(VELMERR_FORMAT);
    return VLIBServicecfgStrArrayGet(root.get(), szKey, ppslValue) < 0 ? -1 : 0;
}
