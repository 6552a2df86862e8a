// The sandbox's control files of the platform layer (see platform.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velm::platform::control {

// True inside a sandbox, where tests may steer the layer.
bool present();
// A control file's content; empty when absent.
std::string read(std::string_view name);
// Rewrites a control file under an exclusive lock shared by every process
// of the sandbox: `change` gets the old content and returns the new one.
void update(std::string_view name, const std::function<std::string(const std::string &)> &change);

}  // namespace velm::platform::control
