#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "diag.h"
#include "internal.h"

VELM_SOURCE_NAME("servicecfg_root_object_set");

using velm::servicecfg::UniqueFd;

extern "C" int VLIBServicecfgRootObjectSet(const char *szService, json_object *pObj) {
    auto path = velm::servicecfg::service_path(szService);
    if (!path) return -1;
    if (!pObj) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return -1;
    }
    // A file that fails validation would be moved aside by the next listing
    // and the service lost, so such an object is never written.
    if (!velm::servicecfg::validate_object(pObj, nullptr)) return -1;

    // A unique scratch name beside the file: concurrent writers never share
    // one, and nothing planted at a fixed name is followed.
    std::string temp = *path + "XXXXXX";
    UniqueFd fd(mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        VLIBC_ERR_SET(VELMERR_WRITE);
        return -1;
    }
    bool written = fchmod(fd.get(), 0644) == 0 &&
                   json_object_to_fd(fd.get(), pObj, JSON_C_TO_STRING_PLAIN) == 0 &&
                   fsync(fd.get()) == 0;
    if (!fd.reset() || !written) {
        unlink(temp.c_str());
        VLIBC_ERR_SET(VELMERR_WRITE);
        return -1;
    }
    if (rename(temp.c_str(), path->c_str()) != 0) {
        unlink(temp.c_str());
        VLIBC_ERR_SET(VELMERR_RENAME);
        return -1;
    }
    return 0;
}
