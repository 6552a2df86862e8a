/*
 * Stops the outside copy running on a disk by sending SIGKILL to the process named by its progress
 * file. The pid comes from live_copy_file and is checked against the process name before the
 * signal. With no live copy there is nothing to stop, and the result is 0.
 */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "storage/disk/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("disk_dd_kill");

using namespace velm::storage::disk;

namespace {

// The pid must belong to a copy tool, not to whatever a planted file names.
bool is_copy_tool(int pid) {
    char path[64], comm[32] = {};
    std::snprintf(path, sizeof path, "/proc/%d/comm", pid);
    FILE *f = std::fopen(path, "re");
    if (!f) return false;
    const bool got = std::fgets(comm, sizeof comm, f) != nullptr;
    std::fclose(f);
    // The kernel ends comm with a newline, which would make both comparisons fail.
    comm[std::strcspn(comm, "\n")] = '\0';
    return got && (std::strcmp(comm, "dd") == 0 || std::strcmp(comm, "velmdd") == 0);
}

}  // namespace

int VELMDiskDdKill(const char *szDisk) {
    if (!szDisk) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    std::string path;
    int pid = 0;
    if (!live_copy_file(szDisk, path, pid)) return 0;
    if (!is_copy_tool(pid)) {
        // No system call failed here, so errno is set by hand for the %m in the log.
        errno = EPERM;
        VELM_LOG(LOG_ERR, "failed to kill %d, errno=%m", pid);
        return -1;
    }
    if (kill(pid, SIGKILL) != 0) {
        VELM_LOG(LOG_ERR, "failed to kill %d, errno=%m", pid);
        return -1;
    }
    return 0;
}
