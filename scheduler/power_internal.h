// Helpers shared by the power schedule operations: the control device's
// requests, the records' byte layouts and the device descriptor owner.
#pragma once

#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cstdint>

#include "common/owners.h"
#include "platform/velmbios.h"
#include "velm/scheduler/power.h"

namespace velm::scheduler::power {

inline constexpr char kDefaultsFile[] = "/etc.defaults/velminfo.conf";
inline constexpr char kSettingsFile[] = "/etc/velminfo.conf";
inline constexpr char kSerialLine[] = "/dev/ttyS1";

// The control device's records and requests.
using namespace velm::platform::velmbios;

// The energy-saving bits: super-I/O unit 4, register 0xFA, bits 0x12.
inline constexpr uint8_t kSuperioUnit = 4;
inline constexpr uint8_t kSuperioEupRegister = 0xFA;
inline constexpr uint8_t kEupBits = 0x12;
// Energy-saving state that asks to leave the bits alone.
inline constexpr int kEupStateLeaveAlone = 2;

// The schedule record in its device layout: big-endian count and flag, then
// 100 entries of minute, hour, weekday mask.
ScheduleBytes encode_schedule(const AUTO_POWER_ON_RECORD &record);
// A controller command record: big-endian code and length, then at most
// 127 data bytes, the rest zero.
CtrlCmdBytes encode_ctrl_cmd(int32_t code, int32_t length, const void *data);

// VELMAutoPowerConfGet on the schedule file at `path`.
int conf_read(const char *path, int section, int max, AUTO_POWER_ENTRY *pEntries);

// An entry the schedule can carry out: a time of the day and a weekday mask
// of seven bits. The file's bytes can hold more (an hour of 24): such an
// entry is damaged and never reaches the hardware or the crontab.
bool entry_valid(const AUTO_POWER_ENTRY &entry);
// The same test, logging a damaged entry of the section as skipped.
bool entry_usable(const AUTO_POWER_ENTRY &entry, int section);

// Packed file value of an entry, each field masked to its bits.
uint32_t pack_entry(const AUTO_POWER_ENTRY &entry);

// Owns a descriptor of the control device (VELMBiosDevOpen).
class BiosDevice {
public:
    BiosDevice();
    bool is_open() const { return bool(fd_); }
    int request(unsigned long request, void *arg) const;

private:
    velm::UniqueFd fd_;
};

}  // namespace velm::scheduler::power
