// The 3726/3826 port-multiplier family: register transfers through the GPIO
// file, the output echo, and the fan, LED, power and button methods.
#include <bit>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/diag.h"
#include "platform/platform.h"
#include "storage/ebox/internal.h"

VELM_SOURCE_NAME("ebox_3xxx_methods");

namespace velm::storage::ebox {
namespace {

constexpr bool k9705 = false;
constexpr unsigned kDiskLeds = 0x1F;
constexpr unsigned kFanBits = 1u << 5 | 1u << 10;
constexpr unsigned kRaidLeds = 3u << 11;
constexpr unsigned kPowerPulse = 0x40;
constexpr unsigned kBuzzerMute = 1u << 13;
constexpr unsigned kPowerBtnDisabled = 1u << 15;

// The register index sits from bit 7 up, so index 4 maps to 0x200. Index 0 maps to 0, which is why
// write_gpio can OR it into the output word without changing it.
unsigned int addr_map(EBOX_HANDLE *, int index) { return static_cast<unsigned int>(index) << 7; }

// A read takes two steps: writing the mapped address selects the register, then the "gpio" key
// returns its content as hex text. Callers hold the host lock across both, or another process
// could select a different register in between. Index 0 is refused because it is the output
// address.
int read_gpio(EBOX_HANDLE *h, int index, unsigned int *value) {
    if (!h || index == 0 || !value) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    std::string text;
    if (!VELMEBoxPmGpioWrite(h, h->AddrMap(h, index)) || (text = info_key(h, "gpio")).empty()) {
        VLIBC_ERR_SET(VELMERR_EXEC);
        return 0;
    }
    *value = static_cast<unsigned int>(std::strtoul(text.c_str(), nullptr, 16));
    return 1;
}

int write_gpio(EBOX_HANDLE *h, unsigned int value) {
    if (!h) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    // The optional hook may translate the word before it is sent; fill_family_slots leaves it
    // null.
    if (h->WriteValueMap) value = h->WriteValueMap(h, value);
    if (!VELMEBoxPmGpioWrite(h, value | h->AddrMap(h, 0))) {
        VLIBC_ERR_SET(VELMERR_EXEC);
        return 0;
    }
    return 1;
}

// The result points at a string constant, so the caller must not free it. A short name that has no
// entry for this chip family gives "Unknown".
const char *unique_get(EBOX_HANDLE *h) {
    return h ? full_name(info_key(h, "Unique"), false) : "Unknown";
}

// Bit 1 of the status word is set while the unit is off, so 0x2 gives 0 and 0x0 gives 1. A caller
// that already has a word passes it in and avoids another locked read; the error-state check runs
// either way.
int is_power_on(EBOX_HANDLE *h, const unsigned int *status) {
    if (int answer; !proceed(h, 1, -1, k9705, answer)) return answer;
    unsigned int value = 0;
    if (status)
        value = *status;
    else if (!read_locked(h, 4, value, k9705))
        return -1;
    return (value & 0x2) ? 0 : 1;
}

int fan_speed_get(EBOX_HANDLE *h) {
    if (int answer; !proceed(h, 6, 1, k9705, answer)) return answer;
    unsigned int value = 0;
    if (!read_locked(h, 4, value, k9705)) return 1;
    // Bit 0 is the fan error and bit 3 picks the speed: 0x8 gives 4, 0x0 gives 6 and 0x9 gives 1.
    // A unit that is off or can't be read also gives 1.
    if (is_power_on(h, &value) == 1 && !(value & 0x1)) return (value & 0x8) ? 4 : 6;
    return 1;
}

// One fan: up to three looks at the status register, 100 ms apart.
int which_fan_err_single(EBOX_HANDLE *h, const unsigned int *status) {
    if (int answer; !proceed(h, 0, -1, k9705, answer)) return answer;
    for (int look = 0; look < 3; ++look) {
        if (look) velm::platform::sleep_milliseconds(100);
        unsigned int value = 0;
        // A supplied word is the same at each look, so the loop then only repeats the test. With
        // live reads, a failure is reported as -1 on the first look only; after one good look it
        // ends the check with 0.
        if (status)
            value = *status;
        else if (!read_locked(h, 4, value, k9705))
            return look == 0 ? -1 : 0;
        // The error bit counts only while the power bit says the unit is on, and the first such
        // look settles the answer.
        if ((value & 0x1) && !(value & 0x2)) return 1;
    }
    return 0;
}

// Several fans: samples of the fan-status register until fan 0 was seen
// three times; a fan seen failing in any sample is reported.
int which_fan_err_sampled(EBOX_HANDLE *h, const unsigned int *) {
    if (int answer; !proceed(h, 0, -1, k9705, answer)) return answer;
    const int fans = h->FanNumGet ? h->FanNumGet(h) : -1;
    // A count of 0 or -1 is passed on as the result, so the vector and the shifts below work with
    // a positive count.
    if (fans <= 0) return fans;
    if (!h->UniqueGet) return -1;
    const std::string model = info_key(h, "Unique");
    const int reg = model_is(model, {"Osprey", "OspreyP", "Kite"}) ? 6 : 1;
    std::vector<int> failed(static_cast<size_t>(fans), 0);
    for (int sample = 0; sample < 3; ++sample) {
        unsigned int value = 0;
        if (!read_locked(h, reg, value, k9705)) return -1;
        // Power is judged from the same sample as the fans. One sample with the power off discards
        // the earlier ones and reports no failure.
        if (is_power_on(h, &value) != 1) return 0;
        // Fan bits start at bit 2, above the power bit, so the shift puts fan 0 at bit 0. ORing
        // the samples keeps a failure that showed up only once.
        value >>= 2;
        for (int i = 0; i < fans; ++i) failed[static_cast<size_t>(i)] |= (value >> i) & 1;
        velm::platform::sleep_milliseconds(100);
    }
    int result = 0;
    for (int i = 0; i < fans; ++i) result |= failed[static_cast<size_t>(i)] << i;
    // These models have fans 0 and 2 the other way round, so the two bits are swapped and fan 1
    // stays put: 0b001 becomes 0b100, and 0b110 becomes 0b011.
    if (model_is(model, {"Osprey", "OspreyP"})) {
        const int b0 = result & 1, b2 = (result >> 2) & 1;
        result = (result & ~0x5) | b0 << 2 | b2;
    }
    return result;
}

// Status bits 5 and 6 become mask bits 0 and 1, and the result is how many are set: 0x20 gives
// mask 1 and result 1, 0x60 gives mask 3 and result 2. The mask is left unwritten when the
// preamble answers first.
int redundant_power(EBOX_HANDLE *h, unsigned int *mask) {
    if (int answer; !proceed(h, 255, -1, k9705, answer)) return answer;
    if (!mask) return -1;
    *mask = 0;
    unsigned int value = 0;
    if (!read_locked(h, 4, value, k9705) || is_power_on(h, &value) < 0) return -1;
    if (value & (1u << 5)) *mask |= 1;
    if (value & (1u << 6)) *mask |= 2;
    return std::popcount(*mask);
}

int power_control(EBOX_HANDLE *h, int on) {
    if (int answer; !proceed(h, 1, 0, k9705, answer)) return answer;
    // The state is read before the lock is taken, because IsPowerOn takes the same lock itself. A
    // unit already in the wanted state, or one whose state is unknown, gives 0 without a pulse.
    const int state = h->IsPowerOn ? h->IsPowerOn(h, nullptr) : -1;
    if (state < 0 || state == (on ? 1 : 0)) return 0;
    if (!lock(h, k9705)) return 0;
    // The length of the pulse decides its effect: 5 ms to switch on, 7 seconds to switch off. The
    // lock is held throughout, so other users of this host wait as long.
    int ret = h->WriteGpio(h, kPowerPulse);
    if (on)
        velm::platform::sleep_milliseconds(5);
    else
        velm::platform::sleep_seconds(7);
    // The write comes before "&& ret" so that the pulse is ended even if starting it failed.
    ret = h->WriteGpio(h, 0) && ret;
    unlock(h, k9705);
    return ret ? 1 : 0;
}

// Rebuilds the output word under the caller's lock, lets `change` edit it and
// writes it back. The lock is taken here.
template <typename Change>
int change_outputs(EBOX_HANDLE *h, Change change) {
    if (!lock(h, k9705)) return 0;
    unsigned int word = 0;
    // Each write replaces the whole output word, so the current one is needed to keep the other
    // outputs. The rebuild fails while the unit is off, and then nothing is written and the result
    // is 0.
    int ret = VELMEBox3xxxAllInputInfoGet(h, &word);
    if (ret) ret = change(word);
    unlock(h, k9705);
    return ret;
}

int write_word(EBOX_HANDLE *h, unsigned int word) { return h->WriteGpio(h, word) ? 1 : 0; }

int led_raid_ready(EBOX_HANDLE *h, int type) {
    if (int answer; !proceed(h, 1, 0, k9705, answer)) return answer;
    if (type < 0 || type > 2) {
        VELM_LOG(LOG_ERR, "Unsupport raid ready led control");
        return 0;
    }
    return change_outputs(h, [&](unsigned int word) {
        // Both bits are cleared first so that the two LED states can't mix: type 1 turns 0x1000
        // into 0x0800, and type 0 leaves both off.
        word &= ~kRaidLeds;
        if (type == 1) word |= 1u << 11;
        if (type == 2) word |= 1u << 12;
        return write_word(h, word);
    });
}

int led_disk_status(EBOX_HANDLE *h, int type, int disk) {
    if (int answer; !proceed(h, 1, 0, k9705, answer)) return answer;
    if (!h->MaxDiskGet) {
        VELM_LOG(LOG_ERR, "MaxDiskGet is not implemented");
        return 0;
    }
    // MaxDiskGet gives -1 when the model is unknown, which makes this test refuse any disk number.
    if (disk < 0 || disk >= h->MaxDiskGet(h)) return 0;
    if (type != 3 && type != 4) {
        VELM_LOG(LOG_ERR, "Unsupport disk status led control");
        return 0;
    }
    return change_outputs(h, [&](unsigned int word) {
        // Type 4 sets the disk's bit and type 3 clears it; disk 2 is bit 0x4.
        word = type == 4 ? word | 1u << disk : word & ~(1u << disk);
        return write_word(h, word);
    });
}

int led_disk_status_all(EBOX_HANDLE *h, int type) {
    if (int answer; !proceed(h, 1, 0, k9705, answer)) return answer;
    if (type != 3 && type != 4) {
        VELM_LOG(LOG_ERR, "Unsupport disk status led control");
        return 0;
    }
    return change_outputs(h, [&](unsigned int word) {
        word = type == 4 ? word | kDiskLeds : word & ~kDiskLeds;
        return write_word(h, word);
    });
}

// Types 1, 2 to 4, 5, and 6 to 9 select the bit patterns 0x420, 0x400, 0x20 and 0. Both fan bits
// are replaced together, so nothing of the previous setting remains.
int fan_control(EBOX_HANDLE *h, int type) {
    if (int answer; !proceed(h, 1, 0, k9705, answer)) return answer;
    unsigned int bits;
    if (type == 1)
        bits = kFanBits;
    else if (type >= 2 && type <= 4)
        bits = 1u << 10;
    else if (type == 5)
        bits = 1u << 5;
    else if (type >= 6 && type <= 9)
        bits = 0;
    else {
        VELM_LOG(LOG_ERR, "Unsupport fan control");
        return 0;
    }
    return change_outputs(h, [&](unsigned int word) { return write_word(h, (word & ~kFanBits) | bits); });
}

int psu_buzzer_mute(EBOX_HANDLE *h) {
    if (int answer; !proceed(h, 1, 0, k9705, answer)) return answer;
    return change_outputs(h, [&](unsigned int word) {
        // The mute line is driven low, high and low again, 10 microseconds apart, under one lock.
        // The last write runs before ok is tested, so the line ends low even after an earlier
        // failure.
        int ok = write_word(h, word & ~kBuzzerMute);
        velm::platform::sleep_microseconds(10);
        ok = write_word(h, word | kBuzzerMute) && ok;
        velm::platform::sleep_microseconds(10);
        return write_word(h, word & ~kBuzzerMute) && ok ? 1 : 0;
    });
}

int is_power_btn_disabled(EBOX_HANDLE *h) {
    if (int answer; !proceed(h, 0, -1, k9705, answer)) return answer;
    unsigned int value = 0;
    if (!read_locked(h, 5, value, k9705)) return -1;
    return (value >> 4) & 1;
}

int power_btn_disable_set(EBOX_HANDLE *h, int disable) {
    if (int answer; !power_btn_needs_change(h, disable, k9705, answer)) return answer;
    // The check above takes and releases the lock itself, so it must finish before this Wait.
    // Unlike lock(), a missing Wait slot is an error here.
    if (!h->Wait || !h->Wait(h)) {
        VLIBC_ERR_SET(VELMERR_EXEC);
        return 0;
    }
    unsigned int word = 0;
    int ret = VELMEBox3xxxAllInputInfoGet(h, &word) &&
              write_word(h, disable ? word | kPowerBtnDisabled : word & ~kPowerBtnDisabled);
    // A failed Signal records an error but leaves the result of the write as it is.
    if (!h->Signal || !h->Signal(h)) VLIBC_ERR_SET(VELMERR_EXEC);
    return ret ? 1 : 0;
}

int switch_mode_get(EBOX_HANDLE *h) {
    if (!h) return -1;
    // This doesn't use proceed() because the neutral state must also record an error besides
    // returning -2.
    switch (preamble(h)) {
        case Preamble::Fail: return -1;
        case Preamble::Neutral: VLIBC_ERR_SET(VELMERR_EXEC); return -2;
        case Preamble::Go: break;
    }
    unsigned int value = 0;
    if (!read_locked(h, 5, value, k9705)) return -1;
    return (value >> 5) & 1;
}

}  // namespace

void fill_3xxx(EBOX_HANDLE *h, bool primary, const std::string &model) {
    static const FamilySlots kSlots{
        .multi_host = {"Osprey", "OspreyP", "Kite"}, .redundant_power_model = "OspreyP",
        .addr_map = addr_map, .read_gpio = read_gpio, .write_gpio = write_gpio, .is_power_on = is_power_on,
        .unique_get = unique_get, .led_disk_status = led_disk_status, .led_disk_status_all = led_disk_status_all,
        .led_disk_light = nullptr, .fan_speed_get = fan_speed_get, .power_control = power_control,
        .led_raid_ready = led_raid_ready, .fan_control = fan_control, .redundant_power = redundant_power,
        .psu_buzzer_mute = psu_buzzer_mute};
    // False also comes back for a secondary host that did get the shared slots, so the slots below
    // are set for a primary host only.
    if (!fill_family_slots(h, primary, model, kSlots)) return;
    h->WhichFanErr = model_is(model, {"Osprey", "OspreyP", "Kite", "WrenB"}) ? which_fan_err_sampled
                                                                               : which_fan_err_single;
    if (model_is(model, {"WrenB", "Lark"})) {
        h->PowerBtnDisableSet = power_btn_disable_set;
        h->IsPowerBtnDisabled = is_power_btn_disabled;
        h->SwitchModeGet = switch_mode_get;
    }
}

}  // namespace velm::storage::ebox

