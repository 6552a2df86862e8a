// Description files of simulated devices: "<device>.desc" beside the file
// that stands in for the device, one key=value per line; a key may repeat.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velm::platform::sim {

struct DeviceDesc {
    std::vector<std::pair<std::string, std::string>> entries;

    // The last value of the key, or `fallback`.
    std::string get(const std::string &key, const std::string &fallback = "") const;
    // Every value of a repeated key, in file order.
    std::vector<std::string> all(const std::string &key) const;
    // The last value read as a number (decimal, 0x hex), or `fallback`.
    unsigned long long number(const std::string &key, unsigned long long fallback = 0) const;
};

// Reads "<path>.desc"; an absent file gives an empty description.
DeviceDesc read_device_desc(const std::string &path);

}  // namespace velm::platform::sim
