/*
 * Switches the energy-saving bits of a super-I/O register through the control device by reading
 * the byte, changing it and writing it back; -1 means the open or one of the two requests failed.
 */
#include "common/diag.h"
#include "scheduler/power_internal.h"

VELM_SOURCE_NAME("external_superio_eup_control");

int VELMExternalSuperioEupControl(int on) {
    namespace power = velm::scheduler::power;
    power::BiosDevice device;
    if (!device.is_open()) {
        VELM_LOG(LOG_ERR, "open velmbios faild.");
        return -1;
    }
    power::SuperioBytes reg{power::kSuperioUnit, power::kSuperioEupRegister, 0};
    if (device.request(power::kSuperioRead, reg.data()) != 0) {
        VELM_LOG(LOG_ERR, "superio read faild.");
        return -1;
    }
    // Bits outside 0x12 go back as they were read: switching off turns 0x53 into 0x41.
    reg[2] = on ? static_cast<uint8_t>(reg[2] | power::kEupBits) : static_cast<uint8_t>(reg[2] & ~power::kEupBits);
    if (device.request(power::kSuperioWrite, reg.data()) != 0) {
        VELM_LOG(LOG_ERR, "superio write faild.");
        return -1;
    }
    return 0;
}
