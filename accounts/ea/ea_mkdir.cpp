/*
 * Creates an "@attrdir" folder as root, after the folder above it when asked; folders already
 * there count as success.
 */
#include <string>

#include "accounts/ea/internal.h"
#include "common/diag.h"
#include "common/root_scope.h"
#include "velm/accounts/ea.h"

VELM_SOURCE_NAME("ea_mkdir");

extern "C" int VELMEAMkdir(int bWithParent, const char *szEADirPath) {
    VLIBC_ARG_NONNULL(szEADirPath, -1);
    // Held until return, because make_ea_dir expects to run as root.
    velm::RootScope root;
    if (!root.ok()) return VLIBC_FAIL(VELMERR_EA_MKDIR);
    if (bWithParent) {
        std::string parent = szEADirPath;
        const size_t slash = parent.rfind('/');
        if (slash == std::string::npos) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
        // The slash goes too: "/s/@attrdir/f" leaves "/s/@attrdir".
        parent.resize(slash);
        if (velm::ea::make_ea_dir(parent.c_str()) != 0) return -1;
    }
    return velm::ea::make_ea_dir(szEADirPath);
}
