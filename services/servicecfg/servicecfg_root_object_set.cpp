#include <cstdio>

#include "common/diag.h"
#include "common/rewrite.h"
#include "internal.h"

VELM_SOURCE_NAME("servicecfg_root_object_set");

extern "C" int VLIBServicecfgRootObjectSet(const char *szService, json_object *pObj) {
    auto path = velm::servicecfg::service_path(szService);
    if (!path) return -1;
    if (!pObj) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    // A file that fails validation would be moved aside by the next listing
    // and the service lost, so such an object is never written.
    if (!velm::servicecfg::validate_object(pObj, nullptr)) return -1;

    // A unique scratch name beside the file: concurrent writers never share
    // one, and nothing planted at a fixed name is followed.
    velm::Rewrite::Options options;
    options.mode = 0644;
    options.source = kVelmSourceName;
    velm::Rewrite rewrite(*path, options);
    if (!rewrite.open(velm::Rewrite::Missing::DefaultOwner)) return -1;
    if (json_object_to_fd(fileno(rewrite.out()), pObj, JSON_C_TO_STRING_PLAIN) != 0)
        return VLIBC_FAIL(VELMERR_WRITE);
    return rewrite.commit() ? 0 : -1;
}
