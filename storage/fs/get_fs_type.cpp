/*
 * Gives the type of the mounted file system holding a path, or -1. statfs supplies a magic number,
 * which settles the type unless it is one of two that several types share. For those,
 * mount_point_of finds the mount point, the mount table gives its type name, and type_of_mount
 * combines name and magic.
 */
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "storage/fs/internal.h"
#include "velm/storage/fs.h"

VELM_SOURCE_NAME("get_fs_type");

using namespace velm::storage::fs;

namespace {

// The mount point holding the path: climb while the parent is on the same
// device.
bool mount_point_of(const char *path, std::string &out) {
    std::string dir = path;
    if (dir.empty() || dir[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return false;
        dir = std::string(cwd) + "/" + dir;
    }
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) return false;
    // A file's mount point is its directory's ("file/.." names nothing).
    if (!S_ISDIR(st.st_mode)) {
        const size_t slash = dir.find_last_of('/');
        dir = slash == 0 ? "/" : dir.substr(0, slash);
    }
    for (;;) {
        struct stat here {}, parent {};
        if (stat(dir.c_str(), &here) != 0 || stat((dir + "/..").c_str(), &parent) != 0) return false;
        // A parent on another device means dir is the mount point; the same device and inode means
        // dir is "/", whose ".." is itself.
        if (here.st_dev != parent.st_dev || here.st_ino == parent.st_ino) break;
        dir += "/..";
    }
    char resolved[PATH_MAX];
    // Folds the added steps: "/volume1/a/.." becomes "/volume1", the spelling the table uses.
    if (!realpath(dir.c_str(), resolved)) return false;
    out = resolved;
    return true;
}

}  // namespace

int VELMGetFSType(const char *szPath, int bUseCwd) {
    struct statfs st {};
    const char *target = szPath;
    if (!szPath || statfs(szPath, &st) != 0) {
        // Only a missing or null path may fall back to the working directory; other statfs errors
        // fail even with bUseCwd set.
        if (szPath && errno != ENOENT) return -1;
        if (!bUseCwd) return -1;
        target = ".";
        if (statfs(".", &st) != 0) {
            syslog(LOG_ERR, "%s(%d) statfs failed", "VELMGetFSType", __LINE__);
            return -1;
        }
    }
    const unsigned long magic = static_cast<unsigned long>(st.f_type) & 0xFFFFFFFFUL;
    if (magic != 0xEF53 && magic != 0x65735546) return type_from_magic(magic);

    std::string mount_point;
    if (!mount_point_of(target, mount_point)) {
        VELM_LOG(LOG_ERR, "Failed to get mntpath");
        return -1;
    }
    MountTableOwner table = open_mount_table();
    if (!table) {
        VELM_LOG(LOG_ERR, "Failed to open /proc/mounts, errno=%m");
        return -1;
    }
    std::string mnt_type;
    // getmntent reuses its buffer on the next call, so the type is copied into a string.
    while (mntent *m = getmntent(table.get()))
        if (mount_point == m->mnt_dir) mnt_type = m->mnt_type;  // the last mount there is the visible one
    if (mnt_type.empty()) {
        VELM_LOG(LOG_ERR, "Could not find mnt type [%s]", mount_point.c_str());
        return -1;
    }
    return type_of_mount(mnt_type.c_str(), magic);
}
