#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "devices/control.h"
#include "devices/devices.h"

namespace velm::platform {
namespace {

struct Entry {
    std::string request, device;
    long number = 0;
    long value = 0;
};

// The next tab-separated field of `line` (all of it when there is no tab).
std::string_view next_field(std::string_view &line) {
    size_t tab = line.find('\t');
    std::string_view field = line.substr(0, tab);
    line.remove_prefix(tab == std::string_view::npos ? line.size() : tab + 1);
    return field;
}

long number_of(std::string_view field) { return std::strtol(std::string(field).c_str(), nullptr, 10); }

// Splits "request\tdevice\tnumber\tvalue" lines; the last two fields are
// optional. Every simulated request reads these files, so no streams here.
std::vector<Entry> parse(const std::string &content) {
    std::vector<Entry> entries;
    control::for_each_line(content, [&](std::string_view line) {
        if (line.find('\t') == std::string_view::npos) return;
        Entry e;
        e.request = next_field(line);
        e.device = next_field(line);
        e.number = number_of(next_field(line));
        e.value = number_of(next_field(line));
        entries.push_back(std::move(e));
    });
    return entries;
}

// Counts this try and returns its number, from 1.
long count_try(std::string_view request, std::string_view device) {
    long tries = 0;
    control::update("tries", [&](const std::string &content) {
        std::string out;
        for (const Entry &e : parse(content)) {
            if (e.request == request && e.device == device) {
                tries = e.number;
                continue;
            }
            out += e.request + "\t" + e.device + "\t" + std::to_string(e.number) + "\n";
        }
        ++tries;
        out += std::string(request) + "\t" + std::string(device) + "\t" + std::to_string(tries) + "\n";
        return out;
    });
    return tries;
}

}  // namespace

int injected_fault(std::string_view request, std::string_view device) {
    // No faults file (outside a sandbox too): nothing to fail, nothing to count.
    bool exists = false;
    const std::string content = control::cached_file(std::string(kControlDir) + "/faults", &exists);
    if (!exists) return 0;
    // Tries matter only to a fault that names its try: the others (and a
    // request no fault names, the common case) skip the shared counter.
    const std::vector<Entry> faults = parse(content);
    bool counted = false;
    for (const Entry &e : faults) counted = counted || (e.request == request && e.device == device && e.number != 0);
    const long tries = counted ? count_try(request, device) : 0;
    for (const Entry &e : faults) {
        if (e.request == request && e.device == device && (e.number == 0 || e.number == tries))
            return static_cast<int>(e.value);
    }
    return 0;
}

void log_operation(std::string_view op, std::string_view target) {
    // One open per call: without the file (the default) that is the whole cost.
    static const std::string path = std::string(kControlDir) + "/oplog";
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;
    const std::string line = std::string(op) + "\t" + std::string(target) + "\n";
    // One write with O_APPEND: lines of several processes never interleave.
    [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
}

}  // namespace velm::platform