using namespace velm::storage::ebox;

// The current output word, rebuilt from the input registers. The caller holds
// the host lock.
int VELMEBox3xxxAllInputInfoGet(EBOX_HANDLE *pHandle, unsigned int *pWord) {
    if (!pHandle || !pWord || !pHandle->ReadGpio) return 0;
    const std::string unique = info_key(pHandle, "Unique");
    const std::string emid = info_key(pHandle, "EMID");
    if (unique.empty() || emid.empty()) return 0;
    const int echo_reg = emid != "0" && model_is(unique, {"Osprey", "OspreyP", "Kite"}) ? 6 : 3;
    unsigned int echo = 0, status = 0, switches = 0;
    if (!pHandle->ReadGpio(pHandle, echo_reg, &echo)) return 0;
    if (!pHandle->IsPowerOn) {
        VELM_LOG(LOG_ERR, "IsPowerOn is not implemented");
        return 0;
    }
    // Passing the word just read keeps IsPowerOn from calling read_locked, which would wait on the
    // lock the caller already holds.
    if (pHandle->IsPowerOn(pHandle, &echo) != 1) return 0;
    // The inputs sit at other positions than the outputs they mirror, so each is shifted into
    // place. With echo 0x7C, status 0x18 and switches 0x14 the parts are 0x1F, 0x420, 0x800 and
    // 0x8000, which make 0x8C3F.
    if (!pHandle->ReadGpio(pHandle, 4, &status) || !pHandle->ReadGpio(pHandle, 5, &switches)) return 0;
    *pWord = echo >> 2 | ((status >> 3) & 1) << 5 | ((status >> 4) & 1) << 10 | ((switches >> 2) & 3) << 11 |
             ((switches >> 4) & 1) << 15;
    return 1;
}
