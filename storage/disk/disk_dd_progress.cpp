// The progress file of an outside disk copy.
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "storage/disk/internal.h"
#include "velm/core/proc.h"

namespace velm::storage::disk {

namespace {

// Anyone may create files in "/tmp": only a regular file of root or of this
// user names a copy we may act on.
bool trusted(const char *path) {
    struct stat st {};
    return lstat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_uid == 0 || st.st_uid == geteuid());
}

}  // namespace

bool live_copy_file(const char *disk, std::string &path, int &pid) {
    char pattern[512];
    std::snprintf(pattern, sizeof pattern, "/tmp/velmdd.%s.*", base_name(disk).c_str());
    glob_t found{};
    bool live = false;
    if (glob(pattern, 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc && !live; ++i) {
            const char *file = found.gl_pathv[i];
            if (!trusted(file)) continue;
            const int candidate = std::atoi(std::strrchr(file, '.') + 1);
            if (candidate > 0 && VLIBCProcPidIsAlive(candidate)) {
                path = file;
                pid = candidate;
                live = true;
            } else {
                unlink(file);
            }
        }
    }
    globfree(&found);
    return live;
}

}  // namespace velm::storage::disk
