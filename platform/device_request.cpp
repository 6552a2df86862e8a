#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/platform.h"
#include "platform/simulated.h"

namespace velm::platform {
namespace {

constexpr unsigned kMtdType = 'M';
constexpr unsigned kBlockType = 0x12;
constexpr unsigned kHdioType = 0x03;
constexpr unsigned kSgType = 0x22;
constexpr unsigned kScsiType = 0x53;
constexpr unsigned long kScsiSendCommand = 1;  // SCSI_IOCTL_SEND_COMMAND
constexpr unsigned kMdType = 9;                // MD_MAJOR
constexpr char kBiosDevice[] = "/dev/velmbios";

std::string path_of(int fd) {
    char target[4096];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

}  // namespace

int device_request(int fd, unsigned long request, void *arg) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    // Real devices (and sockets, pipes) get the real request.
    if (!S_ISREG(st.st_mode)) return ioctl(fd, request, arg);

    // A regular file stands in for a device of the simulator.
    std::string path = path_of(fd);
    if (path == kBiosDevice) return sim::bios_request(fd, path, request, arg);
    if (request == kScsiSendCommand) return sim::ata_request(fd, path, request, arg);
    switch (_IOC_TYPE(request)) {
        case kMtdType: return sim::mtd_request(fd, path, request, arg);
        case kBlockType: return sim::block_request(fd, path, request, arg);
        case kHdioType:
        case kSgType:
        case kScsiType: return sim::ata_request(fd, path, request, arg);
        case kMdType: return sim::md_request(fd, path, request, arg);
        default: errno = ENOTTY; return -1;
    }
}

}  // namespace velm::platform
