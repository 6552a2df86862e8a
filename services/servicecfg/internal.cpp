/*
 * Turns service names into configuration paths and reads single values for the other servicecfg
 * functions. Failures leave their reason in the error code, and the strings handed out are copies
 * that do not depend on the parsed file.
 */
#include "internal.h"

#include <cstring>

#include "common/diag.h"
#include "common/name_check.h"

VELM_SOURCE_NAME("servicecfg");

namespace velm::servicecfg {

std::optional<std::string> service_path(const char *service) {
    constexpr size_t kMaxPath = 4094;
    // The name becomes a file name in the service folder: the shared rule
    // (no '/', no leading '.', so no "..", no hidden file).
    if (!velm::safe_name(service, kMaxPath)) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return std::nullopt;
    }
    std::string path = std::string(kServiceDir) + "/" + service + ".cfg";
    // The folder, the slash and ".cfg" add 32 characters to the name, so a name longer than 4062
    // is refused here even if it passed the check above.
    if (path.size() > kMaxPath) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return std::nullopt;
    }
    return path;
}

int string_member(const char *service, const char *member, std::string &value) {
    velm::JsonOwner root(VLIBServicecfgRootObjectGet(service));
    if (!root) return -1;
    json_object *item = json_object_object_get(root.get(), member);
    // json-c gives a null pointer for a JSON null as well as for a missing member, so both count
    // as absent, and value keeps what it held.
    if (!item) return 0;
    if (!json_object_is_type(item, json_type_string)) return VLIBC_FAIL(VELMERR_FORMAT);
    // The text belongs to root, which is freed on return, so it has to be copied. Passing the
    // length keeps text after an embedded zero byte.
    value.assign(json_object_get_string(item), json_object_get_string_len(item));
    return 1;
}

bool list_holds(const VLIBCSzList *list, const char *text) {
    for (int i = 0; i < list->nItem; ++i) {
        const char *item = VLIBCSzListGet(list, i);
        if (item && std::strcmp(item, text) == 0) return true;
    }
    return false;
}

}  // namespace velm::servicecfg
