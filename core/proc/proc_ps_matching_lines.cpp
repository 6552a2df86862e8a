#include <regex.h>

#include <cstring>
#include <string>

#include "common/lines.h"
#include "common/run.h"
#include "core/internal_proc.h"

namespace velm::proc {

namespace {

// A line of someone's "grep <name>" or "grep '<name>'" is no match.
bool is_search_line(const char *line, const char *name) {
    const std::string plain = std::string("grep ") + name;
    const std::string quoted = std::string("grep '") + name + "'";
    return strstr(line, plain.c_str()) != nullptr || strstr(line, quoted.c_str()) != nullptr;
}

}  // namespace

int ps_matching_lines(const char *option, const char *name, bool (*line)(const char *text, void *ctx),
                      void *ctx) {
    regex_t pattern;
    // grep's default: a basic regular expression. A pattern that does not
    // compile matches nothing, as with grep.
    if (regcomp(&pattern, name, REG_NOSUB) != 0) {
        return 0;
    }
    RunResult ps = run_program({"/bin/ps", option}, RunOptions().with_out(Stream::capture()));
    // Whole lines, however long: one line is one process.
    std::string text;
    for (std::string_view each : split_lines(ps.out)) {
        text.assign(each);
        if (regexec(&pattern, text.c_str(), 0, nullptr, 0) == 0 && !is_search_line(text.c_str(), name) &&
            !line(text.c_str(), ctx))
            break;
    }
    regfree(&pattern);
    // Only a run that could not start at all is a failure (ps missing lists
    // nothing).
    return ps.status == -1 && ps.signal == 0 ? -1 : 0;
}

}  // namespace velm::proc
