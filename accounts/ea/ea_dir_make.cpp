// Creating one "@attrdir" folder: open to everyone, the folder ACL, and
// hidden from the Finder on HFS+. Root makes it in a folder every user may
// write, so it never follows the name to whatever stands there later.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <array>
#include <cerrno>

#include "accounts/ea/internal.h"
#include "common/diag.h"
#include "common/owners.h"
#include "common/root_files.h"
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

// The name still leads, without a link, to the open folder: the ACL tool
// gets the name, not the descriptor.
bool names_folder(const char *path, int fd) {
    struct stat by_name {};
    struct stat opened {};
    return lstat(path, &by_name) == 0 && fstat(fd, &opened) == 0 && S_ISDIR(by_name.st_mode) &&
           by_name.st_dev == opened.st_dev && by_name.st_ino == opened.st_ino;
}

}  // namespace

int make_ea_dir(const char *szEADirPath) {
    VLIBC_ARG_NONNULL(szEADirPath, -1);
    if (mkdir(szEADirPath, kEaDirMode) != 0) {
        if (errno == EEXIST) return 0;
        return VLIBC_FAIL(VELMERR_EA_MKDIR);
    }
    // The parent is open to everyone, so another user may swap the new
    // folder for a link at once: from here on it is changed through its
    // descriptor, and a name that no longer is this folder is refused.
    UniqueFd dir(make_dir_nofollow(szEADirPath, kEaDirMode));
    if (!dir || !names_folder(szEADirPath, dir.get()) ||
        VLIBCExecWait(VELM_EA_ACL_TOOL, "-set-eadir-acl", szEADirPath, nullptr) < 0) {
        return VLIBC_FAIL(VELMERR_EXEC);
    }
    if (VELMGetFSType(szEADirPath, 0) == kFsTypeHfsPlus &&
        fsetxattr(dir.get(), "com.apple.FinderInfo", kInvisibleFinderInfo.data(), kInvisibleFinderInfo.size(), 0) !=
            0) {
        return VLIBC_FAIL(VELMERR_EXEC);
    }
    return 0;
}

}  // namespace velm::ea
