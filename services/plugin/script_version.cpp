// The module version a plug-in script reports for "--sdk-mod-ver".
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/run.h"
#include "internal.h"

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
    // The path goes to the program as it is, never through a command
    // interpreter. Only the first line is wanted (as a 1024-byte line buffer
    // holds it): a script that keeps printing, or lingers, is ended once it
    // is read, together with what it started (a session of its own).
    RunResult run = run_program({path, "--sdk-mod-ver"},
                                RunOptions()
                                    .with_first_line(1023, RunOptions::AfterLine::Stop)
                                    .with_err(Stream::inherit())
                                    .with_in_child([] { setsid(); }));
    if (run.out.empty()) return std::nullopt;
    return run.out;
}

}  // namespace velm::plugin
