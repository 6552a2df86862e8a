// Block-device requests on a regular file standing in for a disk: the file's
// size is the disk's size. An absent disk is modelled by a socket node at the
// device path, whose open fails with ENXIO as a removed disk's does.
#include <linux/fs.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "devices/control.h"
#include "devices/devices.h"
#include "devices/desc.h"
#include "devices/families.h"

namespace velm::platform::sim {

// Searches from the end, so the last line of a repeated key wins. A value appended later, as the
// requests in bios.cpp do, therefore replaces an earlier one without the file being rewritten.
std::string DeviceDesc::get(const std::string &key, const std::string &fallback) const {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->first == key) return it->second;
    return fallback;
}

std::vector<std::string> DeviceDesc::all(const std::string &key) const {
    std::vector<std::string> values;
    for (const auto &[k, v] : entries)
        if (k == key) values.push_back(v);
    return values;
}

// An absent key and an empty value both give the fallback. Base 0 lets the prefix choose the
// radix: "0x10" is 16, "16" is 16 and "010" is 8. Text that does not begin with a number makes
// stoull throw.
unsigned long long DeviceDesc::number(const std::string &key, unsigned long long fallback) const {
    std::string text = get(key);
    if (text.empty()) return fallback;
    return std::stoull(text, nullptr, 0);
}

DeviceDesc read_device_desc(const std::string &path) {
    DeviceDesc desc;
    control::for_each_line(control::cached_file(path + ".desc"), [&](std::string_view line) {
        // Only the first '=' splits the line, so a value may itself contain one. Nothing is
        // trimmed: blanks around the '=' become part of the key or value.
        auto eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string_view::npos) return;
        desc.entries.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    });
    return desc;
}

namespace {

const char *request_name(unsigned long request) {
    switch (request) {
        case BLKGETSIZE64: return "BLKGETSIZE64";
        case BLKGETSIZE: return "BLKGETSIZE";
        case BLKSSZGET: return "BLKSSZGET";
        case BLKPBSZGET: return "BLKPBSZGET";
        case BLKROGET: return "BLKROGET";
        case BLKRRPART: return "BLKRRPART";
        case BLKFLSBUF: return "BLKFLSBUF";
        default: return nullptr;
    }
}

}  // namespace

int block_request(int fd, const std::string &path, unsigned long request, void *arg) {
    const char *name = request_name(request);
    if (!name) {
        errno = ENOTTY;
        return -1;
    }
    // Comes before the size lookup and the argument check, so an injected error is what the caller
    // sees whatever else is wrong with the request.
    if (int fault = injected_fault(name, path)) {
        errno = fault;
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) return -1;
    const uint64_t bytes = static_cast<uint64_t>(st.st_size);
    // Re-reading the partition table and flushing buffers carry no result, so only these two may
    // come with a null argument.
    if (request != BLKRRPART && request != BLKFLSBUF && !arg) {
        errno = EFAULT;
        return -1;
    }
    switch (request) {
        case BLKGETSIZE64: *static_cast<uint64_t *>(arg) = bytes; break;
        // This request counts 512-byte sectors, not bytes: a file of 1048576 bytes gives 2048, and
        // a trailing partial sector is dropped.
        case BLKGETSIZE: *static_cast<unsigned long *>(arg) = bytes >> 9; break;
        case BLKSSZGET:
        case BLKPBSZGET: *static_cast<int *>(arg) = 512; break;
        case BLKROGET: *static_cast<int *>(arg) = 0; break;
        default: break;
    }
    return 0;
}

}  // namespace velm::platform::sim
