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
