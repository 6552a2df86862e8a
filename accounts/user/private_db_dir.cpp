/*
 * Makes a fresh temporary folder, maps the path of a live database to a file of the same base name
 * inside it, and removes the folder with its files when the object goes away. An empty path_
 * records that the folder could not be made, so path_of needs a successful constructor before it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("private_db_dir");

namespace velm::accounts {

PrivateDbDir::PrivateDbDir() {
    std::string path = "/tmp/.db.build.XXXXXX";
    if (mkdtemp(path.data()) == nullptr) {  // mode 0700, this process's user
        VELM_LOG(LOG_ERR, "mkdtemp(%s) failed (errno=%m)", path.c_str());
        VLIBC_ERR_SET(VELMERR_OPEN);
        return;
    }
    path_ = std::move(path);
}

PrivateDbDir::~PrivateDbDir() {
    // path_ is set only after mkdtemp succeeded, so an empty one leaves nothing to remove.
    if (path_.empty()) return;
    // Only the database library has written here: plain files, no folders.
    if (DIR *dir = opendir(path_.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                unlinkat(dirfd(dir), entry->d_name, 0);
            }
        }
        closedir(dir);
    }
    // rmdir refuses a folder that still holds something, so a file the loop could not unlink shows
    // up here.
    if (rmdir(path_.c_str()) != 0) VELM_LOG(LOG_ERR, "rmdir(%s) failed (errno=%m)", path_.c_str());
}

std::string PrivateDbDir::path_of(const char *live) const {
    // "/a/b/x.db" gives path_ + "/x.db"; a name without a slash is taken whole.
    const char *slash = std::strrchr(live, '/');
    return path_ + "/" + (slash ? slash + 1 : live);
}

}  // namespace velm::accounts
