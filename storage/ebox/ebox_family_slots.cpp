// The slots a host handle gets whatever its chip family: the family's own
// transfers, status and LED methods, and the shared information, lock and
// model slots.
#include "storage/ebox/internal.h"

namespace velm::storage::ebox {

bool fill_family_slots(EBOX_HANDLE *h, bool primary, const std::string &model, const FamilySlots &family) {
    if (!primary && !model_is(model, family.multi_host)) return false;  // the enumeration drops such a host
    h->AddrMap = family.addr_map;
    h->WriteValueMap = nullptr;
    h->ReadGpio = family.read_gpio;
    h->WriteGpio = family.write_gpio;
    fill_info_slots(h);
    h->IsPowerOn = family.is_power_on;
    h->UniqueGet = family.unique_get;
    h->LedDiskStatusControl = family.led_disk_status;
    h->LedDiskStatusAllControl = family.led_disk_status_all;
    h->LedDiskLight = family.led_disk_light;
    h->MaxDiskGet = model_max_disk;
    h->Wait = sem_wait;
    h->Signal = sem_signal;
    if (!primary) return false;
    h->FanSpeedGet = family.fan_speed_get;
    h->PowerControl = family.power_control;
    h->LedRaidReadyControl = family.led_raid_ready;
    h->FanControl = family.fan_control;
    h->FanNumGet = model_fan_count;
    if (model == family.redundant_power_model) {
        h->RedundantPowerStatGet = family.redundant_power;
        h->PsuBuzzerMute = family.psu_buzzer_mute;
    }
    return true;
}

}  // namespace velm::storage::ebox
