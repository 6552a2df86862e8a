#include <sstream>
#include <string>

#include "devices/control.h"
#include "devices/devices.h"

namespace velm::platform {
namespace {

struct Entry {
    std::string request, device;
    long number = 0;
    long value = 0;
};

// Splits "request\tdevice\tnumber\tvalue" lines; the last two fields are optional.
std::vector<Entry> parse(const std::string &content) {
    std::vector<Entry> entries;
    std::istringstream in(content);
    std::string line;
    while (std::getline(in, line)) {
        Entry e;
        std::istringstream fields(line);
        std::string number, value;
        if (!std::getline(fields, e.request, '\t') || !std::getline(fields, e.device, '\t')) continue;
        std::getline(fields, number, '\t');
        std::getline(fields, value, '\t');
        e.number = std::strtol(number.c_str(), nullptr, 10);
        e.value = std::strtol(value.c_str(), nullptr, 10);
        entries.push_back(std::move(e));
    }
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
    if (!control::present()) return 0;
    long tries = count_try(request, device);
    for (const Entry &e : parse(control::read("faults"))) {
        if (e.request == request && e.device == device && (e.number == 0 || e.number == tries))
            return static_cast<int>(e.value);
    }
    return 0;
}

}  // namespace velm::platform
