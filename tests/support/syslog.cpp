/*
 * Turns the sandbox's syslog records into the test API's lines. Each search fetches them anew, so
 * it also sees messages logged since the previous one.
 */
#include "sandbox.h"
#include "sandbox/sandbox.h"

namespace velm::test {

std::vector<SyslogLine> syslog_lines() {
    std::vector<SyslogLine> lines;
    for (auto &record : velm::sim::syslog_records()) lines.push_back({record.priority, std::move(record.text)});
    return lines;
}

bool syslog_contains(std::string_view text) {
    for (const SyslogLine &line : syslog_lines())
        if (line.text.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace velm::test
