#include <ctime>

#include "common/diag.h"
#include "platform/platform.h"
#include "scheduler/power_internal.h"

VELM_SOURCE_NAME("external_auto_power_on_hw_set");

namespace {

using velm::scheduler::power::BiosDevice;

// Seconds to add to local time to get UTC, now.
long utc_offset_seconds() {
    tzset();
    const time_t now = velm::platform::now();
    struct tm local{};
    localtime_r(&now, &local);
    long offset = timezone;  // standard time, seconds west of UTC
    if (local.tm_isdst > 0) {
        struct tm standard = local;
        standard.tm_isdst = 0;
        offset -= static_cast<long>(difftime(mktime(&standard), now));
    }
    return offset;
}

// Moves a weekday mask back (day 0), not (1) or forward (2) one day.
uint8_t shift_weekdays(uint8_t weekdays, int day) {
    static constexpr uint8_t kDayBit[] = {0x40, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x01};
    uint8_t shifted = 0;
    for (int bit = 0; bit < 7; ++bit) {
        if (weekdays & (1u << bit)) shifted |= kDayBit[day + bit];
    }
    return shifted;
}

// The record's local times as UTC.
AUTO_POWER_ON_RECORD to_utc(const AUTO_POWER_ON_RECORD &record) {
    const long offset = utc_offset_seconds();
    const int offset_hours = static_cast<int>(offset / 3600);
    const int offset_minutes = static_cast<int>(offset % 3600 / 60);
    AUTO_POWER_ON_RECORD utc = record;
    for (int i = 0; i < record.count; ++i) {
        AUTO_POWER_ON_TIME &time = utc.entries[i];
        const int minute = time.minute + offset_minutes;
        const int hour = time.hour + offset_hours + 24 - (minute < 0 ? 1 : 0) + (minute > 59 ? 1 : 0);
        time.minute = static_cast<uint8_t>((minute + 60) % 60);
        time.hour = static_cast<uint8_t>(hour % 24);
        time.weekdays = shift_weekdays(time.weekdays, hour / 24);
    }
    return utc;
}

// Only times of a day can be converted and programmed.
bool record_valid(const AUTO_POWER_ON_RECORD &record) {
    if (record.count < 0 || record.count > VELM_POWER_ENTRY_MAX) return false;
    for (int i = 0; i < record.count; ++i) {
        if (record.entries[i].hour > 23 || record.entries[i].minute > 59) return false;
    }
    return true;
}

}  // namespace

int VELMExternalAutoPowerOnHwSet(const AUTO_POWER_ON_RECORD *pRecord) {
    VLIBC_ARG_NONNULL(pRecord, -1);
    VLIBC_ARG_CHECK_TEXT(record_valid(*pRecord), "pRecord times", -1);
    BiosDevice device;
    if (!device.is_open()) return -1;

    auto bytes = velm::scheduler::power::encode_schedule(pRecord->enabled ? to_utc(*pRecord) : *pRecord);
    if (device.request(velm::scheduler::power::kAutoPowerOnSet, bytes.data()) < 0) return -1;

    // A controller that misses the command keeps the schedule just written.
    VELMPowerCtrlCmdSend(pRecord->enabled ? VELM_POWER_CMD_SCHEDULE_SET : VELM_POWER_CMD_SCHEDULE_RESET, 0, nullptr);
    return 0;
}
