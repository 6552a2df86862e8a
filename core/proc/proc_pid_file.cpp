// Pid files: one line, the process id in decimal.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "common/diag.h"
#include "common/owners.h"
#include "common/root_files.h"
#include "velm/core/proc.h"

VELM_SOURCE_NAME("proc_pid_file");

int VLIBCProcPidFileWrite(const char *szPath) {
    if (szPath == nullptr) {
        return -1;
    }
    // Pid files often lie where others may write ("/tmp"): whatever another
    // user put at the name (a FIFO that would hold the open up for ever, a
    // link, a folder) is replaced by a fresh file, never opened.
    const int fd = velm::open_root_output(szPath, false, 0644);
    if (fd < 0) {
        return -1;
    }
    char line[32];
    const int length = snprintf(line, sizeof(line), "%u\n", static_cast<unsigned>(getpid()));
    const bool written = write(fd, line, static_cast<size_t>(length)) == length;
    return close(fd) == 0 && written ? 0 : -1;
}

namespace {

// The number a pid file holds (0 when it holds none), or -1 when it cannot
// be read.
int read_pid(int fd) {
    char text[64] = {};
    const ssize_t got = read(fd, text, sizeof(text) - 1);
    if (got < 0) {
        return -1;
    }
    const char *p = text;
    while (isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    long pid = 0;
    for (; isdigit(static_cast<unsigned char>(*p)); ++p) {
        pid = pid * 10 + (*p - '0');
        if (pid > INT_MAX) {
            return 0;  // no process has such a number
        }
    }
    return static_cast<int>(pid);
}

}  // namespace

int VLIBCProcPidFileRead(const char *szPath) {
    if (szPath == nullptr) {
        return -1;
    }
    const velm::UniqueFd fd(open(szPath, O_RDONLY | O_CLOEXEC));
    return fd ? read_pid(fd.get()) : -1;
}

int VLIBCProcSignalByPidFile(const char *szPath, int sig) {
    VLIBC_ARG_NONNULL(szPath, -1);
    VLIBC_ARG_CHECK(0 <= sig, -1);
    // Root signals whatever process the file names: the file counts only
    // when root alone may write it (a pid file another user made or may
    // change would let them pick the process).
    const velm::UniqueFd fd(velm::open_root_input(szPath));
    if (!fd && errno == EPERM) {
        VELM_LOG(LOG_ERR, "%s is not a pid file of root's alone, refused", szPath);
        return VLIBC_FAIL(VELMERR_ACCESS);
    }
    const int pid = fd ? read_pid(fd.get()) : -1;
    if (pid <= 0) return VLIBC_FAIL(VELMERR_OPEN);
    if (kill(pid, sig) != 0) return VLIBC_FAIL(VELMERR_OPERATION);
    return 0;
}

int VLIBCProcPidFileIsAlive(const char *szPath) {
    return VLIBCProcSignalByPidFile(szPath, 0) == 0 ? 1 : 0;
}
