/*
 * Adds the string items of a JSON array member to the caller's list, passing over non-strings and
 * texts the list already holds.
 */
#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("servicecfg_str_array_get");

extern "C" int VLIBServicecfgStrArrayGet(json_object *pObj, const char *szMember, VLIBCSzList **ppList) {
    if (!pObj || !szMember || !ppList || !*ppList) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    json_object *array = json_object_object_get(pObj, szMember);
    if (!array || !json_object_is_type(array, json_type_array)) return 0;
    size_t count = json_object_array_length(array);
    for (size_t i = 0; i < count; ++i) {
        json_object *item = json_object_array_get_idx(array, i);
        if (!json_object_is_type(item, json_type_string)) continue;
        const char *text = json_object_get_string(item);
        if (velm::servicecfg::list_holds(*ppList, text)) continue;
        if (VLIBCSzListPush(ppList, text) < 0) return -1;
    }
    // Entries the list held before the call are counted too, whereas a missing or non-array member
    // gives 0 even for a filled list.
    return (*ppList)->nItem;
}
