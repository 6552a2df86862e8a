/*
 * Replaces one list in a service's configuration file. The file is parsed, changed in memory and
 * handed back for storing in the last step, so a failure before that leaves the stored file as it
 * was. The lock is held from before the read until the return; taking it later would let another
 * process's change be overwritten.
 */
#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("servicecfg_config_info_set");

extern "C" int VLIBServicecfgConfigInfoSet(const char *szService, int bit, const VLIBCSzList *pList) {
    const VELM_SERVICECFG_INFO *row = velm::servicecfg::info_row(bit);
    if (!szService || !row) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    velm::servicecfg::SettingsChange change;
    if (!change.held()) return -1;
    velm::JsonOwner root(VLIBServicecfgRootObjectGet(szService));
    if (!root) return -1;
    json_object *parent = root.get();
    if (row->szParent) {
        parent = json_object_object_get(root.get(), row->szParent);
        // A missing section gives a null pointer, which is not an object either, so both a missing
        // and a wrongly typed section are replaced by a new one.
        if (!json_object_is_type(parent, json_type_object)) {
            parent = json_object_new_object();
            if (!parent || json_object_object_add(root.get(), row->szParent, parent) != 0) {
                json_object_put(parent);
                return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
            }
        }
    }
    // The old list goes first, so an empty or null new list ends with the member gone, not with an
    // empty array.
    json_object_object_del(parent, row->szName);

    // Empty items of a string list are padding, not names.
    velm::JsonOwner array(json_object_new_array());
    if (!array) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    for (int i = 0; pList && i < pList->nItem; ++i) {
        const char *text = VLIBCSzListGet(pList, i);
        if (!text || !*text) continue;
        json_object *item = json_object_new_string(text);
        if (!item || json_object_array_add(array.get(), item) != 0) {
            // The array takes over the item only when the add succeeds; after a failure it must be
            // dropped here. A null item is accepted by json_object_put.
            json_object_put(item);
            return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
        }
    }
    if (json_object_array_length(array.get()) > 0) {
        // A successful add passes the array to the parent without a new reference, so the owner
        // must let go afterwards or it would be freed twice. On failure the owner still frees it.
        if (json_object_object_add(parent, row->szName, array.get()) != 0) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
        array.release();  // now owned by the parent
    }
    return VLIBServicecfgRootObjectSet(szService, root.get());
}
