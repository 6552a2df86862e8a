// Power task ids: kind * 10,000,000 + weekday mask * 10,000 + hour * 100 +
// minute, the kind telling the section and the enabled byte (6 on/off,
// 7 on/on, 8 off/off, 9 off/on).
#include "velm/scheduler/backend.h"

namespace {

constexpr long kKindUnit = 10000000, kMaskUnit = 10000, kHourUnit = 100;
constexpr int kKindFirst = 6, kKindLast = 9;

}  // namespace

extern "C" int velmautopower_id_decode(long id, AUTO_POWER_ENTRY *pEntry, int *pSection) {
    if (id < 0) return 0;
    const long kind = id / kKindUnit, mask = id / kMaskUnit % 1000, hour = id / kHourUnit % 100, minute = id % 100;
    if (kind < kKindFirst || kind > kKindLast) return 0;
    // Only ids an entry can have: each field fits its byte and its digits,
    // so one id never stands for two entries.
    if (mask > 0x7f || hour > 23 || minute > 59) return 0;
    if (pEntry != nullptr) {
        pEntry->enabled = (kind % 2 == 1) ? 1 : 0;
        pEntry->weekdays = static_cast<uint8_t>(mask);
        pEntry->hour = static_cast<uint8_t>(hour);
        pEntry->minute = static_cast<uint8_t>(minute);
    }
    if (pSection != nullptr) *pSection = kind >= 8 ? VELM_POWER_OFF : VELM_POWER_ON;
    return 1;
}

extern "C" long velmautopower_id_encode(const AUTO_POWER_ENTRY *pEntry, int section) {
    const long kind = (section == VELM_POWER_ON ? kKindFirst : kKindFirst + 2) + (pEntry->enabled == 1 ? 1 : 0);
    return kind * kKindUnit + pEntry->weekdays * kMaskUnit + pEntry->hour * kHourUnit + pEntry->minute;
}

extern "C" int velmautopower_owns_id(long id) { return velmautopower_id_decode(id, nullptr, nullptr); }
