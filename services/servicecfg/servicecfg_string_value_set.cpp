/*
 * Changes one string member by loading the service's file, editing the tree and writing it all
 * back while one SettingsChange is held; a null value deletes the member.
 */
#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("servicecfg_string_value_set");

extern "C" int VLIBServicecfgStringValueSet(const char *szService, const char *szMember, const char *szValue) {
    if (!szService || !szMember) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    velm::servicecfg::SettingsChange change;
    if (!change.held()) return -1;
    velm::JsonOwner root(VLIBServicecfgRootObjectGet(szService));
    if (!root) return -1;
    json_object_object_del(root.get(), szMember);
    if (szValue) {
        json_object *value = json_object_new_string(szValue);
        if (!value || json_object_object_add(root.get(), szMember, value) != 0) {
            // A failed add leaves the new value owned here; json_object_put accepts null.
            json_object_put(value);
            return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
        }
    }
    return VLIBServicecfgRootObjectSet(szService, root.get());
}
