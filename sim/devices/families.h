// The simulated device families behind device_request(). Each answers a
// request on a regular file standing in for a device node; it returns -1
// with errno (ENOTTY for a request it does not know) like ioctl(2).
#pragma once

#include <sys/types.h>

#include <string>

namespace velm::platform::sim {

int mtd_request(int fd, const std::string &path, unsigned long request, void *arg);    // MTD flash
int block_request(int fd, const std::string &path, unsigned long request, void *arg);  // BLK*, disks
int ata_request(int fd, const std::string &path, unsigned long request, void *arg);    // HDIO_*, SG_IO, SCSI
int md_request(int fd, const std::string &path, unsigned long request, void *arg);     // md arrays
int bios_request(int fd, const std::string &path, unsigned long request, void *arg);   // /dev/velmbios

}  // namespace velm::platform::sim

namespace velm::platform::sim {

// Data of a simulated flash partition, read or written at the descriptor's
// offset: a write stops at the end of the partition (a short count, ENOSPC
// at the end) and reaches the one flash chip under every partition.
ssize_t mtd_read(int fd, const std::string &path, void *buf, size_t count);
ssize_t mtd_write(int fd, const std::string &path, const void *buf, size_t count);

}  // namespace velm::platform::sim
