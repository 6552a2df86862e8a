/*
 * Builds the byte layouts of schedule records and controller commands and the packed word of an
 * entry, checks entries, and passes requests to the control device. Both encoders start from a
 * zeroed array, so bytes they do not fill stay zero. Neither encode_schedule nor pack_entry calls
 * entry_valid, so the check is a separate step.
 */
#include <algorithm>
#include <cstring>

#include "common/diag.h"
#include "platform/platform.h"
#include "scheduler/power_internal.h"
#include "velm/storage/ebox.h"

VELM_SOURCE_NAME("external_auto_power_conf_get");

namespace velm::scheduler::power {
namespace {

void put_be32(uint8_t *out, int32_t value) {
    // Shifts work on the unsigned bit pattern, so a negative value keeps its two's complement
    // bytes: -2 becomes FF FF FF FE.
    const auto v = static_cast<uint32_t>(value);
    out[0] = static_cast<uint8_t>(v >> 24);
    out[1] = static_cast<uint8_t>(v >> 16);
    out[2] = static_cast<uint8_t>(v >> 8);
    out[3] = static_cast<uint8_t>(v);
}

}  // namespace

ScheduleBytes encode_schedule(const AUTO_POWER_ON_RECORD &record) {
    ScheduleBytes out{};
    put_be32(&out[0], record.count);
    put_be32(&out[4], record.enabled);
    for (size_t i = 0; i < VELM_POWER_ENTRY_MAX; ++i) {
        // Entry i takes three bytes from offset 8 + 3 * i, so entry 2 fills bytes 14 to 16.
        out[8 + 3 * i] = record.entries[i].minute;
        out[9 + 3 * i] = record.entries[i].hour;
        out[10 + 3 * i] = record.entries[i].weekdays;
    }
    return out;
}

CtrlCmdBytes encode_ctrl_cmd(int32_t code, int32_t length, const void *data) {
    CtrlCmdBytes out{};
    put_be32(&out[0], code);
    put_be32(&out[4], length);
    // Null data or a length of zero or less leaves the data bytes zero.
    if (data && length > 0) {
        std::memcpy(&out[8], data, std::min<size_t>(static_cast<size_t>(length), VELM_POWER_CMD_DATA_MAX));
    }
    return out;
}

bool entry_valid(const AUTO_POWER_ENTRY &entry) {
    return entry.hour <= 23 && entry.minute <= 59 && entry.weekdays <= 0x7f;
}

bool entry_usable(const AUTO_POWER_ENTRY &entry, int section) {
    if (entry_valid(entry)) return true;
    VELM_LOG(LOG_ERR, "Damaged power %s entry skipped: enabled %u, weekdays 0x%02x, hour %u, minute %u",
             section == VELM_POWER_ON ? "on" : "off", entry.enabled, entry.weekdays, entry.hour, entry.minute);
    return false;
}

uint32_t pack_entry(const AUTO_POWER_ENTRY &entry) {
    // The masks keep a field from spilling into its neighbour but do not check it: an hour of 24
    // fits five bits and passes. Enabled, weekdays 0x7f, 06:30 packs to 0x017F061E.
    return (static_cast<uint32_t>(entry.enabled & 0x1) << 24) | (static_cast<uint32_t>(entry.weekdays & 0x7f) << 16) |
           (static_cast<uint32_t>(entry.hour & 0x1f) << 8) | (entry.minute & 0x3fu);
}

BiosDevice::BiosDevice() : fd_(VELMBiosDevOpen()) {}

int BiosDevice::request(unsigned long request, void *arg) const {
    return velm::platform::device_request(fd_.get(), request, arg);
}

}  // namespace velm::scheduler::power
