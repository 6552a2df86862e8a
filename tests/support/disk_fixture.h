// Simulated disks for the disk and SMART tests: a regular file at the
// device path, its sysfs attributes and its description for the platform
// layer.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "sandbox.h"

namespace velm::test::disks {

// sda-sdc internal, sdq-sdr USB.
inline void write_port_masks() {
    write_file("/etc.defaults/velminfo.conf",
               "internalportcfg=\"0x7\"\nesataportcfg=\"0x0\"\nusbportcfg=\"0x30000\"\ncacheportcfg=\"0x0\"\n");
}

// A disk of `bytes` bytes whose description is `desc` (key=value lines).
inline void make_disk(const std::string &name, size_t bytes, const std::string &desc,
                      const std::string &model = "WDC WD40EFRX-68N32N0", const std::string &state = "running") {
    write_file("/dev/" + name, std::string(bytes, '\0'));
    write_file("/dev/" + name + ".desc", desc);
    write_file("/sys/block/" + name + "/device/model", model + "\n");
    write_file("/sys/block/" + name + "/device/state", state + "\n");
}

// A removed disk: its node opens with ENXIO, as a socket does.
inline void make_absent_disk(const std::string &name) {
    const std::string path = "/dev/" + name;
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) std::abort();
    close(fd);
}

// The requests that reached a simulated disk, one "NAME 0xCC" per line.
inline std::string requests(const std::string &name) {
    const std::string path = "/dev/" + name + ".requests";
    return exists(path) ? read_file(path) : "";
}

}  // namespace velm::test::disks
