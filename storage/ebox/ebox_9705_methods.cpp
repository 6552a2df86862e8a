// The 9705 port-multiplier family: strobed register transfers and the fan,
// LED, power and button methods on registers 17 to 20.
#include <bit>
#include <cstdlib>
#include <string>

#include "common/diag.h"
#include "platform/platform.h"
#include "storage/ebox/internal.h"

VELM_SOURCE_NAME("ebox_9705_methods");

namespace velm::storage::ebox {
namespace {

constexpr bool k9705 = true;
// Both strobe bits are high at rest; a read lowers 0x200 and a write lowers 0x100. The address
// lies above them from bit 10, and the data below them in the low eight bits.
constexpr unsigned kStrobe = 0x300;
constexpr unsigned kReadStrobe = 0x200;
constexpr unsigned kWriteStrobe = 0x100;
constexpr int kLedReg = 17;
constexpr int kStatusReg = 18;
constexpr int kSwitchReg = 19;
constexpr int kControlReg = 20;

// Registers 16 to 30 map to 0 to 14 in the address field, so 17 gives 0x400 and 20 gives 0x1000.
// Other indexes give EBOX_NO_REGISTER, which callers must not send.
unsigned int addr_map(EBOX_HANDLE *, int index) {
    return index >= 16 && index <= 30 ? static_cast<unsigned int>(index - 16) << 10 : EBOX_NO_REGISTER;
}

bool gpio_write(EBOX_HANDLE *h, unsigned int value) {
    if (VELMEBoxPmGpioWrite(h, value)) return true;
    VLIBC_ERR_SET(VELMERR_EXEC);
    return false;
}

int read_gpio(EBOX_HANDLE *h, int index, unsigned int *value) {
    if (!h || !value) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    const unsigned int address = h->AddrMap(h, index);
    if (address == EBOX_NO_REGISTER) {
        VLIBC_ERR_SET(VELMERR_EXEC);
        return 0;
    }
    // For register 18 the writes are 0xB00, 0x900 and 0xB00. The "gpio" key has to be read between
    // the last two, while the read strobe is low.
    const unsigned int a = address | kStrobe;
    if (!gpio_write(h, a) || !gpio_write(h, a & ~kReadStrobe)) return 0;
    const std::string text = info_key(h, "gpio");
    if (text.empty()) {
        VLIBC_ERR_SET(VELMERR_EXEC);
        return 0;
    }
    *value = static_cast<unsigned int>(std::strtoul(text.c_str(), nullptr, 16));
    // The strobe must go high again for the read to count; if that write fails the result is 0
    // although the value is already stored.
    return gpio_write(h, a) ? 1 : 0;
}

// The value must already hold the register address with the data, as this function adds only the
// strobes. Sending 0x1010 writes 0x1310, 0x1210 and 0x1310, and the chain stops at the first
// failure.
int write_gpio(EBOX_HANDLE *h, unsigned int value) {
    if (!h) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    const unsigned int b = value | kStrobe;
    return gpio_write(h, b) && gpio_write(h, b & ~kWriteStrobe) && gpio_write(h, b) ? 1 : 0;
}

const char *unique_get(EBOX_HANDLE *h) { return h ? full_name(info_key(h, "Unique"), true) : "Unknown"; }

// Adds VELMERR_EXEC to a failed read, since read_locked itself records nothing when the ReadGpio
// slot is missing.
bool read_reg(EBOX_HANDLE *h, int reg, unsigned int &value) {
    if (read_locked(h, reg, value, k9705)) return true;
    VLIBC_ERR_SET(VELMERR_EXEC);
    return false;
}

int is_power_on(EBOX_HANDLE *h, const unsigned int *status) {
    if (int answer; !proceed(h, 1, -1, k9705, answer)) return answer;
    unsigned int value = 0;
    if (status)
        value = *status;
    else if (!read_reg(h, kStatusReg, value))
        return -1;
    // Bit 5 is set while the unit is on, the opposite sense to the power bit of the 3xxx family.
    return (value >> 5) & 1;
}

int which_fan_err(EBOX_HANDLE *h, const unsigned int *) {
    if (int answer; !proceed(h, 0, -1, k9705, answer)) return answer;
    if (is_power_on(h, nullptr) != 1) return 0;
    const int fans = h->FanNumGet ? h->FanNumGet(h) : -1;
    unsigned int value = 0;
    if (fans < 0 || !read_reg(h, kStatusReg, value)) return -1;
    // Failing fans are the low bits of the status register, fan 0 first. The mask keeps as many
    // bits as there are fans: 4 fans give 0xF, and 0 fans give 0.
    return static_cast<int>(value & ((1u << fans) - 1));
}

int fan_speed_get(EBOX_HANDLE *h) {
    if (int answer; !proceed(h, 6, 1, k9705, answer)) return answer;
    unsigned int value = 0;
    // A unit that is off, a fan error and an unreadable register all answer 1. Each call takes and
    // releases the lock on its own, so the three don't see one single moment.
    if (is_power_on(h, nullptr) != 1 || which_fan_err(h, nullptr) != 0 || !read_reg(h, kControlReg, value)) return 1;
    // Reverses the encoding of fan_control: the bits 0, 1, 2 and 3 read back as 6, 5, 4 and 1, so
    // a fan set with type 3 reports 4.
    constexpr int kSpeed[4] = {6, 5, 4, 1};
    return kSpeed[value & 3];
}

int redundant_power(EBOX_HANDLE *h, unsigned int *mask) {
    if (int answer; !proceed(h, 255, -1, k9705, answer)) return answer;
    if (!mask) return -1;
    *mask = 0;
    const int on = is_power_on(h, nullptr);
    // A unit that is off returns 0 with an empty mask and an unknown state returns -1, both before
    // the supply bits are read.
    if (on < 1) return on;
    unsigned int value = 0;
    if (!read_reg(h, kStatusReg, value)) return -1;
    if (value & (1u << 6)) *mask |= 1;
    if (value & (1u << 7)) *mask |= 2;
    return std::popcount(*mask);
}

// The register's write address, with the host lock taken: false when the
// map has no such register (VELMERR_EXEC recorded) or the lock failed.
bool lock_register(EBOX_HANDLE *h, int reg, unsigned int &address) {
    // The map is checked before the lock is taken, so the failure path has nothing to release.
    address = h->AddrMap(h, reg);
    if (address == EBOX_NO_REGISTER) {
        VLIBC_ERR_SET(VELMERR_EXEC);
        return false;
    }
    return lock(h, k9705);
}

// Read-modify-write of `bits` of one register under the host lock.
int change_register(EBOX_HANDLE *h, int reg, unsigned int bits, unsigned int value) {
    unsigned int address = 0;
    if (!lock_register(h, reg, address)) return 0;
    unsigned int current = 0;
    // ReadGpio is called directly because the lock is already held. The 0xFF mask keeps the data
    // out of the strobe and address bits. Lighting disk 2 when register 17 holds 0x01 writes 0x400
    // | 0x05, which is 0x405. The caller must keep value within bits.
    int ret = h->ReadGpio(h, reg, &current) && h->WriteGpio(h, address | (((current & ~bits) | value) & 0xFF));
    unlock(h, k9705);
    return ret ? 1 : 0;
}

// Sets `bit` of a register, waits, and clears it again, under one lock.
template <typename Wait>
int pulse_register(EBOX_HANDLE *h, int reg, unsigned int bit, Wait wait) {
    unsigned int address = 0;
    if (!lock_register(h, reg, address)) return 0;
    unsigned int current = 0;
    int ret = h->ReadGpio(h, reg, &current) && h->WriteGpio(h, address | ((current | bit) & 0xFF));
    wait();
    // This write comes before "&& ret" so that the bit is lowered even when raising it failed.
    ret = h->WriteGpio(h, address | (current & ~bit & 0xFF)) && ret;
    unlock(h, k9705);
    return ret ? 1 : 0;
}

int power_control(EBOX_HANDLE *h, int on) {
    if (int answer; !proceed(h, 1, 0, k9705, answer)) return answer;
    // Must run before lock(), since is_power_on takes the same lock. An unknown state, or one that
    // already matches, returns 0 without a pulse.
    const int state = is_power_on(h, nullptr);
    if (state < 0 || state == (on ? 1 : 0)) return 0;
    const unsigned int address = h->AddrMap(h, kControlReg);
    if (!lock(h, k9705)) return 0;
    // Sends 0x1010 to start the pulse and 0x1000 to end it. As in the 3xxx family, 5 ms switches
    // on and 7 seconds switches off, with the lock held all that time.
    int ret = h->WriteGpio(h, address | 0x10);
    if (on)
        velm::platform::sleep_milliseconds(5);
    else
        velm::platform::sleep_seconds(7);
    ret = h->WriteGpio(h, address) && ret;
    unlock(h, k9705);
    return ret ? 1 : 0;
}

int led_raid_ready(EBOX_HANDLE *h, int type) {
    if (int answer; !proceed(h, 1, 0, k9705, answer)) return answer;
    if (type < 0 || type > 2) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    // Indexed by type, so the range check above must stay in front of it. Mask 0xC clears both LED
    // bits, and at most one is set again.
    constexpr unsigned int kBits[3] = {0, 0x4, 0x8};
    return change_register(h, kControlReg, 0xC, kBits[type]);
}

int led_disk_status(EBOX_HANDLE *h, int type, int disk) {
    if (int answer; !proceed(h, 1, 0, k9705, answer)) return answer;
    if (!h->MaxDiskGet) {
        VLIBC_ERR_SET(kErrNotImplemented);
        return 0;
    }
    // An unknown model makes MaxDiskGet return -1, so every disk is refused and the shift below
    // never sees a negative count.
    if (disk < 0 || disk >= h->MaxDiskGet(h) || (type != 3 && type != 4)) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    return change_register(h, kLedReg, 1u << disk, type == 4 ? 1u << disk : 0);
}

int led_disk_status_all(EBOX_HANDLE *h, int type) {
    if (int answer; !proceed(h, 1, 0, k9705, answer)) return answer;
    if (type != 3 && type != 4) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    return change_register(h, kLedReg, 0x1F, type == 4 ? 0x1F : 0);
}

int fan_control(EBOX_HANDLE *h, int type) {
    if (int answer; !proceed(h, 1, 0, k9705, answer)) return answer;
    // The speed is a two-bit field: type 1 stores 3, types 2 to 4 store 2, type 5 stores 1 and
    // types 6 to 9 store 0.
    unsigned int bits;
    if (type == 1)
        bits = 3;
    else if (type >= 2 && type <= 4)
        bits = 2;
    else if (type == 5)
        bits = 1;
    else if (type >= 6 && type <= 9)
        bits = 0;
    else {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    return change_register(h, kControlReg, 0x3, bits);
}

int psu_buzzer_mute(EBOX_HANDLE *h) {
    if (int answer; !proceed(h, 1, 0, k9705, answer)) return answer;
    // Bit 5 is raised for at least 10 microseconds and lowered again; the disk LED bits in the
    // same register are written back as read.
    return pulse_register(h, kLedReg, 1u << 5, [] { velm::platform::sleep_microseconds(10); });
}

int is_power_btn_disabled(EBOX_HANDLE *h) {
    if (int answer; !proceed(h, 0, -1, k9705, answer)) return answer;
    unsigned int value = 0;
    if (!read_reg(h, kControlReg, value)) return -1;
    return (value >> 5) & 1;
}

int power_btn_disable_set(EBOX_HANDLE *h, int disable) {
    // The check reads the button state under its own lock and releases it before change_register
    // locks again.
    if (int answer; !power_btn_needs_change(h, disable, k9705, answer)) return answer;
    return change_register(h, kControlReg, 1u << 5, disable ? 1u << 5 : 0);
}

int switch_mode_get(EBOX_HANDLE *h) {
    // The neutral state gives -2, which callers can tell from the -1 of a failure and from the
    // switch values 0 and 1.
    if (int answer; !proceed(h, -2, -1, k9705, answer)) return answer;
    unsigned int value = 0;
    if (!read_reg(h, kSwitchReg, value)) return -1;
    return value & 1;
}

int deep_sleep_led(EBOX_HANDLE *h, int on) {
    // The neutral state and a failure both give 0 here, so the result alone doesn't tell them
    // apart.
    if (int answer; !proceed(h, 0, 0, k9705, answer)) return answer;
    return change_register(h, kLedReg, 1u << 7, on ? 1u << 7 : 0);
}

// The activity light is on while its bit is clear.
int led_disk_light(EBOX_HANDLE *h, int on) {
    if (int answer; !proceed(h, 0, 0, k9705, answer)) return answer;
    return change_register(h, kLedReg, 1u << 6, on ? 0 : 1u << 6);
}

}  // namespace

void fill_9705(EBOX_HANDLE *h, bool primary, const std::string &model) {
    static const FamilySlots kSlots{
        .multi_host = {"Falcon", "FalconP"}, .redundant_power_model = "FalconP",
        .addr_map = addr_map, .read_gpio = read_gpio, .write_gpio = write_gpio, .is_power_on = is_power_on,
        .unique_get = unique_get, .led_disk_status = led_disk_status, .led_disk_status_all = led_disk_status_all,
        .led_disk_light = led_disk_light, .fan_speed_get = fan_speed_get, .power_control = power_control,
        .led_raid_ready = led_raid_ready, .fan_control = fan_control, .redundant_power = redundant_power,
        .psu_buzzer_mute = psu_buzzer_mute};
    // A secondary host, whether it was dropped or got the shared slots, stops here without the
    // slots below.
    if (!fill_family_slots(h, primary, model, kSlots)) return;
    h->WhichFanErr = which_fan_err;
    h->IsPowerBtnDisabled = is_power_btn_disabled;
    h->PowerBtnDisableSet = power_btn_disable_set;
    h->SwitchModeGet = switch_mode_get;
    h->DeepSleepLedCtl = deep_sleep_led;
}

}  // namespace velm::storage::ebox
