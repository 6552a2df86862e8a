// The hardware-control device "/dev/velmbios" as a regular file. Its
// description "<path>.desc" answers the requests, and the requests that
// program the hardware append what they programmed to it (the last value of
// a key counts), so that tests can read it back:
//   eunit_support=N          expansion units supported (absent: 0)
//   eup_state=N              the energy-saving state (absent: 0)
//   superio_<unit>_<reg>=V   a super-I/O register, reg in hex ("superio_4_fa"; absent: 0)
//   auto_power_on=<count> <flag>[ <hh>:<mm>/<weekday mask hex>]...   (appended)
//   power_ctrl=<code hex> <length>[ <data bytes hex>]                 (appended)
// Injectable faults (by request name): "EUNIT_SUPPORT", "EUP_STATE",
// "SUPERIO_READ", "SUPERIO_WRITE", "AUTO_POWER_ON", "POWER_CTRL".
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "devices/devices.h"
#include "devices/desc.h"
#include "platform/velmbios.h"
#include "devices/families.h"

namespace velm::platform::sim {
namespace {

using namespace velm::platform::velmbios;

constexpr int32_t kMaxPowerOnEntries = 100;

int fail(int error) {
    errno = error;
    return -1;
}

int32_t be32(const uint8_t *in) {
    return static_cast<int32_t>((uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | in[3]);
}

std::string hex(unsigned value, int width) {
    char text[16];
    snprintf(text, sizeof text, "%0*x", width, value);
    return text;
}

std::string superio_key(const SuperioBytes &record) {
    return "superio_" + std::to_string(record[0]) + "_" + hex(record[1], 2);
}

// Appends one "key=value" line to the description.
int record(const std::string &path, const std::string &key, const std::string &value) {
    const std::string line = key + "=" + value + "\n";
    int fd = open((path + ".desc").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail(EIO);
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    return written ? 0 : fail(EIO);
}

int schedule_set(const std::string &path, const ScheduleBytes &in) {
    const int32_t count = be32(&in[0]);
    const int32_t flag = be32(&in[4]);
    if (count < 0 || count > kMaxPowerOnEntries || (flag != 0 && flag != 1)) return fail(EINVAL);
    std::string value = std::to_string(count) + " " + std::to_string(flag);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t *entry = &in[8 + 3 * static_cast<size_t>(i)];
        if (entry[0] > 59 || entry[1] > 23) return fail(EINVAL);
        char text[32];
        snprintf(text, sizeof text, " %02u:%02u/0x%02x", entry[1], entry[0], entry[2]);
        value += text;
    }
    return record(path, "auto_power_on", value);
}

int ctrl_cmd(const std::string &path, const CtrlCmdBytes &in) {
    const int32_t length = be32(&in[4]);
    std::string value = "0x" + hex(static_cast<uint32_t>(be32(&in[0])), 4) + " " + std::to_string(length);
    if (length > 0) {
        value += " ";
        for (int32_t i = 0; i < length && i < 128; ++i) value += hex(in[8 + static_cast<size_t>(i)], 2);
    }
    return record(path, "power_ctrl", value);
}

const char *fault_name(unsigned long request) {
    switch (request) {
        case kEunitSupport: return "EUNIT_SUPPORT";
        case kEupStateGet: return "EUP_STATE";
        case kSuperioRead: return "SUPERIO_READ";
        case kSuperioWrite: return "SUPERIO_WRITE";
        case kAutoPowerOnSet: return "AUTO_POWER_ON";
        case kPowerCtrlCmd: return "POWER_CTRL";
        default: return nullptr;
    }
}

}  // namespace

int bios_request(int, const std::string &path, unsigned long request, void *arg) {
    const char *name = fault_name(request);
    if (!name) return fail(ENOTTY);
    if (int fault = injected_fault(name, path)) return fail(fault);
    // The energy-saving state is the request's result; it takes no argument.
    if (request == kEupStateGet) return static_cast<int>(read_device_desc(path).number("eup_state", 0));
    if (!arg) return fail(EFAULT);

    switch (request) {
        case kEunitSupport:
            *static_cast<int32_t *>(arg) = static_cast<int32_t>(read_device_desc(path).number("eunit_support", 0));
            return 0;
        case kSuperioRead: {
            auto *reg = static_cast<SuperioBytes *>(arg);
            (*reg)[2] = static_cast<uint8_t>(read_device_desc(path).number(superio_key(*reg), 0));
            return 0;
        }
        case kSuperioWrite: {
            const auto *reg = static_cast<const SuperioBytes *>(arg);
            return record(path, superio_key(*reg), "0x" + hex((*reg)[2], 2));
        }
        case kAutoPowerOnSet: return schedule_set(path, *static_cast<const ScheduleBytes *>(arg));
        default: return ctrl_cmd(path, *static_cast<const CtrlCmdBytes *>(arg));
    }
}

}  // namespace velm::platform::sim
