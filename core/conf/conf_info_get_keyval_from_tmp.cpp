#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/diag.h"
#include "common/root_files.h"
#include "core/internal.h"
#include "velm/core/conf.h"

VELM_SOURCE_NAME("conf_info_get_keyval_from_tmp");

extern "C" int VLIBCConfInfoGetKeyvalFromTmp(const char *szKey, char *szBuf, int cbBuf) {
    if (!velm::core::is_plain_name(szKey) || !szBuf || cbBuf <= 0) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    szBuf[0] = '\0';  // an empty file reads as the empty value
    // Any user may put a file at this name first: the copy counts only when
    // root made it (errno EPERM otherwise, so a caller can fall back on the
    // setting itself).
    const std::string path = std::string("/tmp/") + szKey;
    int fd = velm::open_root_input(path.c_str());
    if (fd < 0) return -1;
    velm::UniqueFile in(fdopen(fd, "r"));
    if (!in) {
        close(fd);
        return -1;
    }
    if (!std::fgets(szBuf, cbBuf, in.get())) szBuf[0] = '\0';
    return 0;
}
