/*
 * Decides whether the energy-saving bits may be set and passes the answer to the hardware. It
 * weighs the state the BIOS device reports, wake-on-LAN on the network ports and the stored
 * power-on schedule.
 */
#include <string>

#include "common/diag.h"
#include "scheduler/power_internal.h"

VELM_SOURCE_NAME("external_modify_eup_status");

namespace {

bool wake_on_lan_in_use(int ports) {
    for (int i = 0; i < ports; ++i) {
        // Ports are tried as eth0 up to one below the count; a result other than 1 does not count
        // as in use.
        if (VELMNetWolIsEnabled(("eth" + std::to_string(i)).c_str()) == 1) return true;
    }
    return false;
}

}  // namespace

int VELMExternalModifyEupStatus(void) {
    namespace power = velm::scheduler::power;
    int state;
    {
        // The inner block ends the device object's life before the port and schedule checks begin.
        power::BiosDevice device;
        if (!device.is_open()) return VLIBC_FAIL(VELMERR_OPEN);
        state = device.request(power::kEupStateGet, nullptr);
    }
    if (state == power::kEupStateLeaveAlone) return 0;

    const int ports = VELMLanPortCountGet();
    if (ports <= 0) return VLIBC_FAIL(VELMERR_EXEC);
    // The bits cut standby power, so they stay clear while anything may wake the appliance.
    bool on;
    // Wake-on-LAN decides first, whatever the state; the schedule is read just for a non-zero
    // state, and a single enabled, valid entry is enough to clear the bits.
    if (wake_on_lan_in_use(ports)) {
        on = false;
    } else if (state == 0) {
        on = true;
    } else {
        AUTO_POWER_ENTRY entries[VELM_POWER_ENTRY_MAX];
        const int count = VELMAutoPowerConfGet(VELM_POWER_ON, VELM_POWER_ENTRY_MAX, entries);
        if (count < 0) return -1;
        on = true;
        for (int i = 0; i < count; ++i) {
            // Only what reaches the hardware wakes the appliance.
            if (entries[i].enabled == 1 && power::entry_valid(entries[i])) on = false;
        }
    }
    VELMExternalSuperioEupControl(on ? 1 : 0);
    return 0;
}
