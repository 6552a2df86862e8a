// The stand-ins lent to the platform layer: regular files at device paths
// answer as the simulated devices, the maker's calls as a kernel without them
// (unless a test injects otherwise), waits as fast as a test asks.
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "devices/control.h"
#include "devices/devices.h"
#include "devices/families.h"
#include "platform/platform.h"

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

bool g_no_creation_time = false;

// The path of a regular file (`st`, open as `fd`) standing in for a device
// node. Asked on every request, so kept per file: a device file is made
// once and never renamed, and a new one is a new file.
std::string path_of(int fd, const struct stat &st) {
    static std::mutex lock;
    static std::map<std::pair<dev_t, ino_t>, std::string> paths;
    const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    {
        std::lock_guard<std::mutex> guard(lock);
        if (auto it = paths.find(id); it != paths.end()) return it->second;
    }
    char target[4096];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    std::string path(target, static_cast<size_t>(n));
    std::lock_guard<std::mutex> guard(lock);
    paths[id] = path;
    return path;
}

// The same for any descriptor; empty for anything but a regular file (a
// real device, socket or pipe).
std::string simulated_path(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return path_of(fd, st);
}

int request(int fd, unsigned long request, void *arg) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) return ioctl(fd, request, arg);
    std::string path = path_of(fd, st);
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

bool is_flash_partition(const std::string &path) { return path.rfind("/dev/mtd", 0) == 0; }

// A regular file read through the layer (a backup copy, an image) can be
// given a "read" fault by its path, as a bad sector of its disk would.
ssize_t data_read(int fd, void *buf, size_t count) {
    std::string path = simulated_path(fd);
    if (is_flash_partition(path)) return sim::mtd_read(fd, path, buf, count);
    // Its name as it is now (a file renamed since it was first seen keeps
    // its old name in the cache of device paths).
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = path.empty() ? -1 : readlink(link.c_str(), target, sizeof target - 1);
    if (int err = n <= 0 ? 0 : injected_fault("read", std::string(target, static_cast<size_t>(n))); err > 0) {
        errno = err;
        return -1;
    }
    return read(fd, buf, count);
}

ssize_t data_write(int fd, const void *buf, size_t count) {
    std::string path = simulated_path(fd);
    return is_flash_partition(path) ? sim::mtd_write(fd, path, buf, count) : write(fd, buf, count);
}

long syscall_stand_in(long number, long) {
    if (number == 405) {
        int fault = injected_fault("syscall405", "");
        if (fault == kFaultSucceed) return 0;
        errno = fault > 0 ? fault : ENOSYS;
        return -1;
    }
    errno = ENOSYS;
    return -1;
}

long long wait_stand_in(long long micros) {
    if (!control::present()) return micros;
    std::string factor_text = control::read("sleep");
    if (factor_text.empty()) return micros;
    long factor = std::strtol(factor_text.c_str(), nullptr, 10);
    long long real = factor > 0 ? micros / factor : 0;
    long long skipped = micros - real;
    control::update("clock", [&](const std::string &content) {
        return std::to_string(std::strtoll(content.c_str(), nullptr, 10) + skipped) + "\n";
    });
    return real;
}

long long skipped_micros() {
    if (!control::present()) return 0;
    return std::strtoll(control::read("clock").c_str(), nullptr, 10);
}

int timezone_stand_in(int minutes_west, int dst_time) {
    if (!control::present()) return 0;
    if (int fault = injected_fault("settimeofday", ""); fault > 0) {
        errno = fault;
        return -1;
    }
    const std::string text = std::to_string(minutes_west) + "\t" + std::to_string(dst_time) + "\n";
    control::update("kernel_timezone", [&](const std::string &) { return text; });
    return 0;
}

bool creation_time_hidden() { return g_no_creation_time; }

// A test may make the sync of a file fail (request "fsync", device the path
// the file is about to replace).
int sync_stand_in(int fd, std::string_view path) {
    const int err = injected_fault("fsync", path);
    if (err == kFaultKill) ::kill(::getpid(), SIGKILL);
    log_operation("fsync", path);
    if (err > 0) {
        errno = err;
        return -1;
    }
    return fsync(fd);
}

// A regular file standing in for a serial line takes any settings.
int serial_stand_in(int fd, const struct termios &settings) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    if (S_ISREG(st.st_mode)) return 0;
    return tcsetattr(fd, TCSANOW, &settings);
}

// The maker's call 413 answers no (ENOSYS) unless a test injects an answer
// for the path ("syscall413": an errno, or kFaultSucceed for yes).
long call413_stand_in(const char *path, long, long) {
    const int fault = injected_fault("syscall413", path ? path : "");
    if (fault == kFaultSucceed) return 1;
    errno = fault > 0 ? fault : ENOSYS;
    return -1;
}

constexpr StandIns kStandIns = {
    request,         data_read,         data_write,           syscall_stand_in,
    wait_stand_in,   skipped_micros,    timezone_stand_in,    creation_time_hidden,
    sync_stand_in,   serial_stand_in,   call413_stand_in,
};

}  // namespace

void set_creation_time_unavailable(bool unavailable) { g_no_creation_time = unavailable; }

namespace sim {
void install() { use_stand_ins(&kStandIns); }
}  // namespace sim

}  // namespace velm::platform
