#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "common/rewrite.h"
#include "common/root_files.h"
#include "core/internal.h"
#include "velm/core/conf.h"

VELM_SOURCE_NAME("conf_info_copy_keyval_to_tmp");

// The key names the file in "/tmp": only a plain name is accepted, and the
// scratch copy is made under a name nobody can guess before it is renamed.
extern "C" int VLIBCConfInfoCopyKeyvalToTmp(const char *szKey) {
    if (!velm::core::is_plain_name(szKey)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    char value[64];
    if (VLIBCFileGetKeyValue("/etc/velminfo.conf", szKey, value, sizeof value, 0) <= 1) return -1;

    const std::string target = std::string("/tmp/") + szKey;
    velm::TempFile scratch(target + ".tmp.XXXXXX");
    if (!scratch) {
        VELM_LOG(LOG_ERR, "failed to create/truncate file %s", (target + ".tmp.XXXXXX").c_str());
        return -1;
    }
    const size_t len = std::strlen(value);
    bool ok = write(scratch.fd(), value, len) == static_cast<ssize_t>(len) && fchmod(scratch.fd(), 0644) == 0;
    if (!scratch.close()) ok = false;
    if (!ok) {
        VELM_LOG(LOG_ERR, "failed to write %s to file %s", value, scratch.path().c_str());
        return -1;
    }
    // A folder any user made at the name is moved aside first.
    if (!velm::place_root_file(scratch, target.c_str())) {
        VELM_LOG(LOG_ERR, "failed to rename %s to %s", scratch.path().c_str(), target.c_str());
        return -1;
    }
    return 0;
}
