// The semaphore behind a space lock: found through ftok of its lock file.
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/diag.h"
#include "common/root_ipc.h"
#include "storage/space/internal.h"

VELM_SOURCE_NAME("space_int");

namespace velm::storage::space {

namespace {

constexpr char kLockDir[] = "/tmp/space/lock";
// Only root takes these locks; a set that others could change would let any
// user hold every space operation up.
constexpr int kSemMode = 0600;

void make_lock_dir() {
    std::string path;
    std::string_view rest = kLockDir;
    while (!rest.empty()) {
        size_t next = rest.find('/', 1);
        path += rest.substr(0, next);
        mkdir(path.c_str(), 0755);
        if (next == std::string_view::npos) break;
        rest.remove_prefix(next);
    }
}

}  // namespace

int space_lock_semaphore(const char *lockFile) {
    make_lock_dir();
    // Made when missing; a symbolic link in its place is refused.
    int fd = open(lockFile, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        VELM_LOG(LOG_ERR, "failed to fopen(%s), errno=%m", lockFile);
        VELM_LOG(LOG_ERR, "failed to ftok(%s), errno=%m", lockFile);
        return -1;
    }
    close(fd);
    key_t key = ftok(lockFile, 0);
    if (key == -1) {
        VELM_LOG(LOG_ERR, "failed to ftok(%s), errno=%m", lockFile);
        VELM_LOG(LOG_ERR, "failed to ftok(%s), errno=%m", lockFile);
        return -1;
    }
    int id = semget(key, 1, IPC_CREAT | IPC_EXCL | kSemMode);
    if (id >= 0) {
        if (sem_set_value(id, 1) != 0) {
            VELM_LOG(LOG_ERR, "semctl fail (%s) errno = %m", lockFile);
            return -1;
        }
        return id;
    }
    if (errno != EEXIST) return -1;
    id = semget(key, 1, kSemMode);
    if (id < 0) {
        VELM_LOG(LOG_ERR, "semget fail (%s) errno = %m", lockFile);
        return -1;
    }
    // The key is known to everyone: a set that another user made first (and
    // may still change or remove), or that others may alter, would let that
    // user hold or break every space operation.
    semid_ds ds{};
    if (sem_stat(id, ds) != 0 || ds.sem_perm.uid != 0 || ds.sem_perm.cuid != 0 || (ds.sem_perm.mode & 022) != 0) {
        VELM_LOG(LOG_ERR, "semaphore of (%s) is not root's alone, refused", lockFile);
        return VLIBC_FAIL(VELMERR_ACCESS);
    }
    return id;
}

}  // namespace velm::storage::space
