/*
 * Sends a power command to the controller over one of two routes. Where the second serial port is
 * supported, the code is translated into a few bytes and written to the line. Elsewhere the code
 * and its data are encoded into a record and passed to the BIOS device.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/diag.h"
#include "common/owners.h"
#include "platform/platform.h"
#include "scheduler/power_internal.h"

VELM_SOURCE_NAME("power_ctrl_cmd_send");

namespace {

struct SerialCommand {
    // A view carries its own length, so a command may hold a NUL byte.
    std::string_view bytes;
    unsigned pause_ms;  // wait before sending
};

// What the controller understands on the serial line for a command code.
SerialCommand serial_command(int code) {
    using namespace std::literals;
    switch (code) {
        case 0x4002: return {"4"sv, 0};
        case 0x4003: return {"5"sv, 0};
        case 0x5100: return {"B"sv, 0};
        case 0x5101: return {"\x40"sv, 0};
        case 0x5102: return {"A"sv, 0};
        case 0x5200: return {"8"sv, 0};
        case 0x5201: return {":"sv, 0};
        case 0x5202: return {";"sv, 0};
        case 0x5203: return {"7"sv, 0};
        case 0x5204: return {"9"sv, 0};
        case 0x5205: return {"LA1"sv, 0};
        case 0x5206: return {"LA2"sv, 0};
        case 0x5207: return {"LA3"sv, 0};
        case 0x5301: return {"3"sv, 1200};
        case 0x5302: return {"2"sv, 600};
        case 0x5400: return {"1"sv, 0};
        case 0x5500: return {"q"sv, 0};
        case 0x5600: return {"p"sv, 0};
        case VELM_POWER_CMD_SCHEDULE_SET: return {"s"sv, 0};
        case VELM_POWER_CMD_SCHEDULE_RESET: return {"r"sv, 0};
        case 0x5800: return {"u"sv, 0};
        case 0x5801: return {"t"sv, 0};
        default: break;
    }
    // Codes without an entry above are sorted by their second-lowest byte: 0x0812 gives 0x08 and
    // sends "8", 0x1100 gives 0x11 and sends ";".
    switch ((code >> 8) & 0xff) {
        case 0x08:
        case 0x10: return {"8"sv, 0};
        case 0x09:
        case 0x11: return {";"sv, 0};
        // The sv suffix keeps the length at 1, so one NUL byte is sent; as a plain C string it
        // would be empty and the write would count as failed.
        default: return {"\0"sv, 0};
    }
}

int send_over_serial_line(int code) {
    const SerialCommand command = serial_command(code);
    // The wait blocks the caller, 1200 ms for 0x5301 and 600 ms for 0x5302, and is over before the
    // line is opened.
    if (command.pause_ms) velm::platform::sleep_milliseconds(command.pause_ms);
    const velm::UniqueFd fd(open(velm::scheduler::power::kSerialLine, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        // Saved at once, since syslog may change errno before its arguments are of use to anyone
        // else.
        const int error = errno;
        syslog(LOG_ERR, "open uart2 error, error=(%d)%s", error, strerror(error));
        return -1;
    }
    VELMUart2LineSetup(fd.get());
    const ssize_t written = write(fd.get(), command.bytes.data(), command.bytes.size());
    const int error = errno;
    if (written <= 0) {
        syslog(LOG_ERR, "write to uart2 error, error=(%d)%s", error, strerror(error));
        return -1;
    }
    return 0;
}

}  // namespace

int VELMPowerCtrlCmdSend(int code, int length, const void *pData) {
    // This test comes first, so a negative length without data is an error, while one with data
    // returns 0 and sends nothing.
    if (length != 0 && !pData) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    if (length < 0) return 0;
    // The serial route uses the code alone; length and data have no effect there.
    if (VELMUart2IsSupported()) return send_over_serial_line(code);

    namespace power = velm::scheduler::power;
    auto record = power::encode_ctrl_cmd(code, length, pData);
    power::BiosDevice device;
    if (!device.is_open()) return -1;
    return device.request(power::kPowerCtrlCmd, record.data());
}
