// The module version a plug-in script reports for "--sdk-mod-ver".
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "child_wait.h"
#include "internal.h"
#include "velm/core/proc.h"

namespace velm::plugin {

namespace {

// One "%d" conversion: leading blanks, a sign and digits, within int range.
bool parse_int(const char *&cursor, int &value) {
    char *end = nullptr;
    errno = 0;
    const long parsed = strtol(cursor, &end, 10);
    if (end == cursor || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
    value = static_cast<int>(parsed);
    cursor = end;
    return true;
}

}  // namespace

bool parse_module_version(const char *line, int &major, int &minor) {
    const char *cursor = line;
    if (!parse_int(cursor, major) || *cursor != '.') return false;
    ++cursor;
    return parse_int(cursor, minor);
}

std::optional<std::string> script_version_line(const std::string &path) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    velm::proc::ChildWaitScope waitable;
    // The path goes to the program as it is, never through a command interpreter.
    const int pid = VLIBCProcFork(VLIBC_PROC_FORK_CLOSE_LOCKS);
    if (pid == 0) {
        if (fds[1] == STDOUT_FILENO ? fcntl(fds[1], F_SETFD, 0) != 0 : dup2(fds[1], STDOUT_FILENO) < 0) {
            _exit(255);
        }
        char *const argv[] = {const_cast<char *>(path.c_str()), const_cast<char *>("--sdk-mod-ver"), nullptr};
        execv(path.c_str(), argv);
        _exit(255);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return std::nullopt;
    }
    std::optional<std::string> line;
    if (FILE *out = fdopen(fds[0], "r")) {
        char buf[1024];
        if (fgets(buf, sizeof buf, out)) line = buf;
        // Closed before the wait, so that a script still writing is not left blocked.
        fclose(out);
    } else {
        close(fds[0]);
    }
    velm::proc::wait_exit_status(pid);
    return line;
}

}  // namespace velm::plugin
