/*
 * Classifies a disk by the port it hangs on. The path is cut down to a bare disk name, fixed name
 * prefixes are handled first, and an "sd" name is then looked up by its letter in the masks from
 * the defaults file. VELMExternalDiskPortEnum uses this check as its filter.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "storage/disk/internal.h"
#include "velm/core/file.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("external_disk_port_check");

using namespace velm::storage::disk;

namespace {

// Port masks, bit n for the disk "sd" + ('a' + n); read once per process
// (again while the USB mask is still 0).
struct PortMasks {
    uint64_t usb = 0, esata = 0, internal = 0, cache = 0;
} gMasks;

// The value is hexadecimal: "18" sets bits 3 and 4, which stand for sdd and sde.
bool read_mask(const char *key, uint64_t &mask) {
    char value[65] = {};
    if (VLIBCFileGetKeyValue(kDefaultsConf, key, value, sizeof value, 0) <= 0) return false;
    mask = std::strtoull(value, nullptr, 16);
    return true;
}

// A nonzero USB mask marks the set as loaded. Only the USB key is required; another key that can't
// be read leaves its mask unchanged.
bool load_masks() {
    if (gMasks.usb) return true;
    if (!read_mask("usbportcfg", gMasks.usb)) {
        VELM_LOG(LOG_ERR, "Get %s key from %s Error", "usbportcfg", kDefaultsConf);
        return false;
    }
    read_mask("esataportcfg", gMasks.esata);
    read_mask("internalportcfg", gMasks.internal);
    read_mask("cacheportcfg", gMasks.cache);
    return true;
}

}  // namespace

bool velm::storage::disk::blank_list_has(const std::string &list, const std::string &name) {
    // A hit inside a longer name is skipped and the search goes on: "sda" is not found in "sdab "
    // but is in "sdab sda ".
    for (size_t pos = 0; (pos = list.find(name, pos)) != std::string::npos; ++pos) {
        const bool starts = pos == 0 || list[pos - 1] == ' ';
        const size_t end = pos + name.size();
        if (starts && (end == list.size() || list[end] == ' ')) return true;
    }
    return false;
}

int VELMExternalDiskPortCheck(const char *szDevPath) {
    if (!szDevPath) {
        VELM_LOG(LOG_ERR, "device path should not be NULL");
        return DISK_PORT_NONE;
    }
    char cut[32];
    if (VELMDiskPartitionNumRemove(szDevPath, cut, sizeof cut) != 0) return DISK_PORT_NONE;
    const char *name = cut;
    if (const char *dev = std::strstr(cut, "/dev")) name = dev[4] ? dev + 5 : dev + 4;
    // Tested before load_masks, so the boot disk is recognised even when the configuration can't
    // be read.
    if (std::strncmp(name, "velmboot", 8) == 0) return DISK_PORT_BOOT;
    if (!load_masks()) return DISK_PORT_NONE;
    if (std::strncmp(name, "isd", 3) == 0) return DISK_PORT_ISD;
    // Only "sd" and a lower-case letter name a port; anything else would
    // shift the mask bit out of range.
    if (std::strncmp(name, "sd", 2) != 0 || name[2] < 'a' || name[2] > 'z') {
        VELM_LOG(LOG_DEBUG, "expected sdx or /dev/sdx, not %s, not match any port type", name);
        return DISK_PORT_NONE;
    }
    // For "sdc" the shift is 2 and the bit is 4.
    const uint64_t bit = static_cast<uint64_t>(static_cast<int64_t>(int32_t{1} << (name[2] - 'a')));
    // Expansion unit disks share the eSATA mask; only the unit list tells them apart. The 0 skips
    // the open test.
    if (gMasks.esata & bit) {
        char units[1024];
        if (VELMExternalDiskPortEnumEunit(0, units, sizeof units) == 0 && blank_list_has(units, name))
            return DISK_PORT_EUNIT;
        return DISK_PORT_ESATA;
    }
    if (gMasks.internal & bit) return DISK_PORT_INTERNAL;
    if (gMasks.usb & bit) return DISK_PORT_USB;
    if (gMasks.cache & bit) return DISK_PORT_CACHE;
    return DISK_PORT_OTHER;
}
