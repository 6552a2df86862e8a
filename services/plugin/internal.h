// Private helpers of the event plug-ins.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "velm/core/error.h"

namespace velm::plugin {

// Puts the caller's error code back when the operation leaves: when it
// changed, the entry code is stored again with the operation's own location.
class ErrCodeKeeper {
public:
    ErrCodeKeeper(const char *source, int line) : code_(VLIBCErrGet()), source_(source), line_(line) {}
    ~ErrCodeKeeper() {
        if (VLIBCErrGet() != code_) VLIBCErrSet(code_, source_, line_);
    }
    ErrCodeKeeper(const ErrCodeKeeper &) = delete;
    ErrCodeKeeper &operator=(const ErrCodeKeeper &) = delete;

private:
    int code_;
    const char *source_;
    int line_;
};

// Lets a child be waited for while the object lives, even when the caller
// has children reaped automatically (SA_NOCLDWAIT); restores the disposition.
class ChildWaitable {
public:
    ChildWaitable();
    ~ChildWaitable();
    ChildWaitable(const ChildWaitable &) = delete;
    ChildWaitable &operator=(const ChildWaitable &) = delete;

private:
    struct sigaction saved_{};
    bool restore_ = false;
};

// Waits for the child, retrying when interrupted: its exit status, or -1
// when it was ended by a signal or the wait failed.
int wait_exit_status(pid_t pid);

// Runs the script with "--sdk-mod-ver" and returns the first line of its
// output (at most 1023 characters), or nothing when it could not be started
// or printed nothing.
std::optional<std::string> script_version_line(const std::string &path);

// Parses "<major>.<minor>" at the start of a trimmed version line, as "%d.%d"
// would, refusing numbers outside the int range.
bool parse_module_version(const char *line, int &major, int &minor);

}  // namespace velm::plugin

#define VELM_PLUGIN_KEEP_ERR_CODE() \
    ::velm::plugin::ErrCodeKeeper velm_err_code_keeper(kVelmSourceName, __LINE__)
