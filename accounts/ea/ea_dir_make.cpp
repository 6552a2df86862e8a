// Creating one "@attrdir" folder: open to everyone, the folder ACL, and
// hidden from the Finder on HFS+.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <array>
#include <cerrno>

#include "accounts/ea/internal.h"
#include "common/diag.h"
#include "velm/accounts/ea.h"
#include "velm/core/proc.h"
#include "velm/storage/fs.h"

VELM_SOURCE_NAME("ea_dir_make");

namespace velm::ea {

namespace {

constexpr int kFsTypeHfsPlus = 7;
constexpr mode_t kEaDirMode = 0777;

// Finder information with only the invisible flag set.
constexpr std::array<unsigned char, 32> kInvisibleFinderInfo = [] {
    std::array<unsigned char, 32> info{};
    info[8] = 0x40;
    return info;
}();

}  // namespace

int make_ea_dir(const char *szEADirPath) {
    VLIBC_ARG_NONNULL(szEADirPath, -1);
    if (mkdir(szEADirPath, kEaDirMode) != 0) {
        if (errno == EEXIST) return 0;
        return VLIBC_FAIL(VELMERR_EA_MKDIR);
    }
    if (chmod(szEADirPath, kEaDirMode) != 0 ||
        VLIBCExecWait(VELM_EA_ACL_TOOL, "-set-eadir-acl", szEADirPath, nullptr) < 0) {
        return VLIBC_FAIL(VELMERR_EXEC);
    }
    if (VELMGetFSType(szEADirPath, 0) == kFsTypeHfsPlus &&
        setxattr(szEADirPath, "com.apple.FinderInfo", kInvisibleFinderInfo.data(), kInvisibleFinderInfo.size(),
                 0) != 0) {
        return VLIBC_FAIL(VELMERR_EXEC);
    }
    return 0;
}

}  // namespace velm::ea
