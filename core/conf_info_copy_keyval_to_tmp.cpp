#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/diag.h"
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
    std::string scratch = target + ".tmp.XXXXXX";
    int fd = mkostemp(scratch.data(), O_CLOEXEC);
    if (fd < 0) {
        VELM_LOG(LOG_ERR, "failed to create/truncate file %s", scratch.c_str());
        return -1;
    }
    const size_t len = std::strlen(value);
    bool ok = write(fd, value, len) == static_cast<ssize_t>(len) && fchmod(fd, 0644) == 0;
    if (close(fd) != 0) ok = false;
    if (!ok) {
        VELM_LOG(LOG_ERR, "failed to write %s to file %s", value, scratch.c_str());
        unlink(scratch.c_str());
        return -1;
    }
    if (std::rename(scratch.c_str(), target.c_str()) != 0) {
        VELM_LOG(LOG_ERR, "failed to rename %s to %s", scratch.c_str(), target.c_str());
        unlink(scratch.c_str());
        return -1;
    }
    return 0;
}
