// The sandbox's control files of the platform layer (see platform.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velm::platform::control {

// A small file's whole content, read with plain calls (no stream: the
// simulated requests read one on every call); empty when absent.
std::string read_file(const std::string &path);
// The same, kept per process while the file's identity, size and change time
// stay the same: one stat per call instead of reading it again. Used for the
// files read on every simulated request (device descriptions, the faults).
// `exists` tells an absent file from an empty one.
std::string cached_file(const std::string &path, bool *exists = nullptr);
// Calls `each` with every line of `text`, without its newline.
template <class Each>
void for_each_line(std::string_view text, Each each) {
    while (!text.empty()) {
        size_t end = text.find('\n');
        each(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// True inside a sandbox, where tests may steer the layer.
bool present();
// A control file's content; empty when absent.
std::string read(std::string_view name);
// Rewrites a control file under an exclusive lock shared by every process
// of the sandbox: `change` gets the old content and returns the new one.
void update(std::string_view name, const std::function<std::string(const std::string &)> &change);

}  // namespace velm::platform::control
