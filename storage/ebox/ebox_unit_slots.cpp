// The slots of a unit handle: calls go to the first member host, to every
// member, or to the member that serves a disk index.
#include <cstring>
#include <string>

#include "common/diag.h"
#include "storage/ebox/internal.h"

VELM_SOURCE_NAME("ebox_unit_slots");

namespace velm::storage::ebox {
namespace {

// The unit handle is only the head of the chain; its first real host is pNext. Null comes back for
// a null handle or a unit without members, and the callers below turn that into their default
// answer.
EBOX_HANDLE *first(EBOX_HANDLE *h) { return h ? h->pNext : nullptr; }

unsigned int addr_map(EBOX_HANDLE *h, int index) {
    EBOX_HANDLE *m = first(h);
    // Without a member or a map the index is returned unchanged, so 5 stays 5.
    return m && m->AddrMap ? m->AddrMap(m, index) : static_cast<unsigned int>(index);
}
int read_gpio(EBOX_HANDLE *h, int index, unsigned int *value) {
    EBOX_HANDLE *m = first(h);
    // The member itself is passed on, not the unit, since the member's method works on its own
    // paths. A missing slot answers 0 and leaves *value untouched.
    return m && m->ReadGpio ? m->ReadGpio(m, index, value) : 0;
}
int write_gpio(EBOX_HANDLE *h, unsigned int value) {
    EBOX_HANDLE *m = first(h);
    return m && m->WriteGpio ? m->WriteGpio(m, value) : 0;
}
// Answers -1 when no member can tell, which keeps an unknown state apart from a plain 0.
int is_power_on(EBOX_HANDLE *h, const unsigned int *status) {
    EBOX_HANDLE *m = first(h);
    return m && m->IsPowerOn ? m->IsPowerOn(m, status) : -1;
}
int which_fan_err(EBOX_HANDLE *h, const unsigned int *status) {
    EBOX_HANDLE *m = first(h);
    return m && m->WhichFanErr ? m->WhichFanErr(m, status) : -1;
}
int fan_speed_get(EBOX_HANDLE *h) {
    EBOX_HANDLE *m = first(h);
    // A missing slot answers 1 here, unlike the 0 or -1 of its neighbours.
    return m && m->FanSpeedGet ? m->FanSpeedGet(m) : 1;
}
const char *unique_get(EBOX_HANDLE *h) {
    EBOX_HANDLE *m = first(h);
    // Callers get a printable name even without a member, never null from this fallback.
    return m && m->UniqueGet ? m->UniqueGet(m) : "Unknown";
}
int power_control(EBOX_HANDLE *h, int on) {
    EBOX_HANDLE *m = first(h);
    return m && m->PowerControl ? m->PowerControl(m, on) : 0;
}
int led_raid_ready(EBOX_HANDLE *h, int type) {
    EBOX_HANDLE *m = first(h);
    return m && m->LedRaidReadyControl ? m->LedRaidReadyControl(m, type) : 0;
}
int fan_control(EBOX_HANDLE *h, int type) {
    EBOX_HANDLE *m = first(h);
    return m && m->FanControl ? m->FanControl(m, type) : 0;
}

// A unit's disk index goes to the member that serves it, as that member's
// own index. A member without a count (-1) takes any index.
int led_disk_status(EBOX_HANDLE *h, int type, int disk) {
    unsigned int index = static_cast<unsigned int>(disk);
    for (EBOX_HANDLE *m = first(h); m; m = m->pNext) {
        // A count of -1 becomes the largest unsigned value, which is how such a member accepts any
        // index.
        const unsigned int slots = static_cast<unsigned int>(m->MaxDiskGet ? m->MaxDiskGet(m) : -1);
        // With members of 4 and 5 disks, index 6 is not below 4, so 4 is taken off and the second
        // member is called with its own index 2.
        if (index < slots && m->LedDiskStatusControl) return m->LedDiskStatusControl(m, type, static_cast<int>(index));
        index -= slots;
    }
    return 0;
}

// Each member is called even if an earlier one answered 0. The answer is that of the last member,
// or 0 when there are none.
int led_disk_status_all(EBOX_HANDLE *h, int type) {
    int ret = 0;
    for (EBOX_HANDLE *m = first(h); m; m = m->pNext)
        ret = m->LedDiskStatusAllControl ? m->LedDiskStatusAllControl(m, type) : 0;
    return ret;
}

int redundant_power(EBOX_HANDLE *h, unsigned int *mask) {
    // The null check stands before first() so that a null mask is caught too. A unit without
    // members answers -1, but a first member lacking the slot answers 0, and the mask is then left
    // as it was.
    if (!h || !mask) {
        VELM_LOG(LOG_ERR, "Wrong parameter");
        return -1;
    }
    EBOX_HANDLE *m = first(h);
    if (!m) return -1;
    return m->RedundantPowerStatGet ? m->RedundantPowerStatGet(m, mask) : 0;
}

// Every member's disks, comma-separated, in member order.
int disk_list_get(EBOX_HANDLE *h, char *buf, int size) {
    // The same minimum of 128 bytes applies as for a single host's list.
    if (!h || !buf || size < 128) return 0;
    std::string all;
    for (EBOX_HANDLE *m = first(h); m; m = m->pNext) {
        char list[256] = {};
        // One member that cannot be read fails the whole call, so the caller never gets a partial
        // list; buf is still untouched here.
        if (!m->DiskListGet || !m->DiskListGet(m, list, sizeof list)) {
            VELM_LOG(LOG_ERR, "Failed to get disk path of Host %u", m->hostNum);
            return 0;
        }
        // A comma goes in only between two lists with content: "/dev/sda", an empty list and
        // "/dev/sdb" join to "/dev/sda,/dev/sdb".
        if (!all.empty() && list[0]) all += ',';
        all += list;
    }
    // The text needs one more byte for its terminator, so 128 characters do not fit in a buffer of
    // 128.
    if (all.size() >= static_cast<size_t>(size)) {
        VLIBC_ERR_SET(VELMERR_BUFFER_SMALL);
        return 0;
    }
    std::memcpy(buf, all.c_str(), all.size() + 1);
    return 1;
}

// Answers 1 when at least one member reports error handling on, and 0 when none does. A failed
// query ends the loop with -1 even after an earlier yes, while members without the slot are passed
// over.
int error_process_get(EBOX_HANDLE *h) {
    int any = 0;
    for (EBOX_HANDLE *m = first(h); m; m = m->pNext) {
        if (!m->ErrorProcessGet) continue;
        const int state = m->ErrorProcessGet(m);
        if (state < 0) return -1;
        any |= state != 0;
    }
    return any;
}

// Adds up the members' counts, so 4 and 5 give 9. One unknown count makes the whole sum -1, since
// a partial total would pass for the real one.
int max_disk_get(EBOX_HANDLE *h) {
    int total = 0;
    for (EBOX_HANDLE *m = first(h); m; m = m->pNext) {
        const int count = m->MaxDiskGet ? m->MaxDiskGet(m) : -1;
        if (count < 0) {
            VELM_LOG(LOG_ERR, "failed to get disk number of host %u", m->hostNum);
            return -1;
        }
        total += count;
    }
    return total;
}

// Only the first member is asked; fans are not summed as disks are.
int fan_count(EBOX_HANDLE *h) {
    EBOX_HANDLE *m = first(h);
    return m && m->FanNumGet ? m->FanNumGet(m) : -1;
}

// Locking happens on the member hosts.
int unit_wait(EBOX_HANDLE *) {
    // No lock is taken here, although the answer is 1.
    VELM_LOG(LOG_ERR, "This function should not be called!!!");
    return 1;
}
int unit_signal(EBOX_HANDLE *) {
    VELM_LOG(LOG_ERR, "This function should not be called!!!.");
    return 1;
}

int psu_buzzer_mute(EBOX_HANDLE *h) {
    // A null handle is logged, whereas a missing member or slot gives the same -1 silently.
    if (!h) {
        VELM_LOG(LOG_ERR, "Wrong parameter");
        return -1;
    }
    EBOX_HANDLE *m = first(h);
    return m && m->PsuBuzzerMute ? m->PsuBuzzerMute(m) : -1;
}

int power_btn_disable_set(EBOX_HANDLE *h, int disable) {
    // Only a null handle records an error code; an empty slot just answers 0.
    if (!h) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    EBOX_HANDLE *m = first(h);
    return m && m->PowerBtnDisableSet ? m->PowerBtnDisableSet(m, disable) : 0;
}

int is_power_btn_disabled(EBOX_HANDLE *h) {
    // A 0 can mean an enabled button, a null handle or a missing slot; the recorded error marks
    // the null handle.
    if (!h) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    EBOX_HANDLE *m = first(h);
    return m && m->IsPowerBtnDisabled ? m->IsPowerBtnDisabled(m) : 0;
}

int is_support_power_btn_disable(EBOX_HANDLE *h) {
    if (!h) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    EBOX_HANDLE *m = first(h);
    if (!m) return -1;
    // Support is inferred from whether the first member can report the button state; no hardware
    // is read.
    return m->IsPowerBtnDisabled ? 1 : 0;
}

int switch_mode_get(EBOX_HANDLE *h) {
    if (!h) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    EBOX_HANDLE *m = first(h);
    // -1 stands for no member or no such slot, and the mode is passed on unchanged otherwise.
    return m && m->SwitchModeGet ? m->SwitchModeGet(m) : -1;
}

int deep_sleep_led(EBOX_HANDLE *h, int on) {
    if (!h) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    EBOX_HANDLE *m = first(h);
    // A unit without this LED answers 1, so its absence does not look like a failed call.
    return m && m->DeepSleepLedCtl ? m->DeepSleepLedCtl(m, on) : 1;
}

// Stops at the first member that answers 0, leaving later ones uncalled and earlier ones as
// already set. Members without the slot are skipped, so a unit with no such light answers 1.
int led_disk_light(EBOX_HANDLE *h, int on) {
    if (!h) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    for (EBOX_HANDLE *m = first(h); m; m = m->pNext)
        if (m->LedDiskLight && m->LedDiskLight(m, on) == 0) return 0;
    return 1;
}

}  // namespace

// The shared information slots must go in first: the unit's own DiskListGet and ErrorProcessGet,
// which combine all members, are assigned over them below. The handle must not be null.
void fill_unit_slots(EBOX_HANDLE *h) {
    fill_info_slots(h);  // vendor id, device id and the device-list test read the unit's own file
    h->AddrMap = addr_map;
    h->WriteValueMap = nullptr;
    h->ReadGpio = read_gpio;
    h->WriteGpio = write_gpio;
    h->IsPowerOn = is_power_on;
    h->WhichFanErr = which_fan_err;
    h->FanSpeedGet = fan_speed_get;
    h->UniqueGet = unique_get;
    h->PowerControl = power_control;
    h->LedRaidReadyControl = led_raid_ready;
    h->LedDiskStatusControl = led_disk_status;
    h->LedDiskStatusAllControl = led_disk_status_all;
    h->FanControl = fan_control;
    h->RedundantPowerStatGet = redundant_power;
    h->DiskListGet = disk_list_get;
    h->ErrorProcessGet = error_process_get;
    h->MaxDiskGet = max_disk_get;
    h->FanNumGet = fan_count;
    h->Wait = unit_wait;
    h->Signal = unit_signal;
    h->PsuBuzzerMute = psu_buzzer_mute;
    h->PowerBtnDisableSet = power_btn_disable_set;
    h->IsPowerBtnDisabled = is_power_btn_disabled;
    h->IsSupportPowerBtnDisable = is_support_power_btn_disable;
    h->SwitchModeGet = switch_mode_get;
    h->DeepSleepLedCtl = deep_sleep_led;
    h->LedDiskLight = led_disk_light;
}

}  // namespace velm::storage::ebox
