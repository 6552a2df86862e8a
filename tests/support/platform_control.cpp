/*
 * Steers the platform layer through small text files in its control directory, so a setting
 * reaches every process that shares the sandbox. Faults accumulate line by line until cleared,
 * while the sleep factor is replaced on each call.
 */
#include <stdexcept>
#include <string>

#include "platform/platform.h"
#include "sandbox.h"

namespace velm::test {
namespace {

std::string control_path(const char *name) { return std::string(velm::platform::kControlDir) + "/" + name; }

}  // namespace

void inject_fault(std::string_view request, std::string_view device, int nth_try, int error) {
    // Tabs separate the fields of a fault and a line break ends it, so either one inside a name
    // would corrupt the record.
    for (std::string_view field : {request, device})
        if (field.find_first_of("\t\n") != std::string_view::npos)
            throw std::invalid_argument("inject_fault: tab or line break in a name");
    std::string faults = exists(control_path("faults")) ? read_file(control_path("faults")) : "";
    faults += std::string(request) + "\t" + std::string(device) + "\t" + std::to_string(nth_try) + "\t" +
              std::to_string(error) + "\n";
    write_file(control_path("faults"), faults, 0644);
}

void clear_faults() {
    for (const char *file : {"faults", "tries"}) remove_path(control_path(file));
}

void speed_up_sleeps(unsigned factor) { write_file(control_path("sleep"), std::to_string(factor) + "\n", 0644); }

}  // namespace velm::test
