// Private helpers of the disk operations.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "common/owners.h"
#include "velm/storage/disk.h"

namespace velm::storage::disk {

inline constexpr const char *kDefaultsConf = "/etc.defaults/velminfo.conf";
inline constexpr const char *kInfoConf = "/etc/velminfo.conf";
inline constexpr const char *kScsiHostDir = "/sys/class/scsi_host/";

// The name without a leading "/dev/".
inline std::string strip_dev(const char *path) {
    std::string s = path;
    if (s.rfind("/dev/", 0) == 0) s.erase(0, 5);
    return s;
}

// "/dev/<name>" unless the path already begins "/dev".
inline std::string dev_path(const std::string &path) {
    return path.rfind("/dev", 0) == 0 ? path : "/dev/" + path;
}

// The text after the last '/'.
inline std::string base_name(const char *path) {
    std::string s = path;
    auto slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

// True when `name` is one whole item of a "name name " list.
bool blank_list_has(const std::string &list, const std::string &name);

// Opens a disk for SMART commands (read-only, non-blocking) and sets `iface`
// to its command interface: the descriptor, or none with "<func>(<line>)
// open device <dev> fail" logged for the caller's `func` and `line`.
[[nodiscard]] UniqueFd smart_device_open(const char *dev, SMART_COMMAND_INTERFACE &iface, const char *func, int line);

// The number an internal disk has in the "swap_disks" list: 1 with `number`
// set, 0 for a disk outside the unit, -1 when the path does not parse
// (logged) or is null (VELMERR_BAD_PARAMETERS).
[[nodiscard]] int swap_disk_number(const char *disk, std::string &number);

// The live progress file of an outside copy of the disk ("/tmp/velmdd.<name>.<pid>");
// files of dead processes are removed. False when none.
bool live_copy_file(const char *disk, std::string &path, int &pid);

}  // namespace velm::storage::disk

namespace velm::storage::disk {

// The ATA registers of one SMART_COMMAND.
struct AtaCommand {
    unsigned char command;
    unsigned char feature;
    unsigned char sector;  // sector number / LBA low (log address of log reads)
    unsigned char count;
    bool reads;            // 512 bytes come back
};

// False for command numbers without an ATA form (6 is interface-specific).
bool ata_command_of(int command, AtaCommand &out);

inline constexpr unsigned char kAtaSmart = 0xB0;

// Word `index` of an IDENTIFY or SMART data block as the disk sends it: ATA
// words are little-endian, whatever the host's order (the appliance is
// big-endian).
inline uint16_t ata_word(const unsigned char *block, int index) {
    return static_cast<uint16_t>(block[2 * index] | block[2 * index + 1] << 8);
}

// Word `index` of the identity that HDIO_GET_IDENTITY gives: the kernel has
// already turned the words into the host's order.
inline uint16_t host_word(const unsigned char *block, int index) {
    uint16_t word;
    std::memcpy(&word, block + 2 * index, sizeof word);
    return word;
}

// The SMART values and thresholds blocks (512 bytes as the disk sends them)
// decoded field by field into the host's order.
void decode_values(const unsigned char *block, SMART_VALUES *values);
void decode_thresholds(const unsigned char *block, SMART_THRESHOLDS *thresholds);

}  // namespace velm::storage::disk
