// The one check for names from outside (job, service, share, interface and
// file names) that become part of a path or a program argument.
#pragma once

#include <cstddef>
#include <string_view>

namespace velm {

// Not empty, no '/', no leading '.', no CR or LF, at most `max` bytes.
[[nodiscard]] inline bool safe_name(std::string_view name, std::size_t max = 255) {
    return !name.empty() && name.size() <= max && name.front() != '.' &&
           name.find_first_of("/\r\n") == std::string_view::npos;
}

[[nodiscard]] inline bool safe_name(const char *name, std::size_t max = 255) {
    return name && safe_name(std::string_view(name), max);
}

}  // namespace velm
