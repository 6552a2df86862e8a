// Creating one "@attrdir" folder: open to everyone, the folder ACL, and
// hidden from the Finder on HFS+. Root makes it in folders other users may
// write, so it never follows a name on the way, nor the new folder's name to
// whatever stands there later.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "accounts/ea/internal.h"
#include "common/diag.h"
#include "common/owners.h"
#include "common/root_walk.h"
#include "common/run.h"
#include "velm/accounts/ea.h"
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

// The folder's ACL is set by the tool, which takes a path. Where no other
// user can re-point the name (pinned), the tool gets the name; otherwise it
// gets the folder through this process's descriptor ("/proc/self/fd/N",
// inherited by the tool), which leads to the folder made here whatever is
// renamed meanwhile.
bool set_acl(const char *path, int fd, bool pinned) {
    const std::string target = pinned ? std::string(path) : "/proc/self/fd/" + std::to_string(fd);
    RunOptions options;
    if (!pinned) options.with_in_child([fd] { (void)!fcntl(fd, F_SETFD, 0); });
    return run_program({VELM_EA_ACL_TOOL, "-set-eadir-acl", target}, options).status >= 0;
}

}  // namespace

int make_ea_dir(const char *szEADirPath) {
    VLIBC_ARG_NONNULL(szEADirPath, -1);
    // Every component is opened without following a link: the folders on the
    // way (a share, "@attrdir") are open to other users, who could point a
    // name at any folder of root's.
    WalkedName parent;
    if (!walk_to_name(szEADirPath, parent)) return VLIBC_FAIL(VELMERR_EA_MKDIR);
    const int at = parent.dir.fd.get();
    if (mkdirat(at, parent.name.c_str(), kEaDirMode) != 0) {
        if (errno == EEXIST) return 0;
        return VLIBC_FAIL(VELMERR_EA_MKDIR);
    }
    // Another user may swap the new folder for a link or a folder of theirs
    // at once: from here on it is changed through its descriptor, and
    // anything but root's folder is refused.
    const WalkedDir made = walk_dir_at(at, parent.name, parent.dir.pinned);
    struct stat st {};
    if (!made || fstat(made.fd.get(), &st) != 0 || st.st_uid != geteuid() ||
        fchmod(made.fd.get(), kEaDirMode) != 0 || !set_acl(szEADirPath, made.fd.get(), made.pinned)) {
        return VLIBC_FAIL(VELMERR_EXEC);
    }
    if (VELMGetFSType(szEADirPath, 0) == kFsTypeHfsPlus &&
        fsetxattr(made.fd.get(), "com.apple.FinderInfo", kInvisibleFinderInfo.data(), kInvisibleFinderInfo.size(), 0) !=
            0) {
        return VLIBC_FAIL(VELMERR_EXEC);
    }
    return 0;
}

}  // namespace velm::ea
