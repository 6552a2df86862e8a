/*
 * Reads one configuration item of a service into the caller's list, using the info table to find
 * where in the JSON file it is stored.
 */
#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("servicecfg_config_info_get");

extern "C" int VLIBServicecfgConfigInfoGet(const char *szService, int bit, VLIBCSzList **ppList) {
    const VELM_SERVICECFG_INFO *row = velm::servicecfg::info_row(bit);
    if (!szService || !ppList || !*ppList || !row) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    velm::JsonOwner root(VLIBServicecfgRootObjectGet(szService));
    if (!root) return -1;
    json_object *parent = root.get();
    if (row->szParent) {
        parent = json_object_object_get(root.get(), row->szParent);
        // A service without this section simply has no such items: success, with nothing added to
        // the list.
        if (!parent) return 0;
    }
    if (!json_object_is_type(parent, json_type_object)) return VLIBC_FAIL(VELMERR_FORMAT);
    return VLIBServicecfgStrArrayGet(parent, row->szName, ppList) < 0 ? -1 : 0;
}
