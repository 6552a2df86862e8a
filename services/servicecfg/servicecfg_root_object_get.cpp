/*
 * Loads and validates a service's file and hands the JSON reference to the caller, who must
 * release it.
 */
#include "internal.h"

extern "C" json_object *VLIBServicecfgRootObjectGet(const char *szService) {
    auto path = velm::servicecfg::service_path(szService);
    if (!path) return nullptr;
    return velm::servicecfg::load_valid(path->c_str(), nullptr).release();
}
