/*
 * Sets an extended attribute on a file, sending the Mac resource fork to resource_fork_set and
 * other names straight to setxattr.
 */
#include <sys/xattr.h>

#include <cstring>

#include "accounts/ea/internal.h"
#include "common/diag.h"
#include "velm/accounts/ea.h"

VELM_SOURCE_NAME("ea_xattr_set");

extern "C" int VELMEAXattrSet(const char *szPath, const char *szName, const void *szValue, long cbValue,
                              int flags) {
    VLIBC_ARG_NONNULL(szPath, -1);
    VLIBC_ARG_NONNULL(szName, -1);
    VLIBC_ARG_NONNULL(szValue, -1);
    // A negative length would turn into a huge size in the cast below.
    VLIBC_ARG_CHECK(0 <= cbValue, -1);
    const size_t size = static_cast<size_t>(cbValue);
    if (std::strcmp(szName, "com.apple.ResourceFork") == 0) {
        return velm::ea::resource_fork_set(szPath, szValue, size, flags);
    }
    return setxattr(szPath, szName, szValue, size, flags);
}
