// The requests of the hardware-control device "/dev/velmbios", shared by the
// library that issues them and the simulator that answers them.
#pragma once

#include <sys/ioctl.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "velm/core/layout.h"

namespace velm::platform::velmbios {

// Sizes of the records as the device takes them.
inline constexpr size_t kScheduleRecordSize = 308;
inline constexpr size_t kSuperioRecordSize = 3;
inline constexpr size_t kCtrlCmdRecordSize = 136;

using ScheduleBytes = std::array<uint8_t, kScheduleRecordSize>;
using SuperioBytes = std::array<uint8_t, kSuperioRecordSize>;
using CtrlCmdBytes = std::array<uint8_t, kCtrlCmdRecordSize>;

inline constexpr unsigned long kEunitSupport = _IOR('K', 0x29, int32_t);  // expansion units supported
inline constexpr unsigned long kEupStateGet = _IOWR('K', 0xda, int32_t);  // no argument; state as result
inline constexpr unsigned long kSuperioRead = _IOWR('K', 0xd8, SuperioBytes);
inline constexpr unsigned long kSuperioWrite = _IOWR('K', 0xd9, SuperioBytes);
inline constexpr unsigned long kAutoPowerOnSet = _IOWR('K', 0x13, ScheduleBytes);
inline constexpr unsigned long kPowerCtrlCmd = _IOWR('K', 0x01, CtrlCmdBytes);

#ifdef VELM_APPLIANCE_LAYOUT
// The numbers the appliance's driver answers to.
static_assert(kEunitSupport == 0x40044B29);
static_assert(kEupStateGet == 0xC0044BDA);
static_assert(kSuperioRead == 0xC0034BD8);
static_assert(kSuperioWrite == 0xC0034BD9);
static_assert(kAutoPowerOnSet == 0xC1344B13);
static_assert(kPowerCtrlCmd == 0xC0884B01);
#endif

}  // namespace velm::platform::velmbios
