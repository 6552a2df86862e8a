// The simulated device families behind device_request(). Each answers a
// request on a regular file standing in for a device node; it returns -1
// with errno (ENOTTY for a request it does not know) like ioctl(2).
#pragma once

#include <string>

namespace velm::platform::sim {

int mtd_request(int fd, const std::string &path, unsigned long request, void *arg);    // MTD flash
int block_request(int fd, const std::string &path, unsigned long request, void *arg);  // BLK*, disks
int ata_request(int fd, const std::string &path, unsigned long request, void *arg);    // HDIO_*, SG_IO, SCSI
int md_request(int fd, const std::string &path, unsigned long request, void *arg);     // md arrays
int bios_request(int fd, const std::string &path, unsigned long request, void *arg);   // /dev/velmbios

}  // namespace velm::platform::sim
